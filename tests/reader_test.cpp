// The strip reader on strips drawn by CTimeCode into test pictures, the
// sequence tally, and vantrel-cli read on a file that burn wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "sequence_cases.h"
#include "strip_paste.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"
#include "timecode/timecode.h"

namespace {

using Result = CStripReader::Result;

// A luma plane of noise, one random value per block x block pixels, or
// with block 0 a ramp from black to white.
struct Luma {
    int width, height;
    std::vector<uint8_t> y;
    Luma(int w, int h, int seed, int block = 1) : width(w), height(h), y(static_cast<size_t>(w) * h)
    {
        const int evenWidth = (w + 1) & ~1;
        const avitest::Bytes noise = avitest::Picture(evenWidth, (h + 1) & ~1, seed);
        for (int line = 0; line < h; ++line)
            for (int x = 0; x < w; ++x)
                at(x, line) = block ? noise[static_cast<size_t>(line / block) * evenWidth + x / block]
                                    : static_cast<uint8_t>(255 * x / w);
    }
    uint8_t& at(int x, int line) { return y[static_cast<size_t>(line) * width + x]; }
};

// A width for which CTimeCode draws cells of the given (even) size.
int WidthFor(int cell)
{
    int width = (cell / 2) * 820 / 7;
    while (CTimeCode::CellSizeFor(width) < cell) ++width;
    return width;
}

// Pastes the strip of number into the luma at (x, y) as the writer does:
// every non-white pixel becomes the luma of its colour.
void Paint(Luma& luma, int cell, int x, int y, int number, int lastPicture = 0,
           const std::vector<std::pair<int, int>>& cellLuma = {})
{
    CTimeCode strip(WidthFor(cell));
    ASSERT_EQ(strip.m_nCellSize, cell);
    strip.m_nLastPicture = lastPicture;
    ASSERT_TRUE(strip.GotoPicture(number));
    avitest::PasteStrip(strip, luma.y.data(), static_cast<size_t>(luma.width), x, y, cellLuma);
}

CStripReader::Reading Find(const Luma& luma)
{
    return CStripReader().Find(luma.y.data(), luma.width, luma.height, static_cast<size_t>(luma.width));
}

// The picture stretched horizontally by factor, with linear interpolation.
Luma Stretch(const Luma& source, double factor)
{
    Luma out(static_cast<int>(std::lround(source.width * factor)), source.height, 0);
    for (int line = 0; line < source.height; ++line)
        for (int x = 0; x < out.width; ++x) {
            const double sx = std::clamp((x + 0.5) / factor - 0.5, 0.0, source.width - 1.0);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, source.width - 1);
            const double f = sx - x0;
            const uint8_t* row = source.y.data() + static_cast<size_t>(line) * source.width;
            out.at(x, line) = static_cast<uint8_t>(std::lround(row[x0] * (1 - f) + row[x1] * f));
        }
    return out;
}

struct Placement {
    int cell, x, y, number, lastPicture;
};

