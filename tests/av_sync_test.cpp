// The audio mark read back: bursts found in sound made in code, paired with
// pictures, and read by vantrel-cli read from copies that ffmpeg moved,
// coded and resampled the way a chain does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "avi/audio_mark.h"
#include "avi_builder.h"
#include "check/audio_marks.h"
#include "command.h"
#include "ffmpeg.h"

using namespace avitest;

namespace {

// Sound of a rate: quiet noise, with the burst of second k at each onset.
std::vector<float> Sound(uint32_t rate, double pictureRate, size_t length, const std::vector<int64_t>& onsets,
                         double noise, int firstSecond = 0)
{
    std::mt19937 random(7);
    std::normal_distribution<float> hiss(0, static_cast<float>(noise));
    std::vector<float> x(length);
    for (float& v : x) v = noise > 0 ? hiss(random) : 0;
    const auto burst = std::llround(rate / pictureRate);
    for (size_t k = 0; k < onsets.size(); ++k)
        for (int64_t i = 0; i < burst && onsets[k] + i < static_cast<int64_t>(length); ++i)
            x[static_cast<size_t>(onsets[k] + i)] +=
                static_cast<float>(MarkSample(firstSecond + static_cast<int64_t>(k), i, burst, rate));
    return x;
}

std::vector<AudioBurst> Find(const std::vector<float>& x, uint32_t rate, double pictureRate, size_t piece)
{
    CMarkFinder finder(rate, 0, pictureRate);
    for (size_t at = 0; at < x.size(); at += piece) finder.Add(x.data() + at, std::min(piece, x.size() - at));
    return finder.Finish();
}

}  // namespace

// Every burst is found at its sample with its pitch, whatever the rates and
// however the samples come in pieces.
TEST(MarkFinder, FindsEachBurstToTheSampleAtAnyRate)
{
    struct Case {
        uint32_t rate;
        double pictureRate;
        double noise;
    };
    for (const Case& c : {Case{48000, 25, 0}, Case{44100, 29.97, 0.003}, Case{32000, 50, 0.01}, Case{8000, 24, 0},
                          Case{96000, 59.94, 0.003}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.pictureRate << " pictures/s");
        // Onsets off any block, a second apart and one odd gap, over ten seconds.
        std::vector<int64_t> onsets;
        for (int k = 0; k < 10; ++k)
            onsets.push_back(static_cast<int64_t>(c.rate) * k + 1237 + 13 * k + (k > 6 ? 777 : 0));
        const std::vector<float> x = Sound(c.rate, c.pictureRate, static_cast<size_t>(c.rate) * 11, onsets, c.noise);
        for (size_t piece : {size_t{1} << 30, size_t{4093}, size_t{960}}) {
            const std::vector<AudioBurst> found = Find(x, c.rate, c.pictureRate, piece);
            ASSERT_EQ(found.size(), onsets.size()) << "pieces of " << piece;
            for (size_t k = 0; k < onsets.size(); ++k) {
                EXPECT_EQ(found[k].sample, onsets[k]) << "burst " << k;
                EXPECT_EQ(found[k].pitch, static_cast<int>(k % 8)) << "burst " << k;
                EXPECT_NEAR(found[k].seconds, static_cast<double>(onsets[k]) / c.rate, 1e-9);
            }
        }
    }
}

