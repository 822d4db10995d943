// The timing of a chain's output: how long each picture stays on screen and
// the pattern in which the strip numbers come, on sequences made in code and
// on burned files that ffmpeg converts the way a chain does.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "avi_builder.h"
#include "check/strip_timing.h"
#include "command.h"
#include "ffmpeg.h"

namespace {

using Numbers = std::vector<std::optional<int64_t>>;

// A picture without a number in a pattern of moves.
constexpr int kUnread = 100;

// Numbers from a pattern of moves repeated over count pictures: 0 repeats the
// number before, 1 goes on, 2 skips one, -1 goes back.
Numbers Repeated(const std::vector<int>& moves, size_t count)
{
    Numbers numbers;
    int64_t n = 1;
    numbers.push_back(n);
    for (size_t i = 0; numbers.size() < count; ++i) {
        const int move = moves[i % moves.size()];
        if (move == kUnread) {
            numbers.push_back(std::nullopt);
            continue;
        }
        n += move;
        numbers.push_back(n);
    }
    return numbers;
}

struct CadenceCase {
    const char* name;
    std::vector<int> moves;
    double rate;
    const char* cadence;
};

class Cadences : public testing::TestWithParam<CadenceCase> {};

TEST_P(Cadences, AreNamed)
{
    const CadenceCase& c = GetParam();
    EXPECT_EQ(Cadence(Repeated(c.moves, 200), c.rate), c.cadence);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Cadences,
    testing::Values(CadenceCase{"OneToOne", {1}, 25, "1:1"},
                    CadenceCase{"TwentyFiveToThirty", {1, 1, 1, 1, 1, 0}, 30, "25 to 30: 1 in 5 repeated"},
                    CadenceCase{"TwentyFourToThirty", {1, 1, 1, 0, 1}, 30, "24 to 30: 1 in 4 repeated"},
                    CadenceCase{"Pulldown", {1, kUnread, kUnread, 2, 1}, 29.97, "2:3 pulldown"},
                    CadenceCase{"FiftyToTwentyFive", {2}, 25, "50 to 25: every other dropped"},
                    CadenceCase{"ThirtyToTwentyFive", {1, 1, 1, 1, 2}, 25, "30 to 25: 1 in 6 dropped"},
                    CadenceCase{"NtscRates", {1, 1, 1, 1, 1, 0}, 30000.0 / 1001, "24.975 to 29.97: 1 in 5 repeated"},
                    CadenceCase{"NoRate", {1, 1, 0}, 0, "1 in 2 repeated"},
                    CadenceCase{"Backwards", {1, 1, -1, 3}, 25, "irregular"},
                    CadenceCase{"Shuffled", {1, 3, 1, 2, 1, 1, 4, 0, 2, 1, 1, 1, 3, 2, 1, 1, 2, 1, 3, 1, 1, 1, 2, 3,
                                             1, 2, 1, 1, 5, 1, 1, 2, 1, 1, 1, 4, 2, 1, 1, 3, 1, 2, 1, 2, 1, 1, 1, 2,
                                             1, 1, 1, 1, 2, 3, 1, 1, 1, 4, 1, 2, 1, 1, 1, 1, 2, 1, 1},
                                25, "irregular"}),
    [](const testing::TestParamInfo<CadenceCase>& info) { return std::string(info.param.name); });

TEST(Cadence, FaultsOfTheChainLeaveThePatternAndTooFewNumbersNameNone)
{
    // A few drops and repeats in a long 1:1 run; one number in 25 dropped is
    // a pattern of its own, not 1:1 with faults.
    Numbers numbers = Repeated({1}, 300);
    numbers[100] = numbers[99];
    for (size_t i = 200; i < numbers.size(); ++i) numbers[i] = *numbers[i] + 1;
    EXPECT_EQ(Cadence(numbers, 25), "1:1");
    EXPECT_EQ(Cadence(Repeated({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 200), 24),
              "25 to 24: 1 in 25 dropped");
    EXPECT_EQ(Cadence({1, 2}, 25), "");
    EXPECT_EQ(Cadence({std::nullopt, 1, std::nullopt, std::nullopt}, 25), "");
}

TEST(Timing, DurationsFreezesStutterAndJitter)
{
    // 25 pictures a second: number 4 stays for five periods, picture 8 comes
    // 20 ms late (its duration before is long, its own short).
    std::vector<double> seconds;
    for (int i = 0; i < 12; ++i) seconds.push_back(i * 0.04 + (i == 8 ? 0.02 : 0));
    Numbers numbers = {1, 2, 3, 4, 4, 4, 4, 4, 5, 6, std::nullopt, 8};
    const StripTiming t = MeasureTiming(seconds, numbers, 25, 0);
    ASSERT_EQ(t.durations.size(), 12u);
    EXPECT_NEAR(t.durations[7], 0.06, 1e-9);
    EXPECT_NEAR(t.durations[8], 0.02, 1e-9);
    EXPECT_NEAR(t.durations[11], 0.04, 1e-9);  // the last: the nominal period
    EXPECT_DOUBLE_EQ(t.nominalRate, 25);
    EXPECT_NEAR(t.measuredRate, 25, 1e-6);
    EXPECT_NEAR(t.freezeMs, 80, 1e-9);
    EXPECT_EQ(t.freezes, 1);
    EXPECT_NEAR(t.longestFreezeMs, 220, 1e-6);
    EXPECT_EQ(t.stutter, 2);
    EXPECT_NEAR(t.jitterP50Ms, 0, 1e-6);
    EXPECT_NEAR(t.jitterP99Ms, 20, 1e-6);

    // A threshold above the freeze: none; a repeat of two periods is no
    // freeze at the default of two.
    EXPECT_EQ(MeasureTiming(seconds, numbers, 25, 300).freezes, 0);
    const Numbers twice = {1, 2, 2, 3, 4};
    EXPECT_EQ(MeasureTiming({0, 0.04, 0.08, 0.12, 0.16}, twice, 25, 0).freezes, 0);

    // Without times: no durations, the cadence still; without a declared
    // rate the measured one is the period.
    const StripTiming untimed = MeasureTiming(std::vector<double>(12, -1), numbers, 25, 0);
    EXPECT_FALSE(untimed.Timed());
    EXPECT_EQ(untimed.freezes, 0);
    const StripTiming undeclared = MeasureTiming(seconds, numbers, 0, 0);
    EXPECT_NEAR(undeclared.durations[11], 0.04, 1e-9);
    EXPECT_NEAR(undeclared.freezeMs, 80, 1e-6);
}

// A burned 25 fps file through ffmpeg's converters: the summary of read names
// what they did.
struct Chain {
    const char* name;
    const char* filter;
    const char* expected[3];
};

class Conversions : public testing::TestWithParam<Chain> {};

TEST_P(Conversions, ReadNamesThem)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    static std::string burnt;
    if (burnt.empty()) {
        const std::string dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(dir + "/in.avi", 320, 240, 50);
        burnt = dir + "/burnt.avi";
        ASSERT_EQ(avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " burn " + avitest::Quote(source) + " -o " +
                                      avitest::Quote(burnt) + " 2>/dev/null")
                      .exitCode,
                  0);
    }
    const Chain& c = GetParam();
    const std::string out = avitest::TempDir() + "/out.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) + " -vf " + c.filter +
                             " -c:v ffv1 " + avitest::Quote(out)),
              0);
    const avitest::CommandResult run =
        avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " read " + avitest::Quote(out) + " --json --quiet 2>/dev/null");
    for (const char* expected : c.expected) {
        if (!expected) continue;
        EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Conversions,
    testing::Values(Chain{"Fps30", "fps=30", {"\"cadence\": \"25 to 30: 1 in 5 repeated\"", "\"freezes\": 0,"}},
                    Chain{"Telecine", "telecine", {"\"cadence\": \"2:3 pulldown\""}},
                    // Number 50 stays for its own period and the 1.2 s added: 1240 ms.
                    Chain{"Freeze",
                          "tpad=stop_mode=clone:stop_duration=1.2",
                          {"\"freezes\": 1,", "\"longest_freeze_ms\": 1240.0,", "\"cadence\": \"1:1\""}},
                    Chain{"Half", "fps=12.5", {"\"cadence\": \"25 to 12.5: every other dropped\"", "\"stutter\": 0,"}}),
    [](const testing::TestParamInfo<Chain>& info) { return std::string(info.param.name); });

}  // namespace