// A case description as a test name: words joined by underscores.
std::string CaseName(const char* what)
{
    std::string name;
    for (const char* c = what; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        else if (!name.empty() && name.back() != '_') name += '_';
    return name;
}

class DecodeDrawn : public testing::TestWithParam<Placement> {};

TEST_P(DecodeDrawn, ReadsNumberFlagLineAndCell)
{
    const Placement p = GetParam();
    // Content in blocks of 8 x 8. The gaps of 4-pixel cells are as wide as
    // their dots: busy content there hides the pattern, so those get a ramp.
    Luma luma(std::max(41 * p.cell + p.x + 7, 200), p.y + p.cell + 9, p.number, p.cell > 4 ? 8 : 0);
    Paint(luma, p.cell, p.x, p.y, p.number, p.lastPicture);
    const CStripReader::Reading r = Find(luma);
    ASSERT_EQ(r.result, Result::kRead);
    EXPECT_EQ(r.number, (p.number - 1) % 65536 + 1);
    EXPECT_EQ(r.last, p.number == p.lastPicture);
    EXPECT_EQ(r.line, p.y + p.cell / 2);
    EXPECT_NEAR(r.cell, p.cell, 0.1);

    // Decoding where the strip was gives the same, looking at its lines only.
    int first = 0, last = 0;
    CStripReader::DecodeLines(r, luma.height, first, last);
    for (int line = 0; line < luma.height; ++line)
        if (line < first || line > last) std::fill_n(&luma.at(0, line), luma.width, 0);
    const CStripReader::Reading again =
        CStripReader().Decode(luma.y.data(), luma.width, luma.height, static_cast<size_t>(luma.width), r);
    EXPECT_EQ(again.result, Result::kRead);
    EXPECT_EQ(again.number, r.number);
}

INSTANTIATE_TEST_SUITE_P(CellsAndPlaces, DecodeDrawn,
                         testing::Values(Placement{4, 0, 0, 1, 1}, Placement{4, 3, 17, 2, 0},
                                         Placement{6, 11, 40, 12345, 12345}, Placement{8, 5, 3, 700, 0},
                                         Placement{12, 114, 535, 3, 0}, Placement{16, 1, 100, 40000, 0},
                                         Placement{20, 230, 651, 65536, 0}, Placement{24, 0, 2, 65537, 0},
                                         Placement{64, 9, 30, 4242, 4242}),
                         [](const testing::TestParamInfo<Placement>& info) {
                             const Placement& p = info.param;
                             return "cell" + std::to_string(p.cell) + "_x" + std::to_string(p.x) + "_line" +
                                    std::to_string(p.y) + "_number" + std::to_string(p.number) +
                                    (p.number == p.lastPicture ? "_last" : "");
                         });

TEST(StripReader, ReadsNonIntegerPitchAfterStretching)
{
    for (const double factor : {1.422, 0.75, 1.5}) {
        Luma luma(760, 60, 3);
        Paint(luma, 12, 40, 20, 1234);
        const CStripReader::Reading r = Find(Stretch(luma, factor));
        ASSERT_EQ(r.result, Result::kRead) << factor;
        EXPECT_EQ(r.number, 1234);
        EXPECT_NEAR(r.cell, 12 * factor, 0.15);
    }
}

// The picture at another size by nearest-neighbour sampling, as a scaler
// with that method does: every output pixel is the source pixel under its
// centre, so dots come out of uneven width and thin gaps are lost.
Luma Neighbour(const Luma& source, int width, int height)
{
    Luma out(width, height, 0);
    for (int line = 0; line < height; ++line)
        for (int x = 0; x < width; ++x)
            out.at(x, line) = source.y[static_cast<size_t>((2 * line + 1) * source.height / (2 * height)) * source.width +
                                       (2 * x + 1) * source.width / (2 * width)];
    return out;
}

struct Sampled {
    const char* what;
    int width;       // of the 1440 x 96 picture after sampling
    int background;  // flat luma, or 0 for busy content
};

class NeighbourSampled : public testing::TestWithParam<Sampled> {};

// 24-pixel cells sampled down: numbers with bit 0 on show a start and a stop
// pattern two cells inside the strip, where the gaps that tell the true
// ends are lost. Every dot is still seen, so the strip reads, and right.
TEST_P(NeighbourSampled, ReadsTheNumberThatWasBurned)
{
    const Sampled s = GetParam();
    for (const int number : {2, 6, 0x1235, 40000}) {
        Luma luma(1440, 96, number, s.background ? 1 : 16);
        if (s.background) std::fill(luma.y.begin(), luma.y.end(), static_cast<uint8_t>(s.background));
        Paint(luma, 24, 228, 36, number);
        const CStripReader::Reading r = Find(Neighbour(luma, s.width, 96 * s.width / 1440));
        EXPECT_EQ(r.result, Result::kRead) << s.what << ", number " << number;
        if (r.result == Result::kRead) {
            EXPECT_EQ(r.number, number) << s.what;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NeighbourSampled,
                         testing::Values(Sampled{"a third, busy", 480, 0}, Sampled{"a third, grey", 480, 126},
                                         Sampled{"a quarter, busy", 360, 0}, Sampled{"a quarter, grey", 360, 126},
                                         Sampled{"a fifth, busy", 288, 0}, Sampled{"a sixth, grey", 240, 126},
                                         Sampled{"three eighths, busy", 540, 0}, Sampled{"two ninths, grey", 320, 126}),
                         [](const testing::TestParamInfo<Sampled>& info) { return CaseName(info.param.what); });

// Patterns without a strip blown up 2x by bicubic scaling: their dots and
// strokes become look-alikes of a strip of small cells. Never a number.
struct LookAlike {
    const char* what;
    const char* source;  // lavfi source, scaled up 2x
    int width, height, pictures;
};

class BlownUp : public testing::TestWithParam<LookAlike> {};

TEST_P(BlownUp, IsNoNumber)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const LookAlike l = GetParam();
    const std::string file = avitest::TempDir() + "/lookalike.avi";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i '" + std::string(l.source) + "' -frames:v " +
                             std::to_string(l.pictures) +
                             " -vf scale=iw*2:ih*2:flags=bicubic -pix_fmt yuv420p -c:v rawvideo -vtag I420 " +
                             avitest::Quote(file)),
              0);
    const avitest::Bytes yuv = avitest::FfmpegDecode(file);
    const int width = 2 * l.width, height = 2 * l.height;
    const size_t size = static_cast<size_t>(width) * height * 3 / 2;
    ASSERT_EQ(yuv.size(), size * l.pictures);
    for (int i = 0; i < l.pictures; ++i) {
        const CStripReader::Reading r =
            CStripReader().Find(yuv.data() + i * size, width, height, static_cast<size_t>(width));
        EXPECT_NE(r.result, Result::kRead) << l.what << ", picture " << i + 1 << ": " << r.number;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, BlownUp,
    testing::Values(LookAlike{"clock digits", "testsrc2=size=640x360:rate=25", 640, 360, 3},
                    LookAlike{"cells of a cellular automaton", "life=size=320x180:seed=1:rate=25", 320, 180, 15}),
    [](const testing::TestParamInfo<LookAlike>& info) { return CaseName(info.param.what); });

// Outer dots lost (a crop through the strip): numbers with bit 0 on show a
// start and a stop pattern two cells inside, where no number was burned.
TEST(StripReader, PatternsInsideTheStripAreNoNumber)
{
    Luma luma(720, 64, 0);
    std::fill(luma.y.begin(), luma.y.end(), static_cast<uint8_t>(126));
    Paint(luma, 8, 114, 20, 2, 0, {{0, 126}, {1, 126}, {39, 126}, {40, 126}});
    const CStripReader::Reading r = Find(luma);
    EXPECT_NE(r.result, Result::kRead) << r.number;
}

TEST(StripReader, FindsNothingInPicturesWithoutStrip)
{
    for (int seed = 0; seed < 20; ++seed) {
        const CStripReader::Reading r = Find(Luma(720, 96, seed));
        EXPECT_EQ(r.result, Result::kNoStrip) << seed;
    }
    Luma flat(720, 64, 0);
    std::fill(flat.y.begin(), flat.y.end(), 128);
    EXPECT_EQ(Find(flat).result, Result::kNoStrip);
}

// Damage to one cell: the strip is never read as another number.
struct Damage {
    const char* what;
    std::vector<std::pair<int, int>> cells;  // cell, luma
    Result expected;
};

class Corrupted : public testing::TestWithParam<Damage> {};

TEST_P(Corrupted, IsNeverAWrongNumber)
{
    const Damage d = GetParam();
    Luma luma(720, 64, 5);
    // Number 0x1235 shows 0x1234: bits 2, 4, 5, 9 and 12 on.
    Paint(luma, 12, 114, 20, 0x1235, 0, d.cells);
    const CStripReader::Reading r = Find(luma);
    EXPECT_EQ(r.result, d.expected) << d.what;
    if (r.result == Result::kRead) EXPECT_EQ(r.number, 0x1235);
    else EXPECT_EQ(r.number, 0);
}

// Grey leaning a third of the way from off towards on, and from on towards off.
constexpr int kOn = 184, kOff = 55, kGrey = 120, kDarkGrey = 96, kLightGrey = 143, kBlack = 10;

INSTANTIATE_TEST_SUITE_P(
    Cells, Corrupted,
    testing::Values(Damage{"untouched", {}, Result::kRead}, Damage{"flag only", {{20, kOn}}, Result::kRead},
                    Damage{"bit 0 of the first copy", {{4, kOn}}, Result::kUnreadable},
                    Damage{"bit 1 of the second copy", {{35, kOn}}, Result::kUnreadable},
                    Damage{"bit 15 of the first copy", {{19, kOn}}, Result::kUnreadable},
                    Damage{"a grey data cell", {{10, kGrey}}, Result::kUnreadable},
                    Damage{"one copy of an off bit leaning", {{35, kDarkGrey}}, Result::kRead},
                    Damage{"one copy of an on bit leaning", {{6, kLightGrey}}, Result::kRead},
                    Damage{"both copies of a bit leaning", {{5, kDarkGrey}, {35, kDarkGrey}}, Result::kUnreadable},
                    // Heavy coding darkens single dots far below the off level.
                    Damage{"one copy of an off bit much darker", {{35, kBlack}}, Result::kRead},
                    Damage{"a copy of a middle bit much darker", {{21, kBlack}}, Result::kUnreadable},
                    Damage{"one copy leaning the other way", {{35, kLightGrey}}, Result::kUnreadable},
                    Damage{"the flag leaning", {{20, kDarkGrey}}, Result::kUnreadable},
                    Damage{"three grey data cells", {{6, kGrey}, {16, kGrey}, {30, kGrey}}, Result::kUnreadable},
                    Damage{"start pattern", {{1, kOn}}, Result::kNoStrip},
                    Damage{"stop pattern", {{40, kOff}}, Result::kNoStrip},
                    Damage{"half the data grey",
                           {{4, kGrey}, {6, kGrey}, {8, kGrey}, {10, kGrey}, {12, kGrey}, {14, kGrey}, {16, kGrey}},
                           Result::kNoStrip}),
    [](const testing::TestParamInfo<Damage>& info) { return CaseName(info.param.what); });

// One cell flipped to the other level: a pattern cell hides the strip, a
// data cell leaves the two copies disagreeing, the flag says "last".
TEST(StripReader, EverySingleFlippedCellIsRejectedOrHarmless)
{
    for (int k = 0; k < CTimeCode::kCells; ++k) {
        Luma luma(720, 40, k);
        const bool on = CTimeCode::CellOn(k, 0x1235, 0);
        Paint(luma, 12, 114, 10, 0x1235, 0, {{k, on ? kOff : kOn}});
        const CStripReader::Reading r = Find(luma);
        const bool pattern = k < 4 || k > 36;
        const Result expected = pattern ? Result::kNoStrip : k == 20 ? Result::kRead : Result::kUnreadable;
        EXPECT_EQ(r.result, expected) << "cell " << k;
        EXPECT_EQ(r.number, k == 20 ? 0x1235 : 0) << "cell " << k;
        EXPECT_EQ(r.last, k == 20) << "cell " << k;
    }
}

// Things over the strip or in place of one: never a number that was not burned.
// Both copies of the top bits and the flag sit around cell 20: one object
// over them changes both alike, and a bright one would turn bit 15 and the
// flag on in both. Boxes of several levels over the dots and the gaps
// between them: a narrow one leaves the patterns and shows as damage (also
// a dark one over off cells only, whose gaps it fills); a wide one takes so
// many cells that no strip is seen, but for one near the off level over the
// middle third, which the off dots around it still frame.
struct Box {
    int from, to;  // cells covered
    Result bright, dark, black;  // at the on level or above, near off, below
};

TEST(StripReader, FlatObjectOverTheMiddleCellsIsNeverAWrongNumber)
{
    const Box boxes[] = {{18, 22, Result::kUnreadable, Result::kUnreadable, Result::kUnreadable},
                         {19, 21, Result::kUnreadable, Result::kUnreadable, Result::kUnreadable},
                         {14, 26, Result::kNoStrip, Result::kUnreadable, Result::kNoStrip},
                         {6, 34, Result::kNoStrip, Result::kNoStrip, Result::kNoStrip}};
    for (const Box& box : boxes) {
        for (const int level : {235, 215, 200, 184, 55, 40, 16}) {
            Luma luma(720, 64, level);
            Paint(luma, 12, 114, 20, 0x1235);
            for (int line = 16; line < 36; ++line)
                for (int x = 114 + 12 * box.from; x < 114 + 12 * (box.to + 1); ++x)
                    luma.at(x, line) = static_cast<uint8_t>(level);
            const CStripReader::Reading r = Find(luma);
            const Result expected = level >= kOn ? box.bright : level >= 40 ? box.dark : box.black;
            EXPECT_EQ(r.result, expected) << level << " over cells " << box.from << " to " << box.to;
            EXPECT_EQ(r.number, 0) << level << " over cells " << box.from << " to " << box.to;
        }
    }
}

// Heavy coding on a dark picture blurs the gaps between off dots away; the
// lines above and below still show the picture, so this is no box.
TEST(StripReader, OffDotsWithoutGapsOnADarkPictureRead)
{
    for (const int background : {16, 30, 45}) {
        Luma luma(720, 64, 0);
        std::fill(luma.y.begin(), luma.y.end(), static_cast<uint8_t>(background));
        Paint(luma, 12, 114, 20, 0x1235);
        const int off = luma.at(114 + 12 + 6, 26);
        for (int line = 22; line < 30; ++line)
            for (int x = 114; x < 114 + 41 * 12; ++x)
                if (luma.at(x, line) == background) luma.at(x, line) = static_cast<uint8_t>(off);
        const CStripReader::Reading r = Find(luma);
        EXPECT_EQ(r.result, Result::kRead) << background;
        EXPECT_EQ(r.number, 0x1235) << background;
    }
}

TEST(StripReader, StripesAndFencesAreNoStrip)
{
    for (int period = 8; period <= 24; period += 2)
        for (const auto& [dark, bright] : {std::pair{16, 235}, std::pair{55, 184}, std::pair{30, 200}}) {
            Luma luma(720, 96, 0);
            for (int line = 0; line < luma.height; ++line)
                for (int x = 0; x < luma.width; ++x)
                    luma.at(x, line) = static_cast<uint8_t>(x % period < period / 2 ? bright : dark);
            const CStripReader::Reading r = Find(luma);
            EXPECT_EQ(r.result, Result::kNoStrip) << "period " << period << " levels " << dark << ", " << bright;
        }
    // A band of bars at the dot levels, as high as a dot, over busy content.
    for (int period = 8; period <= 24; period += 2) {
        Luma luma(720, 96, period, 8);
        for (int line = 40; line < 40 + period / 2 + 2; ++line)
            for (int x = 0; x < luma.width; ++x)
                luma.at(x, line) = static_cast<uint8_t>(x % period < period / 2 ? kOn : kOff);
        const CStripReader::Reading r = Find(luma);
        EXPECT_NE(r.result, Result::kRead) << "band of period " << period << ": " << r.number;
    }
}

TEST(StripReader, SearchFindsTheRealStripBelowALookAlike)
{
    // A damaged strip above (a grey data cell) and the real one below.
    Luma luma(720, 120, 7, 8);
    Paint(luma, 12, 114, 20, 777, 0, {{10, kGrey}});
    Paint(luma, 12, 114, 80, 4242);
    const CStripReader::Reading r = Find(luma);
    ASSERT_EQ(r.result, Result::kRead);
    EXPECT_EQ(r.number, 4242);
    EXPECT_EQ(r.line, 86);
}

TEST(StripReader, NumberBeforeChoosesBetweenStripsThatRead)
{
    Luma luma(720, 120, 9, 8);
    Paint(luma, 12, 114, 20, 100);
    Paint(luma, 12, 114, 80, 500);
    const auto find = [&](int previous) {
        return CStripReader().Find(luma.y.data(), luma.width, luma.height, static_cast<size_t>(luma.width), previous);
    };
    EXPECT_EQ(find(99).number, 100);
    EXPECT_EQ(find(499).number, 500);
    EXPECT_EQ(find(500).number, 500);
    const CStripReader::Reading unrelated = find(7);
    EXPECT_TRUE(unrelated.number == 100 || unrelated.number == 500) << unrelated.number;
}

// The tally of a sequence of readings, and how each picture's number
// follows the ones before (what the report and the desktop plot mark).
using avitest::SequenceCase;

class Tally : public testing::TestWithParam<SequenceCase> {};

TEST_P(Tally, CountsTheFaults)
{
    const SequenceCase s = GetParam();
    CStripSequence sequence;
    for (const int n : s.numbers) {
        CStripReader::Reading r;
        if (n > 0) {
            r.result = Result::kRead;
            r.number = n;
        } else if (n < 0) {
            r.result = Result::kUnreadable;
        }
        sequence.Add(r);
    }
    const CStripSequence::Summary sum = sequence.Tally();
    EXPECT_EQ(sum.pictures, static_cast<int>(s.numbers.size())) << s.what;
    EXPECT_EQ(sum.dropped, s.dropped) << s.what;
    EXPECT_EQ(sum.repeated, s.repeated) << s.what;
    EXPECT_EQ(sum.outOfOrder, s.outOfOrder) << s.what;
    EXPECT_EQ(sum.Complete(), s.complete) << s.what;
    std::string steps;
    for (const CStripSequence::Step step : sequence.Steps())
        steps += "ogrb-"[static_cast<int>(step)];
    EXPECT_EQ(steps, s.steps) << s.what;
}

INSTANTIATE_TEST_SUITE_P(Sequences, Tally, testing::ValuesIn(avitest::SequenceCases()),
                         [](const testing::TestParamInfo<SequenceCase>& info) { return CaseName(info.param.what); });

TEST(StripSequence, LastFlagAndCounts)
{
    CStripSequence sequence;
    CStripReader::Reading r;
    sequence.Add(r);
    r.result = Result::kUnreadable;
    sequence.Add(r);
    r.result = Result::kRead;
    r.number = 1;
    r.last = true;
    sequence.Add(r);
    const CStripSequence::Summary s = sequence.Tally();
    EXPECT_EQ(s.noStrip, 1);
    EXPECT_EQ(s.unreadable, 1);
    EXPECT_EQ(s.read, 1);
    EXPECT_TRUE(s.lastFlagSeen);
}

std::string Cli() { return avitest::Quote(VANTREL_CLI); }

// A 352 x 288 IYUV AVI of the builder's pictures, dir/in.avi.
std::string SmallAvi(const std::string& dir, int pictures, bool audio = false)
{
    avitest::Layout layout;
    layout.width = 352;
    layout.height = 288;
    layout.pictures = pictures;
    layout.audio = audio;
    return avitest::WriteFile(dir + "/in.avi", avitest::MakeAvi(layout));
}

// vantrel-cli burn of source into out; its exit code.
int Burn(const std::string& source, const std::string& out, const std::string& options = "--position 50")
{
    return avitest::RunCommand(Cli() + " burn " + avitest::Quote(source) + " -o " + avitest::Quote(out) + " " +
                               options + " 2>/dev/null")
        .exitCode;
}

TEST(ReadCli, BurnThenReadIsComplete)
{
    const std::string dir = avitest::TempDir();
    const std::string source = SmallAvi(dir, 6, true), burnt = dir + "/out.avi";
    ASSERT_EQ(Burn(source, burnt), 0);

    const avitest::CommandResult json = avitest::RunCommand(Cli() + " read " + avitest::Quote(burnt) + " --json 2>/dev/null");
    EXPECT_EQ(json.exitCode, 0);
    for (const char* expected :
         {"\"pictures\": 6,", "\"read\": 6,", "\"unreadable\": 0,", "\"no_strip\": 0,", "\"dropped\": 0,",
          "\"repeated\": 0,", "\"out_of_order\": 0,", "\"last_flag_seen\": true",
          "{\"picture\": 6, \"status\": \"read\", \"number\": 6, \"last\": true, \"line\": 144, \"cell\": "})
        EXPECT_NE(json.output.find(expected), std::string::npos) << expected << "\n" << json.output;

    const avitest::CommandResult csv = avitest::RunCommand(Cli() + " read " + avitest::Quote(burnt) + " --csv 2>/dev/null");
    EXPECT_EQ(csv.exitCode, 0);
    EXPECT_EQ(csv.output.rfind("picture,number,last,line,cell,status,time,duration\n1,1,0,144,", 0), 0u) << csv.output;
    EXPECT_NE(csv.output.find("\n6,6,1,144,"), std::string::npos) << csv.output;

    // The source has no strip: no code, exit 3; a partial burn leaves pictures without.
    EXPECT_EQ(avitest::RunCommand(Cli() + " read " + avitest::Quote(source) + " --quiet >/dev/null 2>&1").exitCode, 3);
    ASSERT_EQ(Burn(source, burnt, "--first 3"), 0);
    const avitest::CommandResult partial =
        avitest::RunCommand(Cli() + " read " + avitest::Quote(burnt) + " --quiet 2>/dev/null");
    EXPECT_EQ(partial.exitCode, 0) << partial.output;
    EXPECT_NE(partial.output.find("no strip:      2\n"), std::string::npos) << partial.output;
}

// Burned strips over busy, coloured content, through x264 where a chain
// would code them: every picture reads its own number, following the strip
// and searching every picture. (On dots over a background of their own
// level, busy lines whose median lies at the off level, and end patterns by
// the thousand above the strip all once left legible strips unread.)
struct Busy {
    const char* what;
    const char* source;  // lavfi
    int pictures;
    int crf;  // 0: not coded
};

class BusyBackground : public testing::TestWithParam<Busy> {};

TEST_P(BusyBackground, EveryPictureReadsItsOwnNumber)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Busy b = GetParam();
    const std::string dir = avitest::TempDir(), source = dir + "/in.avi", burnt = dir + "/burnt.avi";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i '" + std::string(b.source) + "' -frames:v " +
                             std::to_string(b.pictures) + " -pix_fmt yuv420p -c:v rawvideo -vtag I420 " +
                             avitest::Quote(source)),
              0);
    ASSERT_EQ(Burn(source, burnt, ""), 0);
    std::string input = burnt;
    if (b.crf > 0) {
        input = dir + "/coded.mp4";
        ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) +
                                 " -c:v libx264 -threads 1 -crf " + std::to_string(b.crf) + " " +
                                 avitest::Quote(input)),
                  0);
    }
    for (const char* mode : {"", " --search"}) {
        const avitest::CommandResult csv =
            avitest::RunCommand(Cli() + " read " + avitest::Quote(input) + " --csv" + mode + " 2>/dev/null");
        EXPECT_EQ(csv.exitCode, 0) << b.what << mode;
        std::istringstream rows(csv.output);
        std::string row;
        std::getline(rows, row);
        int pictures = 0;
        while (std::getline(rows, row)) {
            ++pictures;
            const std::string own = std::to_string(pictures);
            EXPECT_EQ(row.rfind(own + "," + own + ",", 0), 0u) << b.what << mode << ": " << row;
            EXPECT_NE(row.find(",read,"), std::string::npos) << b.what << mode << ": " << row;
        }
        EXPECT_EQ(pictures, b.pictures) << b.what << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Content, BusyBackground,
    testing::Values(Busy{"a moving fractal", "mandelbrot=size=720x576:rate=25", 30, 35},
                    Busy{"red and green cells",
                         "life=s=720x576:mold=10:r=25:ratio=0.5:seed=7:death_color=#C83232:life_color=#00FF00", 64, 28},
                    Busy{"a cellular automaton", "cellauto=s=720x576:rule=110:r=25:seed=1", 5, 0}),
    [](const testing::TestParamInfo<Busy>& info) { return CaseName(info.param.what); });

