// The read loop in process: the rows, the sequence and the timing it returns
// for a source of strip numbers, damaged pictures, and how it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "avi_builder.h"
#include "check/read_loop.h"
#include "strip_paste.h"

namespace {

using Result = CStripReader::Result;
using Step = CStripSequence::Step;

// Hands on the pictures of a source, one of them flagged damaged, and fails
// with a decode error after a number of them, as a broken file does.
class CFaulty : public IPictureSource {
public:
    CFaulty(std::unique_ptr<IPictureSource> source, int64_t damaged, int64_t failAfter)
        : m_source(std::move(source)), m_nDamaged(damaged), m_nFailAfter(failAfter)
    {
    }
    bool Next(MediaPicture& picture) override
    {
        if (m_nGiven == m_nFailAfter) {
            m_error = {MediaError::Code::kDecode, "picture 4 of test.y4m cannot be decoded."};
            return false;
        }
        if (!m_source->Next(picture)) return false;
        picture.damaged = ++m_nGiven == m_nDamaged;
        return true;
    }
    bool Get(int64_t, MediaPicture&) override { return false; }
    int64_t Count() const override { return m_source->Count(); }
    double Rate() const override { return m_source->Rate(); }
    SourceTraits Traits() const override { return m_source->Traits(); }
    const MediaError& Error() const override
    {
        return m_error.code == MediaError::Code::kNone ? m_source->Error() : m_error;
    }

private:
    std::unique_ptr<IPictureSource> m_source;
    int64_t m_nDamaged, m_nFailAfter, m_nGiven = 0;
    MediaError m_error;
};

class ReadLoop : public testing::Test {
protected:
    void SetUp() override { m_dir = avitest::TempDir(); }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // A file of these strip numbers (0: no strip, -1: one that cannot be read), opened.
    std::unique_ptr<IPictureSource> Open(const std::vector<int>& numbers)
    {
        const std::string path = avitest::WriteStripY4m(m_dir + "/test.y4m", numbers);
        MediaError error;
        std::unique_ptr<IPictureSource> source = OpenPictureSource(path, error);
        EXPECT_TRUE(source) << error.text;
        return source;
    }

    std::string m_dir;
};

const auto kGoOn = [](const MediaPicture&, const ReadRow&) { return true; };

TEST_F(ReadLoop, ReadsEveryPictureIntoRowsSequenceAndTiming)
{
    const std::unique_ptr<IPictureSource> source = Open({1, 2, 4, 3, 0, -1, 5, 5, 7});
    ASSERT_TRUE(source);
    ReadResult result;
    ReadStrips(*source, {}, kGoOn, result);

    // A smudged strip is no strip to the follower.
    const std::vector<Result> results = {Result::kRead, Result::kRead, Result::kRead,
                                         Result::kRead, Result::kNoStrip, Result::kNoStrip,
                                         Result::kRead, Result::kRead, Result::kRead};
    const std::vector<Step> steps = {Step::kInOrder, Step::kInOrder, Step::kInOrder, Step::kBack, Step::kNone,
                                     Step::kNone,    Step::kInOrder, Step::kRepeat,   Step::kAfterGap};
    ASSERT_EQ(result.rows.size(), results.size());
    ASSERT_EQ(result.steps, steps);
    const std::vector<int> numbers = {1, 2, 4, 3, 0, 0, 5, 5, 7};
    for (size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE("picture " + std::to_string(i + 1));
        const ReadRow& row = result.rows[i];
        EXPECT_EQ(row.reading.result, results[i]);
        EXPECT_FALSE(row.damaged);
        EXPECT_DOUBLE_EQ(row.seconds, static_cast<double>(i) / 25);
        EXPECT_DOUBLE_EQ(result.times[i], row.seconds);
        if (numbers[i]) {
            EXPECT_EQ(row.reading.number, numbers[i]);
            EXPECT_EQ(result.strips[i], numbers[i]);
            EXPECT_EQ(result.numbers[i], numbers[i]);
        } else {
            EXPECT_FALSE(result.strips[i]);
            EXPECT_FALSE(result.numbers[i]);
        }
    }
    const CStripSequence::Summary& s = result.summary;
    EXPECT_EQ(s.pictures, 9);
    EXPECT_EQ(s.read, 7);
    EXPECT_EQ(s.noStrip, 2);
    EXPECT_EQ(s.unreadable, 0);
    EXPECT_EQ(s.dropped, 0);  // 6 may be in the two pictures without a code
    EXPECT_EQ(s.repeated, 1);
    EXPECT_EQ(s.outOfOrder, 1);
    EXPECT_EQ(result.damaged, 0);
    EXPECT_TRUE(result.stopped.empty());
    EXPECT_FALSE(result.interrupted);
    ASSERT_TRUE(result.timing.Timed());
    EXPECT_DOUBLE_EQ(result.timing.nominalRate, 25);
    EXPECT_NEAR(result.timing.measuredRate, 25, 1e-9);
    EXPECT_EQ(result.timing.durations.size(), 9u);
}

TEST_F(ReadLoop, CountsADamagedPictureUnreadableAndReportsWhereTheSourceFailed)
{
    // Picture 2 carries a good strip but the decoder failed on it; the file breaks after picture 3.
    CFaulty source(Open({1, 2, 3, 4, 5}), 2, 3);
    ReadResult result;
    ReadStrips(source, {}, kGoOn, result);
    ASSERT_EQ(result.rows.size(), 3u);
    EXPECT_TRUE(result.rows[1].damaged);
    EXPECT_EQ(result.rows[1].reading.result, Result::kUnreadable);
    EXPECT_FALSE(result.strips[1]);
    EXPECT_EQ(result.damaged, 1);
    EXPECT_EQ(result.summary.unreadable, 1);
    EXPECT_EQ(result.summary.read, 2);
    EXPECT_EQ(result.summary.dropped, 0);
    EXPECT_EQ(result.stopped, "picture 4 of test.y4m cannot be decoded.");
    EXPECT_FALSE(result.interrupted);
}

TEST_F(ReadLoop, StopsWhenToldAndKeepsNoRowsWhenNoneAreWanted)
{
    const std::unique_ptr<IPictureSource> source = Open({1, 2, 3, 4, 5});
    ASSERT_TRUE(source);
    ReadOptions options;
    options.keepRows = false;
    ReadResult result;
    int calls = 0;
    ReadStrips(*source, options, [&](const MediaPicture&, const ReadRow&) { return ++calls < 2; }, result);
    EXPECT_TRUE(result.interrupted);
    EXPECT_TRUE(result.stopped.empty());  // stopped by its caller, not by the source
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.summary.pictures, 2);
    EXPECT_EQ(result.strips.size(), 2u);
    EXPECT_EQ(result.steps.size(), 2u);
}

}  // namespace
