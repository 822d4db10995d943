// The compare loop in process: a test source of strip numbers against a
// reference, the rows and the summary it returns, and how it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "avi_builder.h"
#include "check/compare_loop.h"
#include "strip_paste.h"

namespace {

// Hands on the pictures of a source with the top lines of one of them
// brightened, away from the strip in the middle, and another flagged as one
// the decoder failed on (0: none).
class CAltered : public IPictureSource {
public:
    // Takes ownership of the source. Both positions count from 1 in the order pictures are handed
    // out, so 0 matches none.
    CAltered(std::unique_ptr<IPictureSource> source, int64_t brightened, int64_t damaged)
        : m_source(std::move(source)), m_nBrightened(brightened), m_nDamaged(damaged)
    {
    }
    // Passes each picture through from the wrapped source, changing only its damaged flag and, for
    // one picture, the luma plane pointer.
    bool Next(MediaPicture& picture) override
    {
        if (!m_source->Next(picture)) return false;
        // The count goes up before the comparison, so the first picture is number 1. The flag is
        // overwritten for every picture, whatever the wrapped source had put there.
        picture.damaged = ++m_nGiven == m_nDamaged;
        if (m_nGiven != m_nBrightened) return true;
        const size_t size = picture.stride[0] * static_cast<size_t>(picture.height);
        // The luma is copied so that the wrapped source's own buffer stays as it was. The size is
        // stride times height, so any padding at the line ends comes along and the stride stays
        // valid.
        m_luma.assign(picture.planes[0], picture.planes[0] + size);
        for (size_t i = 0; i < picture.stride[0] * 20; ++i) m_luma[i] = static_cast<uint8_t>(m_luma[i] + 40);
        picture.planes[0] = m_luma.data();
        return true;
    }
    // Refuses access by position: the test side can only be read forwards with Next.
    bool Get(int64_t, MediaPicture&) override { return false; }
    int64_t Count() const override { return m_source->Count(); }
    const MediaError& Error() const override { return m_source->Error(); }
    SourceTraits Traits() const override { return m_source->Traits(); }

private:
    std::unique_ptr<IPictureSource> m_source;
    int64_t m_nBrightened, m_nDamaged, m_nGiven = 0;
    // Backs the brightened picture's luma, so the pointer handed out stays good for as long as
    // this object lives. Only one picture is ever brightened, so it is filled once at most.
    std::vector<uint8_t> m_luma;
};

// Shares one reference file, numbered 1 to 6, among the tests of a suite. The parameterised suite
// inherits the set-up and tear-down, so each suite writes and removes its own directory.
class CompareLoop : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = avitest::TempDir();
        s_reference = avitest::WriteStripY4m(s_dir + "/ref.y4m", {1, 2, 3, 4, 5, 6});
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

    // The test file of these strip numbers (0: no strip, -1: one that cannot be read), opened.
    static std::unique_ptr<IPictureSource> Test(const std::string& name, const std::vector<int>& numbers,
                                                int64_t brightened = 0, int64_t damaged = 0)
    {
        const std::string path = avitest::WriteStripY4m(s_dir + "/" + name + ".y4m", numbers);
        MediaError error;
        std::unique_ptr<IPictureSource> source = OpenPictureSource(path, error);
        // A non-fatal check, because ASSERT_TRUE does not compile in a function that returns a
        // value. A failed open comes back as null.
        EXPECT_TRUE(source) << error.text;
        return source ? std::make_unique<CAltered>(std::move(source), brightened, damaged) : nullptr;
    }
    // Fills an out parameter and returns void, as ASSERT_TRUE requires.
    static void OpenReference(CReference& reference)
    {
        std::string error;
        ASSERT_TRUE(reference.Open(s_reference, error)) << error;
    }

    static std::string s_dir, s_reference;
};

std::string CompareLoop::s_dir, CompareLoop::s_reference;

// The callback for a run that is never stopped: true means carry on.
const auto kGoOn = [] { return true; };