// Output that cannot be written is a failure whatever the run found, so a
// caller never takes a cut table for the whole one.
TEST(ReadCli, OutputThatCannotBeWrittenFails)
{
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string dir = avitest::TempDir();
    ASSERT_EQ(Burn(SmallAvi(dir, 3), dir + "/burnt.avi"), 0);
    const std::string source = avitest::Quote(dir + "/in.avi"), burnt = avitest::Quote(dir + "/burnt.avi");
    for (const std::string& args : std::vector<std::string>{"read " + burnt, "read " + burnt + " --csv", "read " + burnt + " --json",
                                   "read " + burnt + " --quiet", "read " + source + " --quiet",  // faults: still 1
                                   "compare " + burnt + " " + burnt, "compare " + burnt + " " + burnt + " --json",
                                   "info " + burnt, "read --help", "--version"}) {
        const avitest::CommandResult r = avitest::RunCommand(Cli() + " " + args + " 2>&1 >/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.output.find("Error: cannot write the output: No space left on device\n"), std::string::npos)
            << args << "\n" << r.output;
    }
}

// A file name is printed as text, never as terminal controls, and JSON stays
// valid UTF-8 whatever bytes the name holds.
TEST(ReadCli, NamesArePrintedSafely)
{
    const std::string dir = avitest::TempDir();
    const std::string name = dir + "/n\x1b[2J\xff\xce\xb1.avi", shown = dir + "/n\\x1b[2J\\xffα.avi";
    ASSERT_EQ(Burn(SmallAvi(dir, 2), name), 0);
    const std::string html = dir + "/report.html";
    const avitest::CommandResult json = avitest::RunCommand(Cli() + " read --json --quiet --html " +
                                                            avitest::Quote(html) + " " + avitest::Quote(name) + " 2>&1");
    EXPECT_EQ(json.exitCode, 0);
    // U+FFFD for the byte 0xff.
    EXPECT_NE(json.output.find("\"file\": \"" + dir + "/n\\u001b[2J\xef\xbf\xbdα.avi\""), std::string::npos)
        << json.output;
    EXPECT_NE(json.output.find(shown + ": 2 pictures read"), std::string::npos) << json.output;
    std::ifstream in(html);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(page.find("<b>" + shown + "</b>"), std::string::npos);
    const avitest::CommandResult info = avitest::RunCommand(Cli() + " info " + avitest::Quote(name));
    EXPECT_EQ(info.output.rfind("file: " + shown + "\n", 0), 0u) << info.output;
    const avitest::CommandResult missing = avitest::RunCommand(Cli() + " read " + avitest::Quote(name + "x") + " 2>&1");
    EXPECT_NE(missing.output.find(shown + "x"), std::string::npos) << missing.output;
    for (const std::string& text : {json.output, page, info.output, missing.output}) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_EQ(text.find('\xff'), std::string::npos);
    }
}

