// The walk over a 1080p OpenDML file of 10,000 pictures, and GotoPicture of a
// 1080p picture (read, unpack, display matrix). Goals: the walk under 1 s,
// GotoPicture under 10 ms; exits 1 when one is missed or a run failed.
//
// The walk reads headers only, so its file is sparse: chunk headers are
// written and the payloads are holes (on /dev/shm when there is one).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "avi/avi.h"
#include "avi_builder.h"
#include "platform/messages.h"

using namespace avitest;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kPictures = 10000;
constexpr uint32_t kFrame = kWidth * kHeight * 3 / 2;
// Pictures per RIFF: about 1 GB, as ffmpeg splits OpenDML files.
constexpr int kPerRiff = 320;

std::string BenchDir()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        return TempDir(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp"));
    }();
    return dir;
}

void Id(Bytes& b, const char* id)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(id[i]));
}

void Header(Bytes& b, const char* id, uint32_t size)
{
    Id(b, id);
    Put32(b, size);
}

// RIFF "AVI " { hdrl, movi } then AVIX RIFFs { movi }, kPerRiff pictures each.
std::string SparseFile()
{
    const std::string path = BenchDir() + "/walk.avi";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    off_t pos = 0;
    const auto put = [&](const Bytes& b) {
        if (pwrite(fd, b.data(), b.size(), pos) != static_cast<ssize_t>(b.size())) throw std::runtime_error("write");
        pos += static_cast<off_t>(b.size());
    };
    const Bytes hdrl = Serialize(Hdrl(kWidth, kHeight));
    for (int first = 0; first < kPictures; first += kPerRiff) {
        const int count = std::min(kPerRiff, kPictures - first);
        const uint32_t movi = 4 + count * (8 + kFrame);
        Bytes b;
        if (first == 0) {
            Header(b, "RIFF", static_cast<uint32_t>(4 + hdrl.size() + 8 + movi));
            Id(b, "AVI ");
            b.insert(b.end(), hdrl.begin(), hdrl.end());
        } else {
            Header(b, "RIFF", 4 + 8 + movi);
            Id(b, "AVIX");
        }
        Header(b, "LIST", movi);
        Id(b, "movi");
        put(b);
        for (int i = 0; i < count; ++i) {
            Bytes chunk;
            Header(chunk, "00dc", kFrame);
            put(chunk);
            pos += kFrame;
        }
    }
    if (ftruncate(fd, pos) != 0) throw std::runtime_error("truncate");
    close(fd);
    return path;
}

// Read calls of this process so far.
int64_t ReadCalls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return -1;
}

void BM_WalkOf10000Pictures1080p(benchmark::State& state)
{
    static const std::string path = SparseFile();
    CRecordingMessageSink messages;
    IMessageSink* previous = SetMessageSink(&messages);
    int64_t reads = 0, walks = 0;
    for (auto _ : state) {
        CAVI avi;
        const int64_t before = ReadCalls();
        avi.OpenGraphicFile(path);
        reads += ReadCalls() - before;
        ++walks;
        if (avi.m_nLastPicture != kPictures || !messages.m_messages.empty()) state.SkipWithError("walk went wrong");
    }
    SetMessageSink(previous);
    // Each measure of /proc/self/io costs reads of its own: about 2 per walk.
    state.counters["reads_per_picture"] = static_cast<double>(reads) / walks / kPictures;
}
BENCHMARK(BM_WalkOf10000Pictures1080p)->Unit(benchmark::kMillisecond);

void BM_GotoPicture1080p(benchmark::State& state)
{
    static const std::string path =
        WriteFile(BenchDir() + "/goto.avi", MakeAvi({.width = kWidth, .height = kHeight, .pictures = 3}));
    CRecordingMessageSink messages;
    IMessageSink* previous = SetMessageSink(&messages);
    CAVI avi;
    if (!avi.LoadPicture(path)) state.SkipWithError("load failed");
    int n = 0;
    for (auto _ : state)
        if (!avi.GotoPicture(1 + n++ % 3)) state.SkipWithError("GotoPicture failed");
    SetMessageSink(previous);
}
BENCHMARK(BM_GotoPicture1080p)->Unit(benchmark::kMillisecond);

// The console's report, and each run's mean time held to its goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own reporter.
    GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        static const std::map<std::string, double> kGoalMs = {{"BM_WalkOf10000Pictures1080p", 1000},
                                                              {"BM_GotoPicture1080p", 10}};
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.run_name.function_name;
            const auto goal = kGoalMs.find(name);
            const double ms = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                              benchmark::GetTimeUnitMultiplier(run.time_unit);
            const bool met = !run.error_occurred && goal != kGoalMs.end() && ms < goal->second;
            char line[160];
            std::snprintf(line, sizeof line, "%s: %.2f ms, goal < %.0f ms: %s", name.c_str(), ms,
                          goal == kGoalMs.end() ? 0.0 : goal->second, met ? "met" : "MISSED");
            verdicts.emplace_back(line);
            missed = missed || !met;
        }
    }
    std::vector<std::string> verdicts;
    bool missed = false;
};
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    const size_t runs = benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& verdict : reporter.verdicts) std::printf("%s\n", verdict.c_str());
    std::filesystem::remove_all(BenchDir());
    return runs == 0 || reporter.missed ? 1 : 0;
}
