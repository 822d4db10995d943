// vantrel-cli compare on burned files that ffmpeg alters the way a chain
// does: the pictures are matched by strip number, the metrics are ffmpeg's
// own on the same pairs, and the report renders in headless Chromium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"

namespace {

using avitest::Quote;
using avitest::RunCommand;

// Runs the command-line tool as a separate process on small videos made with ffmpeg, and checks
// its exit codes, CSV, JSON and HTML. The Compare fixture makes a source and a burned reference in
// one directory shared by the tests of a suite; tests derive altered copies from it, through Chain
// or an ffmpeg call of their own, and run compare on the pair. Expected metrics come from ffmpeg's
// psnr and ssim filters on the same files, read back through StatsLines and StatsField, while
// expected fault counts stand in a table. Without ffmpeg the tests are skipped and no directory is
// made.
const std::string kCli = VANTREL_CLI;

// The first value of "key" in the JSON output, as text.
std::string JsonField(const std::string& json, const std::string& key)
{
    // The quotes, the colon and the one space are part of the search, so the key "compared" finds
    // its count and not the status value "compared", which no colon follows.
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    // A text that no expected value equals, so a field that is absent fails the comparison and
    // shows up by name in the failure message.
    if (at == std::string::npos) return "<missing>";
    const size_t start = at + tag.size();
    // A string comes back with both its quotes, so callers expect "\"...\"" for text but a bare
    // null, true or 12 for the rest, which ends at a comma, brace, space or newline.
    const size_t end = json[start] == '"' ? json.find('"', start + 1) + 1 : json.find_first_of(",}\n ", start);
    return json.substr(start, end - start);
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
        // getline yields no cell after a trailing comma: "a,b," gives two cells. The empty third
        // is added here, so a row whose last metric is blank keeps its full number of columns.
        if (!line.empty() && line.back() == ',') cells.emplace_back();
        rows.push_back(cells);
    }
    return rows;
}

// Fields "key:value" of each line of an ffmpeg stats file.
std::vector<std::string> StatsLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    // The space put in front lets StatsField search for " key:" even when the key is the first on
    // its line. A file that cannot be opened gives no lines, which the callers' size checks catch.
    for (std::string line; std::getline(in, line);) lines.push_back(" " + line);
    return lines;
}

double StatsField(const std::string& line, const std::string& key)
{
    const size_t at = line.find(" " + key + ":");
    // The 2 skips the leading space and the colon; strtod then stops at the blank after the
    // number. A missing key gives NAN, which is near to nothing, so EXPECT_NEAR fails on it.
    return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

// Every row of compare's CSV against ffmpeg's psnr and ssim stats files of the same pairs, on every plane.
void ExpectFfmpegsNumbers(const std::vector<std::vector<std::string>>& rows, const std::string& psnrLog,
                          const std::string& ssimLog)
{
    const auto psnr = StatsLines(psnrLog), ssim = StatsLines(ssimLog);
    // A fatal check in a helper leaves only the helper, which is enough here: the loop below must
    // not index past the shorter list.
    ASSERT_EQ(psnr.size(), rows.size());
    ASSERT_EQ(ssim.size(), rows.size());
    const char* psnrKeys[] = {"psnr_y", "psnr_u", "psnr_v", "psnr_avg"};
    const char* ssimKeys[] = {"Y", "U", "V", "All"};
    for (size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 12u);
        // Column 2 is the number read from the strip. It must equal the position counted from 1,
        // as ffmpeg pairs by position and its figures would otherwise belong to other pairs.
        EXPECT_EQ(rows[i][2], std::to_string(i + 1));
        EXPECT_EQ(rows[i][3], "compared");
        // Cells 4 to 7 hold PSNR and 8 to 11 SSIM, each as Y, U, V and the combined figure: k = 3
        // compares cell 7 with psnr_avg and cell 11 with All.
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(std::stod(rows[i][4 + k]), StatsField(psnr[i], psnrKeys[k]), 0.01) << psnrKeys[k] << i;
            EXPECT_NEAR(std::stod(rows[i][8 + k]), StatsField(ssim[i], ssimKeys[k]), 0.0005) << ssimKeys[k] << i;
        }
    }
}