// Sound that is no mark gives none: noise, a steady tone at a mark's pitch,
// tone bursts of another pitch, a mark's pitch far too quiet.
TEST(MarkFinder, FindsNothingInOtherSound)
{
    const uint32_t rate = 48000;
    std::vector<std::pair<const char*, std::vector<float>>> sounds;
    sounds.push_back({"loud noise", Sound(rate, 25, rate * 5, {}, 0.3)});
    std::vector<float> steady(rate * 5), other(rate * 5);
    for (size_t i = 0; i < steady.size(); ++i) {
        steady[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * kMarkFrequencies[2] * static_cast<double>(i) / rate));
        // 40 ms of 440 Hz every second.
        const double a440 = 0.5 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate);
        other[i] = i % rate < 1920 ? static_cast<float>(a440) : 0;
    }
    sounds.push_back({"steady tone", steady});
    sounds.push_back({"bursts of 440 Hz", other});
    std::vector<float> quiet = Sound(rate, 25, rate * 5, {1000, 49000}, 0);
    for (float& v : quiet) v *= 0.05f;
    sounds.push_back({"marks 26 dB down", quiet});
    for (const auto& [name, x] : sounds) EXPECT_TRUE(Find(x, rate, 25, 4096).empty()) << name;
    // Rates a header may claim: nothing is held for them, nothing found.
    for (const auto& [sampleRate, pictureRate] : {std::pair<uint32_t, double>{4000000000u, 25}, {48000, 0.001}}) {
        CMarkFinder finder(sampleRate, 0, pictureRate);
        finder.Add(steady.data(), steady.size());
        EXPECT_TRUE(finder.Finish().empty()) << sampleRate << " Hz, " << pictureRate << " pictures/s";
    }
}

namespace {

// Pictures 1 ... count at 25 per second numbered from 1, time from 0.
struct Pictures {
    std::vector<double> seconds;
    std::vector<std::optional<int64_t>> numbers;
};
Pictures InOrder(int count)
{
    Pictures p;
    for (int i = 0; i < count; ++i) {
        p.seconds.push_back(i / 25.0);
        p.numbers.push_back(i + 1);
    }
    return p;
}

// The burst of second k at video time k + offset seconds.
AudioBurst Burst(int k, double offset) { return {0, k + offset, k % 8}; }

}  // namespace

// The pitch resolves offsets up to 4 s either way; each mark pairs with the
// picture that starts its second.
TEST(PairMarks, ThePitchResolvesOffsetsUpToFourSeconds)
{
    const Pictures p = InOrder(25 * 20);
    for (double offset : {-3.9, -1.0, -0.04, 0.0, 0.333, 1.0, 3.9}) {
        SCOPED_TRACE(offset);
        std::vector<AudioBurst> bursts;
        for (int k = 0; k < 20; ++k) bursts.push_back(Burst(k, offset));
        const AvSync sync = PairMarks(bursts, p.seconds, p.numbers, 25);
        EXPECT_EQ(sync.expected, 20);
        // Bursts whose time lies beyond the pictures by more than 4 s pair nowhere.
        ASSERT_GE(sync.marks.size(), 16u);
        for (const AvMark& m : sync.marks) {
            EXPECT_EQ((m.number - 1) % 25, 0);
            EXPECT_NEAR(m.videoTime, (m.number - 1) / 25.0, 1e-9);
            EXPECT_NEAR(m.offsetMs, offset * 1000, 1e-6);
        }
        EXPECT_NEAR(sync.meanMs, offset * 1000, 1e-6);
        ASSERT_TRUE(sync.driftMsPerMin);
        EXPECT_NEAR(*sync.driftMsPerMin, 0, 1e-6);
    }
}

// A dropped picture that starts a second, a repeat, and a picture without
// a number move no mark: the second's picture time comes from its neighbours.
TEST(PairMarks, DropsAndRepeatsLeaveTheOffset)
{
    Pictures p = InOrder(25 * 6);
    p.numbers[25].reset();                              // picture 26 unread
    p.numbers.erase(p.numbers.begin() + 50);            // picture 51 dropped ...
    p.seconds.erase(p.seconds.begin() + 50);
    p.numbers[74] = 75;                                 // ... 76 shows 75 again: a repeat, and 76 missing
    std::vector<AudioBurst> bursts;
    for (int k = 0; k < 6; ++k) bursts.push_back(Burst(k, 0.12));
    const AvSync sync = PairMarks(bursts, p.seconds, p.numbers, 25);
    ASSERT_EQ(sync.marks.size(), 6u);
    for (const AvMark& m : sync.marks) EXPECT_NEAR(m.offsetMs, 120, 1e-6) << m.number;
}