// Whatever bytes a file name holds, the JSON of read, compare, play's
// schedule and the report's data parses and gives the name back, bytes that
// are not UTF-8 as U+FFFD; read takes the schedule play wrote.
TEST(ReadCli, JsonHoldsAnyName)
{
    const std::string dir = avitest::TempDir(), burnt = dir + "/burnt.avi";
    ASSERT_EQ(Burn(SmallAvi(dir, 2), burnt), 0);
    const std::string kReplaced = "\xef\xbf\xbd";
    const struct {
        std::string name, parsed;
    } cases[] = {
        {"a\xff" "b.avi", "a" + kReplaced + "b.avi"},
        {"cut \xce.avi", "cut " + kReplaced + ".avi"},  // a sequence cut short
        {"q\"uote\\back.avi", "q\"uote\\back.avi"},
        {"ctl \x01\x1b[2J\t\n\x7f.avi", "ctl \x01\x1b[2J\t\n\x7f.avi"},
        {"\xce\xb1 <script> \xe5\x90\x8d.avi", "\xce\xb1 <script> \xe5\x90\x8d.avi"},
    };
    const auto parse = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parsed);
        const std::string name = dir + "/" + c.name, html = dir + "/report.html", schedule = dir + "/s.json";
        std::filesystem::copy_file(burnt, name, std::filesystem::copy_options::overwrite_existing);

        const avitest::CommandResult read = avitest::RunCommand(Cli() + " read --json --html " + avitest::Quote(html) +
                                                                " " + avitest::Quote(name) + " 2>/dev/null");
        EXPECT_EQ(read.exitCode, 0);
        const nlohmann::json j = parse(read.output);
        ASSERT_FALSE(j.is_discarded()) << read.output;
        EXPECT_EQ(j["file"], dir + "/" + c.parsed);
        EXPECT_EQ(j["pictures"].size(), 2u);

        std::ifstream in(html);
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t from = page.find("id=\"picture-data\">"), to = page.find("</script>", from);
        ASSERT_NE(to, std::string::npos);
        const nlohmann::json data = parse(page.substr(from + 18, to - from - 18));
        ASSERT_FALSE(data.is_discarded()) << page.substr(from, to - from);
        EXPECT_EQ(data["rows"].size(), 2u);

        const avitest::CommandResult compare = avitest::RunCommand(Cli() + " compare --json " + avitest::Quote(name) +
                                                                   " " + avitest::Quote(name) + " 2>/dev/null");
        EXPECT_EQ(compare.exitCode, 0);
        const nlohmann::json k = parse(compare.output);
        ASSERT_FALSE(k.is_discarded()) << compare.output;
        EXPECT_EQ(k["test"], dir + "/" + c.parsed);

        const std::string played = dir + "/played " + c.name;
        ASSERT_EQ(avitest::RunCommand(Cli() + " play " + avitest::Quote(name) + " " + avitest::Quote(played) +
                                      " --codec rawvideo --schedule " + avitest::Quote(schedule) + " 2>/dev/null")
                      .exitCode,
                  0);
        std::ifstream sin(schedule);
        const std::string written((std::istreambuf_iterator<char>(sin)), std::istreambuf_iterator<char>());
        const nlohmann::json s = parse(written);
        ASSERT_FALSE(s.is_discarded()) << written;
        EXPECT_EQ(s["file"], dir + "/" + c.parsed);
        EXPECT_EQ(s["url"], dir + "/played " + c.parsed);
        EXPECT_EQ(s["sends"].size(), 2u);
        EXPECT_EQ(avitest::RunCommand(Cli() + " read -q " + avitest::Quote(name) + " --schedule " +
                                      avitest::Quote(schedule) + " 2>/dev/null")
                      .exitCode,
                  0);
    }
}