// The set-up of the suite runs once for this class and once again for each fixture derived from
// it, so s_dir is set anew for every suite. Within a suite the tests share the directory and must
// choose file names that do not collide.
class Compare : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The suite's set-up runs before SetUp can skip anything, so it has to test for ffmpeg
        // itself. It then leaves s_dir empty, which tells the tear-down that there is nothing to
        // remove.
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        avitest::FfmpegAvi(s_dir + "/src.avi", kWidth, kHeight, kPictures);
        // The burned copy is the reference because its strips are what compare matches by; src.avi
        // stays beside it as the input without strips and for burning partial references.
        ASSERT_EQ(avitest::Shell(Quote(kCli) + " burn " + Quote(s_dir + "/src.avi") + " -o " +
                                 Quote(s_dir + "/ref.avi") + " 2>/dev/null"),
                  0);
    }
    static void TearDownTestSuite()
    {
        if (!s_dir.empty()) std::filesystem::remove_all(s_dir);
    }
    void SetUp() override
    {
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }

    // The reference through ffmpeg filters, back to an IYUV AVI.
    static std::string Chain(const std::string& name, const std::string& filters, const std::string& from = "ref.avi")
    {
        const std::string out = s_dir + "/" + name + ".avi";
        // The file named by from is looked up in s_dir, and -y overwrites an earlier result of the
        // same name. Empty filters leave out -vf altogether, so the pictures are only decoded and
        // written again.
        const std::string cmd = "ffmpeg -v error -nostdin -y -i " + Quote(s_dir + "/" + from) +
                                (filters.empty() ? "" : " -vf " + Quote(filters)) +
                                " -pix_fmt yuv420p -c:v rawvideo -vtag I420 " + Quote(out);
        // EXPECT and not ASSERT, since a fatal check can only return from a void function. A
        // failed command is reported and the caller still gets the path.
        EXPECT_EQ(avitest::Shell(cmd), 0) << cmd;
        return out;
    }
    static avitest::CommandResult Run(const std::string& arguments)
    {
        // Standard error is thrown away so that the output holds nothing but the CSV or JSON to be
        // parsed.
        return RunCommand(Quote(kCli) + " compare " + arguments + " 2>/dev/null");
    }
    // Already quoted for the shell: it goes into a command as it is and must not be quoted again
    // or extended.
    static std::string Ref() { return Quote(s_dir + "/ref.avi"); }

    // The filters and expected texts below repeat 480 and 272 as literals, and the chain table
    // counts on 12 pictures, so a change here has to be made there too.
    static constexpr int kWidth = 480, kHeight = 272, kPictures = 12;
    static std::string s_dir;
};

std::string Compare::s_dir;

TEST_F(Compare, GivesFfmpegsNumbersForEveryPair)
{
    // A lossy round trip keeps the pictures in place, so ffmpeg can pair them by position: the test as the
    // coder wrote it (decoded on the way by both) and decoded back to an IYUV AVI.
    const std::string coded = s_dir + "/coded.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + Ref() + " -c:v libx264 -crf 32 " + Quote(coded)), 0);
    // The list is built before the first pass, so Chain decodes coded.mkv right after it was
    // written. Both passes log to the same two files, each read before the next ffmpeg run
    // replaces it.
    for (const std::string& test : {coded, Chain("coded", "", "coded.mkv")}) {
        const avitest::CommandResult r = Run(Ref() + " " + Quote(test) + " --csv");
        EXPECT_EQ(r.exitCode, 0) << test;
        const auto rows = CsvRows(r.output);
        ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures)) << test;

        // The test is input 0 and the reference input 1, and the graph scales nothing: this works
        // only because both have the same size and pixel format.
        ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -i " + Quote(test) + " -i " + Ref() +
                                 " -lavfi \"[0][1]psnr=stats_file=" + s_dir + "/psnr.log;[0][1]ssim=stats_file=" +
                                 s_dir + "/ssim.log\" -f null -"),
                  0);
        ExpectFfmpegsNumbers(rows, s_dir + "/psnr.log", s_dir + "/ssim.log");
    }
}