// A clock 0.01 % fast: the offset grows by 6 ms a minute, and the line fitted says so.
TEST(PairMarks, DriftIsTheSlopeOfTheOffset)
{
    const Pictures p = InOrder(25 * 600);
    std::vector<AudioBurst> bursts;
    for (int k = 0; k < 600; ++k) bursts.push_back(Burst(k, 0.05 + k * 1e-4));
    const AvSync sync = PairMarks(bursts, p.seconds, p.numbers, 25);
    ASSERT_EQ(sync.marks.size(), 600u);
    ASSERT_TRUE(sync.driftMsPerMin);
    EXPECT_NEAR(*sync.driftMsPerMin, 6, 1e-6);
    EXPECT_NEAR(sync.minMs, 50, 1e-6);
    EXPECT_NEAR(sync.maxMs, 50 + 599 * 0.1, 1e-6);
}

// Without bursts, or without numbers read, nothing is invented.
TEST(PairMarks, NoBurstsNoOffset)
{
    const Pictures p = InOrder(100);
    const AvSync none = PairMarks({}, p.seconds, p.numbers, 25);
    EXPECT_TRUE(none.marks.empty());
    EXPECT_EQ(none.expected, 4);
    EXPECT_FALSE(none.driftMsPerMin);
    const AvSync unread = PairMarks({Burst(0, 0)}, p.seconds, std::vector<std::optional<int64_t>>(100), 25);
    EXPECT_TRUE(unread.marks.empty());
    EXPECT_EQ(unread.expected, 0);
}

namespace {

// A marked IYUV AVI made once for the chain tests: 10 s at 25 pictures per
// second with 48 kHz stereo sound, marked throughout.
class AvChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!HaveFfmpeg()) return;
        s_dir = TempDir();
        const std::string source = s_dir + "/source.avi";
        s_marked = s_dir + "/marked.avi";
        ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i "
                        "sine=frequency=440:duration=11 -frames:v 250 -c:v rawvideo -pix_fmt yuv420p -vtag I420 "
                        "-c:a pcm_s16le -ac 2 -ar 48000 '" + source + "'"),
                  0);
        ASSERT_EQ(RunCommand(std::string(VANTREL_CLI) + " burn --audio-mark " + Quote(source) + " -o " +
                             Quote(s_marked) + " 2>/dev/null")
                      .exitCode,
                  0);
    }
    static void TearDownTestSuite()
    {
        if (!s_dir.empty()) std::filesystem::remove_all(s_dir);
    }
    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }
    // ffmpeg's copy of the marked file with options between input and output.
    static std::string Chain(const std::string& name, const std::string& options)
    {
        const std::string out = s_dir + "/" + name;
        EXPECT_EQ(Shell("ffmpeg -v error -y -i '" + s_marked + "' " + options + " '" + out + "'"), 0) << options;
        return out;
    }
    static std::string Json(const std::string& file, int& exitCode, const std::string& options = "")
    {
        const CommandResult r =
            RunCommand(std::string(VANTREL_CLI) + " read --json " + options + " " + Quote(file) + " 2>/dev/null");
        exitCode = r.exitCode;
        return r.output;
    }
    static std::string s_dir, s_marked;
};
std::string AvChainTest::s_dir, AvChainTest::s_marked;

// A number of a JSON object's member, after the text of its key.
double Member(const std::string& json, const std::string& key)
{
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? NAN : std::stod(json.substr(at + key.size() + 4));
}

struct ChainCase {
    const char* name;  // also the output's name: its extension picks the container
    const char* options;
    double offsetMs;
    double toleranceMs;
};

}  // namespace