// One test sequence and all that the comparison should report on it. The statuses run parallel to
// the numbers, one for each picture.
struct LoopCase {
    const char* name;
    std::vector<int> numbers;
    int64_t damaged;  // the picture the decoder failed on; 0: none
    // With this set, a missing head or tail is no fault: 2, 3, 4 gives "faults" without it and
    // "complete" with it.
    bool partial;
    std::vector<CompareStatus> statuses;
    int compared, notInReference, noStrip, unreadable, dropped, repeated, outOfOrder, frozen;
    // Reference pictures absent before the first and after the last number found. For 2, 3, 4
    // against 1 to 6 that is 1 and 2. With no number read at all, all 6 count at the start.
    int64_t missingStart, missingEnd;
    const char* result;
};

class CompareLoopCases : public CompareLoop, public testing::WithParamInterface<LoopCase> {};

TEST_P(CompareLoopCases, MatchesEachPictureByItsNumberAndTalliesTheFaults)
{
    const LoopCase& c = GetParam();
    CReference reference;
    OpenReference(reference);
    const std::unique_ptr<IPictureSource> test = Test(c.name, c.numbers, 0, c.damaged);
    ASSERT_TRUE(test);
    CQualityMeter meter;
    CompareOptions options;
    options.partial = c.partial;
    CompareResult result;
    std::string error;
    // A faulty sequence still returns true; its faults show in the summary.
    ASSERT_TRUE(CompareWithReference(*test, "test.y4m", reference, meter, options, kGoOn, result, error)) << error;

    // Fatal checks, since the loop below indexes all three by the same position.
    ASSERT_EQ(result.rows.size(), c.numbers.size());
    ASSERT_EQ(result.steps.size(), c.numbers.size());
    ASSERT_EQ(result.numbers.size(), c.numbers.size());
    for (size_t i = 0; i < c.numbers.size(); ++i) {
        const CompareRow& row = result.rows[i];
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        EXPECT_EQ(row.picture, static_cast<int64_t>(i) + 1);
        // The time follows from the position at 25 pictures a second: the sixth picture lies at 5
        // / 25 = 0.2 s.
        EXPECT_DOUBLE_EQ(row.seconds, static_cast<double>(i) / 25);
        EXPECT_EQ(row.status, c.statuses[i]);
        // A number is expected only from a readable strip on an undamaged picture. Number 7 is
        // still reported although the reference ends at 6.
        const bool read = c.numbers[i] > 0 && c.damaged != row.picture;
        EXPECT_EQ(row.number, read ? c.numbers[i] : 0);
        EXPECT_EQ(result.numbers[i].value_or(0), read ? c.numbers[i] : 0);
        // The same grey pictures on both sides: every measured pair is identical.
        EXPECT_EQ(row.measured, row.status == CompareStatus::kCompared);
        if (row.measured) {
            // Index 3 is the figure for the whole picture, after the three planes. Identical
            // pictures have no squared error, which makes the PSNR infinite.
            EXPECT_TRUE(std::isinf(row.quality.psnr[3]));
            EXPECT_DOUBLE_EQ(row.quality.ssim[3], 1.0);
        }
    }
    const CompareSummary& s = result.summary;
    EXPECT_EQ(s.sequence.pictures, static_cast<int>(c.numbers.size()));
    EXPECT_EQ(s.compared, c.compared);
    EXPECT_EQ(s.notInReference, c.notInReference);
    EXPECT_EQ(s.sequence.noStrip, c.noStrip);
    EXPECT_EQ(s.sequence.unreadable, c.unreadable);
    EXPECT_EQ(s.sequence.dropped, c.dropped);
    EXPECT_EQ(s.sequence.repeated, c.repeated);
    EXPECT_EQ(s.sequence.outOfOrder, c.outOfOrder);
    EXPECT_EQ(s.longestFrozenRun, c.frozen);
    EXPECT_EQ(s.missingStart, c.missingStart);
    EXPECT_EQ(s.missingEnd, c.missingEnd);
    EXPECT_EQ(s.Result(), c.result);
    EXPECT_EQ(s.Passed(), std::string(c.result) == "complete");
    EXPECT_EQ(s.psnr.any, c.compared > 0);
    EXPECT_EQ(s.ssim.any, c.compared > 0);
    if (c.compared) {
        EXPECT_TRUE(std::isinf(s.psnr.mean));
        EXPECT_DOUBLE_EQ(s.ssim.min, 1.0);
    }
    EXPECT_TRUE(s.scaled.empty());
    EXPECT_TRUE(s.converted.empty());
    EXPECT_TRUE(s.stopped.empty());
    EXPECT_FALSE(result.interrupted);
}