// A test coded in another depth, sampling or range, straight from the coder:
// converted to the reference's 8-bit limited 4:2:0 in one step, as ffmpeg's
// scale filter does it (told to make limited range: by itself it passes a
// same-size full-range picture through unchanged).
struct FormatCase {
    const char* name;
    const char* coding;  // ffmpeg output options
    // The extension also chooses the container that ffmpeg writes.
    const char* file;
    // The conversion that compare must report, without the ", bicubic" which the test appends.
    const char* converted;
};

class CompareFormat : public Compare, public testing::WithParamInterface<FormatCase> {};

TEST_P(CompareFormat, ConvertsToTheReferenceAsFfmpegDoes)
{
    const FormatCase& c = GetParam();
    const std::string test = s_dir + "/" + c.file;
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + Ref() + " " + c.coding + " " + Quote(test)), 0);
    const avitest::CommandResult r = Run(Ref() + " " + Quote(test) + " --csv");
    EXPECT_EQ(r.exitCode, 0);
    const auto rows = CsvRows(r.output);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures));
    const std::string log = s_dir + "/" + c.name;
    // split is needed because a filter's output can feed only one input, and psnr and ssim each
    // take the converted picture. The conversion is written out here to match, in one step, what
    // compare does internally.
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -i " + Quote(test) + " -i " + Ref() +
                             " -lavfi \"[0]scale=480:272:flags=bicubic:out_range=tv,format=yuv420p,split[a][b];"
                             "[a][1]psnr=stats_file=" + log + ".psnr;[b][1]ssim=stats_file=" + log +
                             ".ssim\" -f null -"),
              0);
    ExpectFfmpegsNumbers(rows, log + ".psnr", log + ".ssim");
    const avitest::CommandResult json = Run(Ref() + " " + Quote(test) + " --json --quiet");
    EXPECT_EQ(JsonField(json.output, "converted"), std::string("\"") + c.converted + ", bicubic\"");
    // Only depth, sampling or range differ here, not the size, so no scaling may be reported.
    EXPECT_EQ(JsonField(json.output, "scaled"), "null");
    // Near the original at its own levels: 28 dB when full range was taken for limited.
    EXPECT_GT(std::stod(JsonField(json.output, "psnr_avg_mean")), 40);
}

const FormatCase kFormats[] = {
    {"FullRangeH264", "-c:v libx264 -crf 18 -pix_fmt yuvj420p", "full.mp4", "full range to limited"},
    // Full range by the stream's tag alone, at 10 bits: both in the one step.
    {"FullRange10bitH264", "-vf scale=out_range=pc -color_range pc -c:v libx264 -crf 18 -pix_fmt yuv420p10le",
     "full10.mkv", "yuv420p10le to yuv420p, full range to limited"},
    {"ProRes422_10bit", "-c:v prores_ks -profile:v 2", "prores.mov", "yuv422p10le to yuv420p"},
    {"X264High422_10bit", "-c:v libx264 -profile:v high422 -pix_fmt yuv422p10le -crf 18", "high422.mkv",
     "yuv422p10le to yuv420p"},
};