// Sound moved against the pictures, coded and resampled: every mark is found
// and the offset read within a millisecond on PCM, within 5 ms after a codec.
TEST_F(AvChainTest, OffsetsReadBackThroughCodecsAndResampling)
{
    const ChainCase cases[] = {
        {"pcm_early_1000.mkv", "-af atrim=start=1,asetpts=PTS-STARTPTS -c:a pcm_s16le", -1000, 1},
        {"pcm_early_40.mkv", "-af atrim=start=0.04,asetpts=PTS-STARTPTS -c:a pcm_s16le", -40, 1},
        {"pcm_same.mkv", "-c:a pcm_s16le", 0, 1},
        {"pcm_late_333.mkv", "-af adelay=333:all=1 -c:a pcm_s16le", 333, 1},
        {"pcm_late_1000.mkv", "-af adelay=1000:all=1 -c:a pcm_s16le", 1000, 1},
        {"itsoffset_late_500.mkv", "-itsoffset 0.5 -i MARKED -map 0:v -map 1:a -c:a pcm_s16le", 500, 1},
        {"aac_early_1000.mp4", "-af atrim=start=1,asetpts=PTS-STARTPTS -c:a aac -b:a 96k", -1000, 5},
        {"aac_late_333.mp4", "-af adelay=333:all=1 -c:a aac -b:a 96k", 333, 5},
        {"opus_early_40.mp4", "-af atrim=start=0.04,asetpts=PTS-STARTPTS -c:a libopus -b:a 48k", -40, 5},
        {"opus_late_1000.mp4", "-af adelay=1000:all=1 -c:a libopus -b:a 48k", 1000, 5},
        {"mp3_44k_late_333.mkv", "-af adelay=333:all=1 -c:a libmp3lame -b:a 128k -ar 44100", 333, 5},
        {"pcm_44k_early_40.mkv", "-af atrim=start=0.04,asetpts=PTS-STARTPTS,aresample=44100 -c:a pcm_s16le", -40, 5},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string options = c.options;
        if (const size_t at = options.find("MARKED"); at != std::string::npos)
            options.replace(at, 6, "'" + s_marked + "'");
        const std::string file = Chain(c.name, options + " -c:v libx264 -preset ultrafast -crf 18");
        int exitCode = -1;
        const std::string json = Json(file, exitCode, "-q");
        EXPECT_EQ(exitCode, 0) << json;
        // Sound moved early loses its first burst before the pictures' start.
        EXPECT_EQ(Member(json, "found"), c.offsetMs < 0 ? 9 : 10) << json;
        EXPECT_EQ(Member(json, "expected"), 10) << json;
        EXPECT_NEAR(Member(json, "min"), c.offsetMs, c.toleranceMs) << json;
        EXPECT_NEAR(Member(json, "max"), c.offsetMs, c.toleranceMs) << json;
        if (c.offsetMs == 0) {
            EXPECT_EQ(json.find("-0.0"), std::string::npos) << "no negative zero: " << json;
        }
    }
}

// Pictures dropped and repeated by the chain (one of them the start of a
// second) leave every mark and the offset where they were.
TEST_F(AvChainTest, DroppedAndRepeatedPicturesLeaveTheOffset)
{
    const std::string sound = " -af adelay=333:all=1 -c:a pcm_s16le -c:v libx264 -preset ultrafast -crf 18";
    for (const auto& [name, filter] : std::vector<std::pair<std::string, std::string>>{
             {"dropped.mkv", "-vf \"select='not(eq(n\\,25)+eq(n\\,60))'\" -fps_mode passthrough"},
             {"repeated.mkv", "-vf \"select='not(eq(n\\,50))',fps=25\""}}) {
        SCOPED_TRACE(name);
        int exitCode = -1;
        const std::string json = Json(Chain(name, filter + sound), exitCode, "-q");
        EXPECT_EQ(exitCode, 3) << json;  // the dropped number is a fault of the pictures
        EXPECT_EQ(Member(json, "dropped"), name == "dropped.mkv" ? 2 : 1) << json;
        EXPECT_EQ(Member(json, "repeated"), name == "dropped.mkv" ? 0 : 1) << json;
        EXPECT_EQ(Member(json, "found"), 10) << json;
        EXPECT_NEAR(Member(json, "min"), 333, 1) << json;
        EXPECT_NEAR(Member(json, "max"), 333, 1) << json;
    }
}