constexpr CompareStatus kC = CompareStatus::kCompared, kN = CompareStatus::kNoStrip,
                        kU = CompareStatus::kUnreadable, kR = CompareStatus::kNotInReference;

// A late number is not also a drop: in 1, 2, 4, 3 the 3 counts once, as out of order. Three 2s in
// a row make two repeats and a frozen run of 2, as the first is not counted. Where 3, 4 and 5 go
// unread, three pictures without a number fill the gap, so nothing counts as dropped.
const LoopCase kLoopCases[] = {
    {"Untouched", {1, 2, 3, 4, 5, 6}, 0, false, {kC, kC, kC, kC, kC, kC}, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, "complete"},
    {"OneDropped", {1, 2, 3, 5, 6}, 0, false, {kC, kC, kC, kC, kC}, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, "faults"},
    {"TwoSwapped", {1, 2, 4, 3, 5, 6}, 0, false, {kC, kC, kC, kC, kC, kC}, 6, 0, 0, 0, 0, 0, 1, 0, 0, 0, "faults"},
    {"OneFrozenTwice", {1, 2, 2, 2, 3, 4, 5, 6}, 0, false, {kC, kC, kC, kC, kC, kC, kC, kC}, 8, 0, 0, 0, 0, 2, 0, 2,
     0, 0, "faults"},
    // A damaged picture's strip is never trusted, even where it reads.
    {"StripsLostAndOneNotInTheReference", {1, 2, 0, -1, 5, 6, 7}, 5, false, {kC, kC, kN, kN, kU, kC, kR}, 3, 1, 2, 1,
     0, 0, 0, 0, 0, 0, "faults (and pictures without a code inside the sequence)"},
    {"HeadAndTailCut", {2, 3, 4}, 0, false, {kC, kC, kC}, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, "faults"},
    {"HeadAndTailCutAsAClip", {2, 3, 4}, 0, true, {kC, kC, kC}, 3, 0, 0, 0, 0, 0, 0, 0, 1, 2, "complete"},
    {"NoStripAnywhere", {0, 0}, 0, false, {kN, kN}, 0, 0, 2, 0, 0, 0, 0, 0, 6, 0, "nothing compared"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores. It also names the test file.
INSTANTIATE_TEST_SUITE_P(Chains, CompareLoopCases, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<LoopCase>& info) { return info.param.name; });

TEST_F(CompareLoop, MeasuresEachPairAndCountsThoseBelowTheThresholds)
{
    CReference reference;
    OpenReference(reference);
    const std::unique_ptr<IPictureSource> test = Test("Brightened", {1, 2, 3, 4, 5, 6}, 3);
    ASSERT_TRUE(test);
    CQualityMeter meter;
    CompareResult result;
    std::string error;
    ASSERT_TRUE(CompareWithReference(*test, "test.y4m", reference, meter, {40, 0.99, false}, kGoOn, result, error))
        << error;
    ASSERT_EQ(result.rows.size(), 6u);
    for (const CompareRow& row : result.rows) {
        ASSERT_TRUE(row.measured);
        EXPECT_EQ(std::isinf(row.quality.psnr[0]), row.picture != 3) << row.picture;
    }
    const Quality& q = result.rows[2].quality;
    // A shift of 40 on 20 lines gives a mean squared error of 1600 * 20 / height. 40 dB
    // corresponds to about 6.5, so this holds for heights up to some 4900 lines.
    EXPECT_LT(q.psnr[0], 40);
    EXPECT_TRUE(std::isinf(q.psnr[1]) && std::isinf(q.psnr[2]));  // chroma untouched
    EXPECT_LT(q.ssim[0], 1.0);
    const CompareSummary& s = result.summary;
    EXPECT_EQ(s.compared, 6);
    EXPECT_EQ(s.belowPsnr, 1);
    // The other five pairs score 1.0, so at most this one can fall below; the count is derived
    // from the measured minimum.
    EXPECT_EQ(s.belowSsim, s.ssim.min < 0.99 ? 1 : 0);
    EXPECT_DOUBLE_EQ(s.psnr.min, q.psnr[3]);
    EXPECT_DOUBLE_EQ(s.psnr.p5, q.psnr[3]);  // the lowest of six
    // The mean from the mean squared error: a sixth of the one pair's.
    EXPECT_NEAR(s.psnr.mean, 10 * std::log10(255.0 * 255.0 / (q.mseAvg / 6)), 1e-9);
    // SSIM is averaged directly, five pairs at 1.0 and the altered one. PSNR could not be, with
    // five of its six values infinite.
    EXPECT_NEAR(s.ssim.mean, (5 + q.ssim[3]) / 6, 1e-12);
    // No picture is missing, so the sequence is complete, yet one pair under a threshold is enough
    // to fail it.
    EXPECT_TRUE(s.Complete());
    EXPECT_FALSE(s.Passed());
    EXPECT_EQ(s.Result(), "complete, below the threshold");
}

// A meter that refuses every pair.
class CBrokenMeter : public IQualityMeter {
public:
    bool Measure(const MediaPicture&, const MediaPicture&, int64_t) override { return false; }
    bool Take(Quality&, int64_t&) override { return false; }
    bool Flush() override { return true; }
    const std::string& Converted() const override { return m_strNone; }
    const std::string& Error() const override { return m_strError; }

private:
    // Members, because the getters return references that must outlive the call.
    std::string m_strNone, m_strError = "the filters gave up";
};

TEST_F(CompareLoop, EndsWithTheReasonOrWhereItWasStopped)
{
    CReference reference;
    OpenReference(reference);
    {
        // A pair that cannot be measured fails the run: no summary as if good.
        const std::unique_ptr<IPictureSource> test = Test("Broken", {0, 1, 2});
        CBrokenMeter meter;
        CompareResult result;
        std::string error;
        EXPECT_FALSE(CompareWithReference(*test, "test.y4m", reference, meter, {}, kGoOn, result, error));
        // Picture 1 has no strip and never reaches the meter, so the first refusal comes at
        // picture 2. The message gives the position in the test file, not the strip number, which
        // is 1 here.
        EXPECT_EQ(error, "cannot measure picture 2 of test.y4m: the filters gave up.");
    }
    {
        // Stopped after the second picture: the rows so far, flagged.
        const std::unique_ptr<IPictureSource> test = Test("Stopped", {1, 2, 3, 4});
        CQualityMeter meter;
        CompareResult result;
        std::string error;
        int calls = 0;
        // True on the first call and false on the second, which ends the run after two of four
        // pictures. Being stopped is not a failure, so the return value is still true.
        ASSERT_TRUE(CompareWithReference(*test, "test.y4m", reference, meter, {}, [&] { return ++calls < 2; },
                                         result, error))
            << error;
        EXPECT_TRUE(result.interrupted);
        // Asked once for each picture, and not again after the answer was false.
        EXPECT_EQ(calls, 2);
        ASSERT_EQ(result.rows.size(), 2u);
        EXPECT_TRUE(result.rows[1].measured);  // the held pair was let out
    }
}

}  // namespace