// The case name becomes part of the test's name, where gtest takes only letters, digits and
// underscores. It also names the log files, so it must be unique.
INSTANTIATE_TEST_SUITE_P(Formats, CompareFormat, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(Compare, ScalesATestOfAnotherSizeAsFfmpegsBicubicScaleDoes)
{
    // One and a half times the reference each way, 480 x 1.5 = 720 and 272 x 1.5 = 408, so compare
    // has to scale the test down and the reference keeps its size.
    const std::string test = Chain("bigger", "scale=720:408:flags=bicubic");
    const avitest::CommandResult r = Run(Ref() + " " + Quote(test) + " --csv");
    EXPECT_EQ(r.exitCode, 0);
    const auto rows = CsvRows(r.output);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures));
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -i " + Quote(test) + " -i " + Ref() +
                             " -lavfi \"[0]scale=480:272:flags=bicubic[t];[t][1]psnr=stats_file=" + s_dir +
                             "/scaled.log\" -f null -"),
              0);
    const auto psnr = StatsLines(s_dir + "/scaled.log");
    ASSERT_EQ(psnr.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_NEAR(std::stod(rows[i][7]), StatsField(psnr[i], "psnr_avg"), 0.01) << i;
    const avitest::CommandResult json = Run(Ref() + " " + Quote(test) + " --json --quiet");
    EXPECT_EQ(JsonField(json.output, "scaled"), "\"720x408 to 480x272, bicubic\"");
}

// A chain that drops, repeats, reorders or loses strips: exact copies of the
// reference's pictures, so every compared pair must be identical, whatever
// moved (PSNR inf, null in JSON; SSIM 1).
struct ChainCase {
    const char* name;
    const char* filters;
    const char* reference;  // burn options for the reference; empty: all pictures
    const char* options;    // of compare
    // The table below fills these by position, so a new count must go in at the same place in
    // every row. pictures is the length of the test, not of the reference; frozen is the longest
    // run of repeats, so a picture shown three times gives 2.
    int pictures, compared, noStrip, notInReference, missingStart, missingEnd, dropped, repeated, outOfOrder, frozen,
        exitCode;
};

class CompareChain : public Compare, public testing::WithParamInterface<ChainCase> {};

TEST_P(CompareChain, MatchesByNumberAndCountsTheFaults)
{
    const ChainCase& c = GetParam();
    std::string ref = Ref();
    // A partial reference is burned afresh from the source, while the test below still comes from
    // the full ref.avi. That is how a test can hold pictures the reference lacks.
    if (*c.reference) {
        ref = Quote(s_dir + "/partial.avi");
        ASSERT_EQ(avitest::Shell(Quote(kCli) + " burn " + Quote(s_dir + "/src.avi") + " -o " + ref + " " + c.reference +
                                 " 2>/dev/null"),
                  0);
    }
    const std::string test = Chain(c.name, c.filters);
    const avitest::CommandResult r = Run(ref + " " + Quote(test) + " --json " + c.options);
    EXPECT_EQ(r.exitCode, c.exitCode);
    const std::string& j = r.output;
    EXPECT_EQ(JsonField(j, "pictures"), std::to_string(c.pictures));
    EXPECT_EQ(JsonField(j, "compared"), std::to_string(c.compared));
    EXPECT_EQ(JsonField(j, "no_strip"), std::to_string(c.noStrip));
    EXPECT_EQ(JsonField(j, "unreadable"), "0");
    EXPECT_EQ(JsonField(j, "not_in_reference"), std::to_string(c.notInReference));
    EXPECT_EQ(JsonField(j, "missing_start"), std::to_string(c.missingStart));
    EXPECT_EQ(JsonField(j, "missing_end"), std::to_string(c.missingEnd));
    EXPECT_EQ(JsonField(j, "dropped"), std::to_string(c.dropped));
    EXPECT_EQ(JsonField(j, "repeated"), std::to_string(c.repeated));
    EXPECT_EQ(JsonField(j, "out_of_order"), std::to_string(c.outOfOrder));
    EXPECT_EQ(JsonField(j, "longest_frozen_run"), std::to_string(c.frozen));
    EXPECT_EQ(JsonField(j, "psnr_avg_min"), "null");  // every compared pair identical
    EXPECT_EQ(JsonField(j, "ssim_all_min"), "1.0");
    EXPECT_EQ(JsonField(j, "complete"), c.exitCode == 0 ? "true" : "false");
    // The text runs from the status to the closing brace of a row, so a row counts only if all
    // eight metrics are those of an identical pair. Their number must equal the compared count.
    EXPECT_EQ(Occurrences(j, "\"status\": \"compared\", \"psnr_y\": null, \"psnr_u\": null, \"psnr_v\": null, "
                             "\"psnr_avg\": null, \"ssim_y\": 1.0, \"ssim_u\": 1.0, \"ssim_v\": 1.0, "
                             "\"ssim_all\": 1.0}"),
              static_cast<size_t>(c.compared));
    // The closing line counts the pictures measured, not the rows.
    const avitest::CommandResult closing = RunCommand(Quote(kCli) + " compare " + ref + " " + Quote(test) +
                                                      " --quiet " + c.options + " 2>&1 >/dev/null");
    // The order "2>&1 >/dev/null" sends standard error into the captured output and only then
    // discards standard output; the other way round nothing would be captured. For
    // ReferenceLacksTheLast the line must say "9 of 12".
    EXPECT_NE(closing.output.find(std::to_string(c.compared) + " of " + std::to_string(c.pictures) +
                                  " pictures compared"),
              std::string::npos)
        << closing.output;
}