// What read says of the marks: none in a copy burned without them, no audio
// stream, and --max-av-offset a fault beyond it or without marks; the table,
// CSV and report show the offsets.
TEST_F(AvChainTest, ReadSaysWhatItFoundAndJudgesTheOffset)
{
    const std::string cli = std::string(VANTREL_CLI) + " read ";
    const std::string plain = s_dir + "/plain.avi";
    ASSERT_EQ(RunCommand(std::string(VANTREL_CLI) + " burn " + Quote(s_dir + "/source.avi") + " -o " + Quote(plain) +
                         " 2>/dev/null")
                  .exitCode,
              0);
    const std::string silent = Chain("silent.mkv", "-an -c:v libx264 -preset ultrafast -crf 18");
    const std::string late = Chain("late.mkv", "-af adelay=333:all=1 -c:a pcm_s16le -c:v libx264 -preset ultrafast");
    struct Case {
        std::string file, options;
        int exitCode;
        const char* found;  // in the JSON summary
    };
    const Case cases[] = {
        {plain, "", 0, "\"av_marks\": {\"found\": 0, \"expected\": 10}, \"av_offset_ms\": null, "
                       "\"av_drift_ms_per_min\": null, \"av_note\": \"none found\"}"},
        {silent, "", 0, "\"av_marks\": {\"found\": 0, \"expected\": 10}, \"av_offset_ms\": null, "
                        "\"av_drift_ms_per_min\": null, \"av_note\": \"no audio stream\"}"},
        {plain, "--max-av-offset 100", 3, "\"av_note\": \"none found\", \"max_av_offset_ms\": 100.0}"},
        {late, "--max-av-offset 340", 0, "\"av_marks\": {\"found\": 10, \"expected\": 10}"},
        {late, "--max-av-offset 320", 3, "\"max_av_offset_ms\": 320.0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        int exitCode = -1;
        const std::string json = Json(c.file, exitCode, "-q " + c.options);
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_NE(json.find(c.found), std::string::npos) << json;
        EXPECT_EQ(json.find("\"marks\""), std::string::npos) << "no list with --quiet";
    }
    const CommandResult none = RunCommand(cli + "--max-av-offset 100 " + Quote(plain) + " 2>/dev/null");
    EXPECT_NE(none.output.find("av marks:      none found\n"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("result:        faults (no audio marks to measure the A/V offset)\n"),
              std::string::npos);
    // A named pipe gives its pictures once: its sound is not read after them.
    const std::string fifo = s_dir + "/late.fifo";
    ASSERT_EQ(avitest::Shell("mkfifo " + Quote(fifo)), 0);
    const CommandResult piped =
        RunCommand("cat " + Quote(late) + " >" + Quote(fifo) + " & " + cli + Quote(fifo) + " 2>/dev/null");
    EXPECT_NE(piped.output.find("av marks:      not looked for in a stream read once\n"), std::string::npos)
        << piped.output;

    const CommandResult table = RunCommand(cli + "--max-av-offset 320 " + Quote(late) + " 2>/dev/null");
    EXPECT_EQ(table.exitCode, 3);
    for (const char* line : {" av offset ms\n", "av marks:      10 of 10\n", "av drift:      0.00 ms/min\n",
                             "result:        faults (A/V offset beyond 320 ms)\n"})
        EXPECT_NE(table.output.find(line), std::string::npos) << line << table.output;
    EXPECT_NE(table.output.find("av offset:     mean 333.0 ms, min 333.0 ms, max 333.0 ms\n"), std::string::npos);
    // Picture 26 starts the second second: its row carries the mark's offset.
    const CommandResult csv = RunCommand(cli + "--csv " + Quote(late) + " 2>/dev/null");
    EXPECT_EQ(csv.output.rfind("picture,number,last,line,cell,status,time,duration,av_offset_ms\n", 0), 0u);
    EXPECT_NE(csv.output.find("\n26,26,0,"), std::string::npos);
    EXPECT_NE(csv.output.find(",0.040000,333.000\n27,"), std::string::npos) << csv.output.substr(0, 2000);
    int exitCode = -1;
    const std::string json = Json(late, exitCode);
    EXPECT_NE(json.find("\"marks\": [\n    {\"number\": 1, \"video_time\": 0.0, \"audio_time\": 0.333, "
                        "\"offset_ms\": 333.0},\n    {\"number\": 26, "),
              std::string::npos)
        << json.substr(json.find("\"marks\""));
    EXPECT_NE(json.find("\"picture\": 26, \"status\": \"read\", \"number\": 26,"), std::string::npos);
    EXPECT_NE(json.find("\"duration\": 0.04, \"av_offset_ms\": 333.0},\n    {\"picture\": 27,"),
              std::string::npos);
    EXPECT_NE(json.find("\"duration\": 0.04, \"av_offset_ms\": null},\n    {\"picture\": 28,"), std::string::npos);
    const std::string html = s_dir + "/late.html";
    ASSERT_EQ(RunCommand(cli + "-q --html " + Quote(html) + " " + Quote(late) + " >/dev/null 2>&1").exitCode, 0);
    const Bytes page = ReadFile(html);
    EXPECT_NE(std::string(page.begin(), page.end()).find("<svg id=\"plot-av\""), std::string::npos);
}

// A sound clock 0.01 % fast over a minute: the offset shrinks by 6 ms a
// minute, and the drift reads so within 10 %. (asetrate takes whole rates:
// 40004 Hz is 0.01 % above 40 kHz.)
TEST(AvDrift, AClockOneInTenThousandFastReadsSixMsAMinute)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir = TempDir(), source = dir + "/source.avi", marked = dir + "/marked.avi",
                      fast = dir + "/fast.mkv";
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=duration=61 "
                    "-frames:v 1500 -c:v rawvideo -pix_fmt yuv420p -vtag I420 -c:a pcm_s16le -ac 1 -ar 40000 '" +
                    source + "'"),
              0);
    ASSERT_EQ(RunCommand(std::string(VANTREL_CLI) + " burn --audio-mark " + Quote(source) + " -o " + Quote(marked) +
                         " 2>/dev/null")
                  .exitCode,
              0);
    ASSERT_EQ(Shell("ffmpeg -v error -y -i '" + marked + "' -c:v copy -af asetrate=40004,aresample=40000 "
                    "-c:a pcm_s16le '" + fast + "'"),
              0);
    const CommandResult r = RunCommand(std::string(VANTREL_CLI) + " read --json -q " + Quote(fast) + " 2>/dev/null");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Member(r.output, "found"), 60) << r.output;
    EXPECT_NEAR(Member(r.output, "av_drift_ms_per_min"), -6, 0.6) << r.output;
    EXPECT_NEAR(Member(r.output, "min"), -5.9, 0.2) << r.output;
    EXPECT_NEAR(Member(r.output, "max"), 0, 0.1) << r.output;
}