// A schedule that is not what play writes is refused with the reason, before any reading.
TEST(ReadCli, ScheduleRefusedWithReason)
{
    const std::string dir = avitest::TempDir(), burnt = dir + "/burnt.avi", schedule = dir + "/s.json";
    ASSERT_EQ(Burn(SmallAvi(dir, 2), burnt), 0);
    const std::string noSchedule = " is no schedule of play: it needs rate, start_utc_us and sends.";
    const std::string badSend = " holds a send that is no strip number (1 to 65536) with its utc_us.";
    const struct {
        const char* text;
        std::string error;
    } cases[] = {
        {"", noSchedule},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [", noSchedule},
        {"[25, 1, []]", noSchedule},
        {"{\"rate\": \"25\", \"start_utc_us\": 1, \"sends\": []}", noSchedule},
        {"{\"rate\": 25, \"start_utc_us\": 1}", noSchedule},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [{\"number\": 0, \"utc_us\": 5}]}", badSend},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [{\"number\": 65537, \"utc_us\": 5}]}", badSend},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [{\"number\": \"1\", \"utc_us\": 5}]}", badSend},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [{\"number\": 1, \"utc_us\": 5.5}]}", badSend},
        {"{\"rate\": 25, \"start_utc_us\": 1, \"sends\": [7]}", badSend},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        avitest::WriteFile(schedule, avitest::Bytes(c.text, c.text + std::strlen(c.text)));
        const avitest::CommandResult r = avitest::RunCommand(Cli() + " read " + avitest::Quote(burnt) + " --schedule " +
                                                             avitest::Quote(schedule) + " 2>&1");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "Error: " + schedule + c.error + "\n");
    }
}

// The report never takes the place of an input (by any name) nor of a file
// that is not a regular one; the refusal comes before any work.
TEST(ReadCli, ReportNeverReplacesAnInputOrASpecialFile)
{
    const std::string dir = avitest::TempDir();
    const std::string source = SmallAvi(dir, 2), burnt = dir + "/burnt.avi";
    ASSERT_EQ(Burn(source, burnt), 0);
    const std::string link = dir + "/link.html", fifo = dir + "/pipe.html";
    ASSERT_EQ(symlink(burnt.c_str(), link.c_str()), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto size = std::filesystem::file_size(burnt);
    const std::string b = avitest::Quote(burnt), s = avitest::Quote(source);
    for (const std::string& args : std::vector<std::string>{
             "read " + b + " --html " + b,
             "read " + b + " --html " + avitest::Quote(link),
             "read - --html " + b + " < " + b,
             "compare " + b + " " + s + " --html " + b,
             "compare " + s + " " + b + " --html " + avitest::Quote(link),
             "read " + b + " --html " + avitest::Quote(fifo),
             "compare " + b + " " + b + " --html " + avitest::Quote(dir),
         }) {
        const avitest::CommandResult r = avitest::RunCommand("timeout 60 " + Cli() + " " + args + " 2>&1");
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_EQ(r.output.rfind("vantrel-cli: --html ", 0), 0u) << args << "\n" << r.output;
    }
    EXPECT_EQ(std::filesystem::file_size(burnt), size);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(avitest::RunCommand(Cli() + " read --quiet " + b + " 2>/dev/null").exitCode, 0);
    // A link to a new name is followed and stays a link.
    const std::string report = dir + "/report.html", reportLink = dir + "/report-link.html";
    ASSERT_EQ(symlink(report.c_str(), reportLink.c_str()), 0);
    EXPECT_EQ(avitest::RunCommand(Cli() + " read --quiet " + b + " --html " + avitest::Quote(reportLink) +
                                  " >/dev/null 2>&1")
                  .exitCode,
              0);
    EXPECT_TRUE(std::filesystem::is_symlink(reportLink));
    EXPECT_TRUE(std::filesystem::is_regular_file(report));
}

TEST(ReadCli, UsageAndUnreadableFiles)
{
    const auto exitOf = [](const std::string& args) {
        return avitest::RunCommand(Cli() + " read " + args + " >/dev/null 2>&1").exitCode;
    };
    EXPECT_EQ(exitOf(""), 2);
    EXPECT_EQ(exitOf("a.avi --csv --json"), 2);
    EXPECT_EQ(exitOf("a.avi --bogus"), 2);
    EXPECT_EQ(exitOf("a.avi b.avi"), 2);
    const std::string dir = avitest::TempDir();
    EXPECT_EQ(exitOf(avitest::Quote(dir + "/missing.avi")), 1);
    const std::string junk = avitest::WriteFile(dir + "/junk.avi", avitest::Bytes(100, 7));
    EXPECT_EQ(exitOf(avitest::Quote(junk)), 1);
}


// What the user says was burned turns a clean but short sequence into faults.
TEST(ReadCli, ExpectedCountAndLastFlag)
{
    const std::string dir = avitest::TempDir();
    const std::string source = SmallAvi(dir, 6), whole = dir + "/whole.avi", head = dir + "/head.avi";
    ASSERT_EQ(Burn(source, whole, ""), 0);
    ASSERT_EQ(Burn(source, head, "--last 4"), 0);
    struct Case {
        std::string file, options;
        int exitCode;
        std::string expected;  // in the summary
    };
    const Case cases[] = {
        {whole, "--expect-last --expect-count 6", 0, "missing start: 0\nmissing end:   0\nresult:        complete\n"},
        {whole, "--expect-count 8", 3, "missing end:   2\nresult:        faults (not the numbers expected)\n"},
        {whole, "--expect-count 5", 3, "missing end:   -1\n"},
        {head, "", 0, "result:        complete\n"},
        {head, "--expect-last", 3, "result:        faults (the last picture's flag not seen)\n"},
        {head, "--expect-count 4", 0, "result:        complete\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        const avitest::CommandResult result =
            avitest::RunCommand(Cli() + " read " + avitest::Quote(c.file) + " --quiet " + c.options + " 2>/dev/null");
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.expected), std::string::npos) << result.output;
    }
}

}  // namespace