// ffmpeg's filters count pictures from 0 and strips from 1, and -1 in shuffleframes drops a
// picture. OneDropped thus loses number 5. MiddleOnly keeps indexes 4 to 6, numbers 5 to 7: 4
// missing at the start, 3 compared, 5 missing at the end, 12 in all. TailCutAndSwapped begins with
// number 2, yet nothing is missing at the start, since number 1 follows it. --partial excuses only
// missing ends: MiddleDroppedAsAClip still exits with 3 for the number 5 lost inside.
const ChainCase kChains[] = {
    {"Untouched", "", "", "", 12, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"OneDropped", "shuffleframes=0 1 2 3 -1 5 6 7 8 9 10 11", "", "", 11, 11, 0, 0, 0, 0, 1, 0, 0, 0, 3},
    {"OneFrozenTwice", "loop=loop=2:size=1:start=5", "", "", 14, 14, 0, 0, 0, 0, 0, 2, 0, 2, 3},
    {"TwoSwapped", "shuffleframes=0 1 2 4 3 5 6 7 8 9 10 11", "", "", 12, 12, 0, 0, 0, 0, 0, 0, 1, 0, 3},
    {"ReferenceLacksTheLast", "", "--last 9", "", 12, 9, 0, 3, 0, 0, 0, 0, 0, 0, 3},
    // A test that lacks the reference's head and tail, or holds only its middle:
    // a fault unless a clip is expected.
    {"HeadAndTailCut", "trim=start_frame=2:end_frame=10,setpts=PTS-STARTPTS", "", "", 8, 8, 0, 0, 2, 2, 0, 0, 0, 0,
     3},
    {"HeadAndTailCutAsAClip", "trim=start_frame=2:end_frame=10,setpts=PTS-STARTPTS", "", "--partial", 8, 8, 0, 0, 2,
     2, 0, 0, 0, 0, 0},
    {"MiddleOnly", "trim=start_frame=4:end_frame=7,setpts=PTS-STARTPTS", "", "", 3, 3, 0, 0, 4, 5, 0, 0, 0, 0, 3},
    {"MiddleOnlyAsAClip", "trim=start_frame=4:end_frame=7,setpts=PTS-STARTPTS", "", "--partial", 3, 3, 0, 0, 4, 5, 0,
     0, 0, 0, 0},
    {"TailCutAndSwapped", "trim=end_frame=9,shuffleframes=1 0 2 3 4 5 6 7 8", "", "", 9, 9, 0, 0, 0, 3, 0, 0, 1, 0,
     3},
    // A clip with a fault inside is still a fault.
    {"MiddleDroppedAsAClip", "trim=start_frame=2:end_frame=10,setpts=PTS-STARTPTS,shuffleframes=0 1 -1 3 4 5 6 7",
     "", "--partial", 7, 7, 0, 0, 2, 2, 1, 0, 0, 0, 3},
};