// compare reads the test's marks as read does.
TEST_F(AvChainTest, CompareGivesTheOffsetToo)
{
    const std::string late =
        Chain("late_aac.mp4", "-af adelay=333:all=1 -c:a aac -b:a 96k -c:v libx264 -preset ultrafast");
    const CommandResult json = RunCommand(std::string(VANTREL_CLI) + " compare --json " + Quote(s_marked) + " " +
                                          Quote(late) + " 2>/dev/null");
    EXPECT_EQ(Member(json.output, "found"), 10) << json.output;
    EXPECT_NEAR(Member(json.output, "min"), 333, 5) << json.output;
    EXPECT_NEAR(Member(json.output, "max"), 333, 5) << json.output;
    EXPECT_NE(json.output.find("\"marks\": [\n    {\"number\": 1, "), std::string::npos);
    const CommandResult table =
        RunCommand(std::string(VANTREL_CLI) + " compare -q " + Quote(s_marked) + " " + Quote(late) + " 2>/dev/null");
    EXPECT_NE(table.output.find("\nav marks:                 10 of 10\nav offset:                mean 333."),
              std::string::npos)
        << table.output;
}

// --max-av-offset on compare, as on read: a limit the offset holds passes, one
// it passes and a test without marks are a missed threshold (exit 3, "passed"
// false) while the sequence stays complete; the report draws the limit.
TEST_F(AvChainTest, CompareJudgesTheOffsetAsReadDoes)
{
    const std::string plain = s_dir + "/plain_compare.avi";
    ASSERT_EQ(RunCommand(std::string(VANTREL_CLI) + " burn " + Quote(s_dir + "/source.avi") + " -o " + Quote(plain) +
                         " 2>/dev/null")
                  .exitCode,
              0);
    const std::string late =
        Chain("late_compare.mkv", "-af adelay=333:all=1 -c:a pcm_s16le -c:v libx264 -preset ultrafast -crf 18");
    struct Case {
        std::string reference, test, limit;
        int exitCode;
        const char* result;  // the summary's line
        const char* json;    // in the JSON summary
    };
    const Case cases[] = {
        {s_marked, late, "340", 0, "complete", "\"passed\": true, \"av_marks\": {\"found\": 10, \"expected\": 10}"},
        {s_marked, late, "320", 3, "complete, A/V offset beyond 320 ms", "\"complete\": true, \"passed\": false"},
        {s_marked, late, "0", 3, "complete, A/V offset beyond 0 ms", "\"max_av_offset_ms\": 0.0}"},
        {plain, plain, "100", 3, "complete, no audio marks to measure the A/V offset",
         "\"passed\": false, \"av_marks\": {\"found\": 0, \"expected\": 10}"},
    };
    for (const Case& c : cases) {
        const std::string arguments =
            " --max-av-offset " + c.limit + " " + Quote(c.reference) + " " + Quote(c.test) + " 2>/dev/null";
        SCOPED_TRACE(arguments);
        const std::string compare = std::string(VANTREL_CLI) + " compare -q";
        const CommandResult table = RunCommand(compare + arguments);
        EXPECT_EQ(table.exitCode, c.exitCode) << table.output;
        EXPECT_NE(table.output.find(std::string("\nresult:                   ") + c.result + "\n"), std::string::npos)
            << table.output;
        const CommandResult json = RunCommand(compare + " --json" + arguments);
        EXPECT_EQ(json.exitCode, c.exitCode);
        EXPECT_NE(json.output.find(c.json), std::string::npos) << json.output;
        EXPECT_NE(json.output.find("\"max_av_offset_ms\": " + c.limit + ".0}"), std::string::npos) << json.output;
    }
    const std::string html = s_dir + "/late_compare.html";
    EXPECT_EQ(RunCommand(std::string(VANTREL_CLI) + " compare -q --max-av-offset 320 --html " + Quote(html) + " " +
                         Quote(s_marked) + " " + Quote(late) + " >/dev/null 2>&1")
                  .exitCode,
              3);
    const Bytes bytes = ReadFile(html);
    const std::string page(bytes.begin(), bytes.end());
    EXPECT_NE(page.find("class=\"verdict failed\">complete, A/V offset beyond 320 ms<"), std::string::npos);
    const size_t plot = page.find("<svg id=\"plot-av\"");
    ASSERT_NE(plot, std::string::npos);
    const std::string av = page.substr(plot, page.find("</svg>", plot) - plot);
    const std::string line = "<line class=\"threshold\"";
    int limits = 0;
    for (size_t at = av.find(line); at != std::string::npos; at = av.find(line, at + 1)) ++limits;
    EXPECT_EQ(limits, 2) << "the limit on both sides";
}

// A value that is no time in milliseconds is bad usage for read and compare
// alike, before any input is opened.
TEST(AvLimit, ABadValueIsBadUsage)
{
    for (const char* verb : {"read a.avi", "compare a.avi b.avi"})
        for (const char* value : {"-1", "fast", "''", "nan", "1e9", "40ms"}) {
            const std::string command =
                std::string(VANTREL_CLI) + " " + verb + " --max-av-offset " + value + " 2>&1";
            SCOPED_TRACE(command);
            const CommandResult r = RunCommand(command);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_NE(r.output.find("vantrel-cli: --max-av-offset needs a time in milliseconds, 0 or more\n"),
                      std::string::npos)
                << r.output;
        }
}
