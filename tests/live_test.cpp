// Live runs on the loopback, each bounded in time: play sends a burned file
// through a relay that holds every datagram for a set time (and can lose a
// burst of them), read on the far side measures what arrived and when.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "media/picture_source.h"
#include "udp_relay.h"

namespace {

using avitest::Quote;

const std::string kCli = Quote(VANTREL_CLI);

// The number after "key": in the JSON output (the first after "within":
// when given); NAN when missing.
double JsonNumber(const std::string& json, const std::string& key, const std::string& within = "")
{
    const size_t from = within.empty() ? 0 : json.find("\"" + within + "\": ");
    const size_t at = from == std::string::npos ? from : json.find("\"" + key + "\": ", from);
    return at == std::string::npos ? NAN : std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

class Live : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(s_dir + "/in.avi", 320, 240, 50);
        s_burnt = s_dir + "/burnt.avi";
        ASSERT_EQ(avitest::RunCommand(kCli + " burn " + Quote(source) + " -o " + Quote(s_burnt) + " 2>/dev/null").exitCode,
                  0);
    }
    void SetUp() override
    {
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    }

    // Plays the burned file `loops` times through a relay that sends it on
    // with each of the delays given (losing what it is told to), and reads
    // each on the far side for `seconds`: read's JSON summaries, by delay.
    static std::vector<std::string> Run(const std::vector<int>& delaysMs, int loops, double seconds,
                                        int64_t dropFrom = -1, int64_t dropCount = 0)
    {
        std::vector<avitest::UdpRelay::Route> routes;
        for (const int delay : delaysMs) routes.push_back({avitest::FreeUdpPort(), delay});
        avitest::UdpRelay relay(routes, dropFrom, dropCount);
        const std::string schedule = s_dir + "/schedule" + std::to_string(relay.InPort()) + ".json";
        std::vector<avitest::CommandResult> reads(routes.size());
        std::vector<std::thread> readers;
        for (size_t i = 0; i < routes.size(); ++i)
            readers.emplace_back([&, i] {
                reads[i] = avitest::RunCommand(kCli + " read udp://127.0.0.1:" + std::to_string(routes[i].port) +
                                               " --schedule " + Quote(schedule) + " --duration " +
                                               std::to_string(seconds) + " --json --quiet 2>/dev/null");
            });
        // read opens its port first: what play sends before is lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const int played = avitest::RunCommand(kCli + " play " + Quote(s_burnt) + " udp://127.0.0.1:" +
                                               std::to_string(relay.InPort()) + " --loop " + std::to_string(loops) +
                                               " --schedule " + Quote(schedule) + " 2>/dev/null")
                               .exitCode;
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(played, 0);
        std::vector<std::string> outputs;
        for (const avitest::CommandResult& read : reads) outputs.push_back(read.output);
        return outputs;
    }

    static std::string s_dir, s_burnt;
};
std::string Live::s_dir, Live::s_burnt;

// The relay's delay shows in the latency, to the millisecond: one stream
// read twice, directly and 200 ms later, so that both see the same sender.
TEST_F(Live, LatencyGrowsByTheDelayOfTheChain)
{
    const std::vector<std::string> runs = Run({0, 200}, 3, 7.5);
    const std::string &direct = runs[0], &delayed = runs[1];
    const double before = JsonNumber(direct, "median", "latency_ms"), after = JsonNumber(delayed, "median", "latency_ms");
    EXPECT_NEAR(after - before, 200, 2) << direct << "\n" << delayed;
    for (const std::string* run : {&direct, &delayed}) {
        EXPECT_GT(JsonNumber(*run, "measured", "latency_ms"), 50) << *run;
        EXPECT_EQ(JsonNumber(*run, "input_errors"), 0) << *run;
        EXPECT_EQ(JsonNumber(*run, "damaged"), 0) << *run;
    }
}

// A burst lost on the way is seen: the demuxer's continuity errors, and
// pictures damaged or missing.
TEST_F(Live, LostBurstIsCounted)
{
    const std::string run = Run({0}, 2, 5, 150, 40)[0];
    EXPECT_GT(JsonNumber(run, "input_errors"), 0) << run;
    EXPECT_GT(JsonNumber(run, "damaged") + JsonNumber(run, "dropped"), 0) << run;
    EXPECT_NE(run.find("\"complete\": false"), std::string::npos) << run;
}

// Other protocols: SRT with the reader listening and play calling; RTP
// received as an SDP file describes it.
TEST_F(Live, SrtAndRtpWithAnSdpFile)
{
    const int port = avitest::FreeUdpPort();
    const std::string srt = "srt://127.0.0.1:" + std::to_string(port), sdp = s_dir + "/in.sdp";
    std::ofstream(sdp) << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=vantrel\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " << port
                       << " RTP/AVP 33\n";
    const struct {
        std::string read, play;
    } cases[] = {{srt + "?mode=listener", srt + "?mode=caller"}, {sdp, "rtp://127.0.0.1:" + std::to_string(port)}};
    for (const auto& c : cases) {
        avitest::CommandResult read;
        std::thread reader([&] {
            read = avitest::RunCommand(kCli + " read " + Quote(c.read) + " --duration 6 --json --quiet 2>/dev/null");
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        EXPECT_EQ(avitest::RunCommand(kCli + " play " + Quote(s_burnt) + " " + Quote(c.play) + " --loop 2 2>/dev/null")
                      .exitCode,
                  0);
        reader.join();
        EXPECT_GT(JsonNumber(read.output, "read"), 40) << c.read << "\n" << read.output;
        EXPECT_EQ(JsonNumber(read.output, "input_errors"), 0) << c.read << "\n" << read.output;
    }
}

// A live input goes only forwards: an earlier picture is refused, and the
// input that its packets come from on a thread of their own stays open.
TEST_F(Live, AnEarlierPictureOfALiveInputIsRefused)
{
    const std::string url = "udp://127.0.0.1:" + std::to_string(avitest::FreeUdpPort());
    int played = -1;
    std::thread player([&] {
        // The source opens its port first: what play sends before is lost.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        played = avitest::RunCommand(kCli + " play " + Quote(s_burnt) + " " + url + " --loop 2 2>/dev/null").exitCode;
    });
    MediaError error;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(url, error);
    ASSERT_NE(source, nullptr) << error.text;
    ASSERT_TRUE(source->Live());
    MediaPicture picture;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(source->Next(picture)) << source->Error().text;
    EXPECT_FALSE(source->Get(1, picture));
    EXPECT_EQ(source->Error().code, MediaError::Code::kUnsupported);
    EXPECT_EQ(source->Error().text, "a live input cannot go back to an earlier picture.");
    EXPECT_TRUE(source->Next(picture)) << source->Error().text;
    source.reset();
    player.join();
    EXPECT_EQ(played, 0);
}

// Inputs named by a format: what is not there says so, exit 1.
TEST(LiveInputs, MissingDeviceOrFormatIsAClearError)
{
    const struct {
        std::string args, message;
    } cases[] = {
        {"/dev/video-none --format v4l2", "Error: can't open /dev/video-none: No such file or directory"},
        {"x.ts --format no-such-format", "Error: FFmpeg knows no input format or device named no-such-format."},
    };
    for (const auto& c : cases) {
        const avitest::CommandResult r = avitest::RunCommand(kCli + " read " + c.args + " --quiet 2>&1");
        EXPECT_EQ(r.exitCode, 1) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

}  // namespace