INSTANTIATE_TEST_SUITE_P(Chains, CompareChain, testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

TEST_F(Compare, TakesADecodedReferenceInAnyOrder)
{
    // A lossless FFV1 copy: its pictures come from the decoder, backwards by decoding afresh.
    const std::string reference = s_dir + "/ref.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + Ref() + " -c:v ffv1 " + Quote(reference)), 0);
    const std::string test = Chain("reversed", "reverse");
    const avitest::CommandResult r = Run(Quote(reference) + " " + Quote(test) + " --json");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(JsonField(r.output, "compared"), std::to_string(kPictures));
    // The strips run from 12 down to 1, so each picture but the first is lower than the one before
    // it: 11 out of order, and for that the exit code is 3 although every pair is identical.
    EXPECT_EQ(JsonField(r.output, "out_of_order"), std::to_string(kPictures - 1));
    EXPECT_EQ(JsonField(r.output, "psnr_avg_min"), "null");
    EXPECT_EQ(JsonField(r.output, "ssim_all_min"), "1.0");
    EXPECT_NE(r.output.find("{\"picture\": 1, \"time\": 0.0, \"number\": 12, \"status\": \"compared\""),
              std::string::npos);
}

TEST_F(Compare, ThresholdsDecideTheExitCode)
{
    // An x264 MKV test, as a chain gives it: its pictures spread in quality. The thresholds lie just under
    // ffmpeg's worst picture, just over its best, and in the widest gap between two pictures, so each
    // counts exactly the pictures ffmpeg puts below it.
    const std::string test = s_dir + "/thresholds.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + Ref() + " -c:v libx264 -crf 36 " + Quote(test)), 0);
    const std::string log = s_dir + "/thresholds";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -i " + Quote(test) + " -i " + Ref() +
                             " -lavfi \"[0][1]psnr=stats_file=" + log + ".psnr;[0][1]ssim=stats_file=" + log +
                             ".ssim\" -f null -"),
              0);
    struct Metric {
        const char* option;
        const char* below;
        std::string log, key;
        double margin;  // well above the agreement with ffmpeg: 0.01 dB, 0.0005
    };
    for (const Metric& m : {Metric{"--min-psnr", "below_min_psnr", log + ".psnr", "psnr_avg", 0.05},
                            Metric{"--min-ssim", "below_min_ssim", log + ".ssim", "All", 0.002}}) {
        std::vector<double> values;
        for (const std::string& line : StatsLines(m.log)) values.push_back(StatsField(line, m.key));
        ASSERT_EQ(values.size(), static_cast<size_t>(kPictures)) << m.option;
        // Sorted, so that the index of a value is also the number of values under it, barring
        // ties.
        std::sort(values.begin(), values.end());
        size_t gap = 0;
        // gap is the index of the value below the widest step. With 30, 31 and 35 the step of 4
        // beats the step of 1, gap becomes 1, the threshold 33, and gap + 1 = 2 pictures lie below
        // it.
        for (size_t i = 1; i + 1 < values.size(); ++i)
            if (values[i + 1] - values[i] > values[gap + 1] - values[gap]) gap = i;
        // The middle threshold must be more than one margin away from both neighbours, or a small
        // difference from ffmpeg could move a picture across it and change the count.
        ASSERT_GT(values[gap + 1] - values[gap], 2 * m.margin) << m.option << ": the pictures are too alike";
        for (const auto& [threshold, below] :
             std::vector<std::pair<double, size_t>>{{values.front() - m.margin, 0},
                                                    {(values[gap] + values[gap + 1]) / 2, gap + 1},
                                                    {values.back() + m.margin, values.size()}}) {
            char options[64];
            std::snprintf(options, sizeof options, "%s %.6f", m.option, threshold);
            const avitest::CommandResult r = Run(Ref() + " " + Quote(test) + " --json --quiet " + options);
            // A single picture below the threshold is enough for exit code 3.
            EXPECT_EQ(r.exitCode, below == 0 ? 0 : 3) << options;
            EXPECT_EQ(JsonField(r.output, m.below), std::to_string(below)) << options;
            EXPECT_EQ(JsonField(r.output, "passed"), below == 0 ? "true" : "false") << options;
        }
    }
}

TEST_F(Compare, RefusesBadUsageAndUnreadableInputs)
{
    const std::string src = Quote(s_dir + "/src.avi"), missing = Quote(s_dir + "/missing.avi");
    // Opening a named pipe for reading waits until something writes to it, and nothing does here,
    // so compare has to refuse it without such an open or the test would hang.
    ASSERT_EQ(avitest::Shell("mkfifo " + Quote(s_dir + "/fifo")), 0);
    // Exit code 2 stands for a command line that cannot be accepted, 1 for inputs that fail once
    // it was. The cases with bad options use readable files, so the option alone is at fault.
    for (const auto& [arguments, exitCode] : std::vector<std::pair<std::string, int>>{
             {"", 2},
             {Ref(), 2},
             {Ref() + " " + Ref() + " " + Ref(), 2},
             {Ref() + " " + Ref() + " --csv --json", 2},
             {Ref() + " " + Ref() + " --min-psnr", 2},
             {Ref() + " " + Ref() + " --min-psnr loud", 2},
             {Ref() + " " + Ref() + " --min-ssim 1.5", 2},
             {Ref() + " " + Ref() + " --frobnicate", 2},
             {"- " + Ref(), 2},
             {Quote(s_dir + "/fifo") + " " + Ref(), 2},  // a named pipe: read once only
             {missing + " " + Ref(), 1},
             {Ref() + " " + missing, 1},
             {src + " " + Ref(), 1},  // a reference without strips
         })
        EXPECT_EQ(Run(arguments).exitCode, exitCode) << arguments;
}

TEST_F(Compare, SaysAPipedReferenceCannotBeReadTwice)
{
    // Standard input and a process substitution alike.
    for (const std::string& command :
         {"cat " + Ref() + " | " + Quote(kCli) + " compare - " + Ref(),
          "bash -c " + Quote(Quote(kCli) + " compare <(cat " + Ref() + ") " + Ref())}) {
        // The message goes to standard error, so it is joined to the output here. For the pipeline
        // the exit code is that of compare, its last command.
        const avitest::CommandResult r = RunCommand(command + " 2>&1");
        EXPECT_EQ(r.exitCode, 2) << command;
        EXPECT_NE(r.output.find("the reference must be a file: it is read twice"), std::string::npos) << r.output;
    }
}

TEST_F(Compare, ReadsTheTestFromStandardInput)
{
    const avitest::CommandResult r =
        RunCommand("cat " + Ref() + " | " + Quote(kCli) + " compare " + Ref() + " - --json --quiet 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(JsonField(r.output, "compared"), std::to_string(kPictures));
}

// The report as headless Chromium renders it: the DOM after scripts ran, and
// whether a screenshot shows more than a blank page.
struct Rendered {
    std::string dom;
    // Blank until proven otherwise.
    bool blank = true;
};

bool HaveChromium() { return avitest::Shell("command -v chromium >/dev/null 2>&1") == 0; }

// Chromium runs twice, once for the DOM and once for the screenshot, each time with a profile
// directory of its own. A later call with the same dir replaces the screenshot.
Rendered Render(const std::string& html, const std::string& dir)
{
    const std::string browser = "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
                                "--no-first-run --disable-background-networking --disable-component-update "
                                "--disable-sync --window-size=1100,1400 ";
    Rendered out;
    const std::string profile = dir + "/chromium-dom";
    out.dom = RunCommand(browser + "--user-data-dir=" + Quote(profile) + " --dump-dom " + Quote(html) + " 2>/dev/null")
                  .output;
    const std::string shot = dir + "/shot.png";
    EXPECT_EQ(avitest::Shell(browser + "--user-data-dir=" + Quote(dir + "/chromium-shot") + " --screenshot=" +
                             Quote(shot) + " " + Quote(html) + " >/dev/null 2>&1"),
              0);
    // ffmpeg reads the PNG: a blank page is one shade; the report has text and plots in many.
    const avitest::CommandResult gray = RunCommand("ffmpeg -v error -nostdin -i " + Quote(shot) +
                                                   " -f rawvideo -pix_fmt gray - 2>/dev/null");
    size_t marked = 0;
    std::set<unsigned char> shades;
    // char may be signed, and then a white 255 would read as -1 and count as dark; hence the
    // casts.
    for (const char c : gray.output) {
        shades.insert(static_cast<unsigned char>(c));
        if (static_cast<unsigned char>(c) < 250) ++marked;
    }
    // Too few bytes means that there was no usable screenshot. A shot of 1100 by 1400 has
    // 1,540,000 pixels, so at least 7,700 of them must be darker than 250, in 16 shades or more.
    out.blank = gray.output.size() < 100 * 100 || shades.size() < 16 || marked < gray.output.size() / 200;
    return out;
}

TEST_F(Compare, ReportRendersInABrowser)
{
    if (!HaveChromium()) GTEST_SKIP() << "chromium is not installed";
    // The dropped picture gives the plots a gap, and the blur makes the metrics finite, so that
    // there are quality curves to draw.
    const std::string test = Chain("report", "shuffleframes=0 1 2 3 -1 5 6 7 8 9 10 11,gblur=sigma=1");
    const std::string html = s_dir + "/compare.html";
    EXPECT_EQ(Run(Ref() + " " + Quote(test) + " --quiet --min-psnr 40 --min-ssim 0.95 --html " + Quote(html)).exitCode,
              3);
    std::ifstream in(html);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("://"), std::string::npos) << "the report must load nothing";
    EXPECT_EQ(text.find(" src="), std::string::npos) << "the report must load nothing";

    const Rendered page = Render(html, s_dir);
    EXPECT_FALSE(page.blank);
    // Looked for in the DOM after the scripts ran, not in the file, so plots drawn by script count
    // as well.
    for (const char* part : {"id=\"summary\"", "id=\"plot-strip\"", "id=\"plot-psnr\"", "id=\"plot-ssim\"",
                             "id=\"worst\"", "class=\"dots after-gap\"", "class=\"threshold\"", "minimum 40.00",
                             "<td>dropped</td><td>1</td>", "<td>compared</td><td>11</td>",
                             "<td>missing at start</td><td>0</td>", "<td>missing at end</td><td>0</td>"})
        EXPECT_NE(page.dom.find(part), std::string::npos) << part;

    // read writes the same page without the quality plots.
    const std::string readHtml = s_dir + "/read.html";
    // read has no reference, yet it sees the dropped number from the strips alone and exits with 3
    // too.
    EXPECT_EQ(RunCommand(Quote(kCli) + " read " + Quote(test) + " --quiet --html " + Quote(readHtml) + " >/dev/null 2>&1")
                  .exitCode,
              3);
    const Rendered readPage = Render(readHtml, s_dir);
    EXPECT_FALSE(readPage.blank);
    for (const char* part : {"id=\"summary\"", "id=\"plot-strip\"", "class=\"dots after-gap\"", "<td>dropped</td><td>1</td>"})
        EXPECT_NE(readPage.dom.find(part), std::string::npos) << part;
    EXPECT_EQ(readPage.dom.find("id=\"plot-psnr\""), std::string::npos);
}

TEST_F(Compare, LeavesNoReportWhenItCannotWriteOne)
{
    const std::string html = s_dir + "/no such folder/report.html";
    // The reference against itself has no fault to report, so exit code 1 can only come from the
    // report that could not be written.
    EXPECT_EQ(Run(Ref() + " " + Ref() + " --quiet --html " + Quote(html)).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(html));
}

}  // namespace
