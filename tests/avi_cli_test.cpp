// `vantrel-cli info`: its text and exit codes, compared whole; how every verb
// takes its arguments; and which verbs need the FFmpeg module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "avi_fixture.h"
#include "command.h"

using namespace avitest;

namespace {

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

CommandResult Info(const std::string& args) { return RunCommand(std::string(VANTREL_CLI) + " info " + args + " 2>/dev/null"); }

}  // namespace

TEST_F(AviTest, InfoDescribesAnAvi10File)
{
    const std::string path = Write(MakeAvi({.width = 64, .height = 48, .pictures = 3}));
    const CommandResult r = Info(Quote(path));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "file: " + path +
                            "\n"
                            "size: 64x48\n"
                            "pictures: 3\n"
                            "format: Format 64 x 48, YCbCr, YUV 4:2:0\n"
                            "layout: AVI 1.0\n"
                            "audio: no\n");
}

TEST_F(AviTest, InfoDescribesAnOpenDmlFileWithAudio)
{
    const std::string path = Write(MakeAvi({.width = 16, .height = 8, .pictures = 6, .audio = true, .avixRiffs = 2}));
    const CommandResult r = Info(Quote(path));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "file: " + path +
                            "\n"
                            "size: 16x8\n"
                            "pictures: 6\n"
                            "format: Format 16 x 8, YCbCr, YUV 4:2:0\n"
                            "layout: OpenDML (3 RIFFs)\n"
                            "audio: yes (not PCM, format 0x0000)\n");
}

// Another codec named in the stream header: FFmpeg goes by the bitmap header
// (I420 here) and read takes the file; only burn refuses it.
TEST_F(AviTest, InfoNamesWhyBurnRefusesAnotherCodec)
{
    const std::string path = Write(MakeAvi({.width = 16, .height = 8, .pictures = 2, .handler = "HFYU"}));
    const CommandResult r = Info(Quote(path));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "file: " + path +
                            "\n"
                            "container: avi\n"
                            "codec: rawvideo\n"
                            "size: 16x8\n"
                            "pixel format: yuv420p\n"
                            "frame rate: 25\n"
                            "pictures: unknown\n"
                            "burn: refused: HUF-YUV format not supported!\n");
}

// Pictures found before a refusal are only part of the file: still a failure.
TEST_F(AviTest, InfoOnAPartlyReadFileFails)
{
    const Bytes pic = Picture(16, 8, 0);
    const std::string path =
        Write(Serialize(Riff("AVI ", {Hdrl(16, 8), List("movi", {Data("00dc", pic), List("rec ", {Data("00dc", pic)})})})));
    const CommandResult r = Info(Quote(path));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "file: " + path +
                            "\n"
                            "size: 16x8\n"
                            "pictures: 1\n"
                            "format: Format 16 x 8, YCbCr, YUV 4:2:0\n"
                            "layout: AVI 1.0\n"
                            "audio: no\n"
                            "refused: LIST structure not supported!\n");
}

TEST_F(AviTest, ReadOfAPartlyReadFileIsNeverComplete)
{
    const Bytes pic = Picture(176, 144, 0);
    const std::string path =
        Write(Serialize(Riff("AVI ", {Hdrl(176, 144), List("movi", {Data("00dc", pic), Data("00pc", Bytes(4, 0)), Data("00dc", pic)})})));
    const CommandResult r = RunCommand(std::string(VANTREL_CLI) + " read --quiet " + Quote(path) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.output.find("result:        stopped early"), std::string::npos) << r.output;
}

// A header that claims a huge picture costs nothing: info loads no picture.
// The file is sparse, so its first picture lies whole in it.
TEST_F(AviTest, InfoOnAHugePictureLoadsNothing)
{
    constexpr uint32_t kFrame = 16384u * 16384u * 3 / 2;
    const Chunk movi = WithSize(List("movi", {WithSize(Data("00dc", {}), kFrame)}), kFrame + 12);
    const std::string path = Write(Serialize(Riff("AVI ", {Hdrl(16384, 16384), movi})));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + kFrame);
#ifdef __SANITIZE_ADDRESS__
    const std::string limit;  // the sanitizer reserves more address space than any limit allows
#else
    // Room for the program and its libraries, far below the 3 GB that loading one such picture takes.
    const std::string limit = "ulimit -v 1000000; ";
#endif
    const CommandResult r = RunCommand(limit + std::string(VANTREL_CLI) + " info " + Quote(path) + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("pictures: 1\nformat: Format 16384 x 16384, YCbCr, YUV 4:2:0\n"), std::string::npos) << r.output;
}

TEST_F(AviTest, InfoOnAnEmptyFile)
{
    const std::string empty = Write({}, "empty.avi");
    const CommandResult r = Info(Quote(empty));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "file: " + empty + "\nsize: 0x0\npictures: 0\naudio: no\nrefused: no pictures\n");
}

// What cannot be opened gets read's own words. A named pipe is read as read
// reads it: here its writer closes at once, so nothing waits for ever.
TEST_F(AviTest, InfoSaysWhatReadSaysOfAMissingFileAFolderOrAPipe)
{
    const std::string fifo = m_dir + "/pipe.avi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {m_dir + "/missing.avi", m_dir, fifo}) {
        SCOPED_TRACE(name);
        const std::string writer = name == fifo ? "(: >" + Quote(fifo) + " &); timeout 20 " : "";
        const CommandResult read =
            RunCommand(writer + Quote(VANTREL_CLI) + " read " + Quote(name) + " 2>&1 >/dev/null");
        ASSERT_EQ(read.output.rfind("Error: ", 0), 0u) << read.output;
        const CommandResult r = RunCommand(writer + Quote(VANTREL_CLI) + " info " + Quote(name) + " 2>/dev/null");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.output, "file: " + name + "\nrefused: " + read.output.substr(7));
    }
    // With pictures in it, a pipe is described as any other input.
    const std::string path = Write(MakeAvi({.width = 16, .height = 8, .pictures = 3}));
    const CommandResult piped = RunCommand("(cat " + Quote(path) + " >" + Quote(fifo) + " &); timeout 20 " +
                                           Quote(VANTREL_CLI) + " info " + Quote(fifo) + " 2>/dev/null");
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_NE(piped.output.find("\ncodec: rawvideo\nsize: 16x8\n"), std::string::npos) << piped.output;
}

TEST(AviCli, BadUsageGivesTwo)
{
    for (const char* args : {"", "a.avi b.avi", "--frobnicate"}) {
        SCOPED_TRACE(args);
        const CommandResult r = Info(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.output, "");
    }
    EXPECT_EQ(RunCommand(std::string(VANTREL_CLI) + " 2>/dev/null").exitCode, 2);
    const CommandResult help = RunCommand(std::string(VANTREL_CLI) + " --help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("info FILE"), std::string::npos);
}

// Every verb takes its options the same way: --help anywhere before "--"
// prints its own part of the help; "--" lets a file name start with a dash.
TEST_F(AviTest, EveryVerbTakesHelpAndEndOfOptions)
{
    const std::string cli = Quote(VANTREL_CLI);
    // After "--", --help is a file name: a missing file, or for compare one file of two.
    for (const auto& [verb, afterEnd] : std::vector<std::pair<std::string, int>>{
             {"info", 1}, {"burn", 1}, {"read", 1}, {"compare", 2}}) {
        SCOPED_TRACE(verb);
        for (const std::string args : {" --help", " a.avi -h"}) {
            const CommandResult help = RunCommand(cli + " " + verb + args + " 2>/dev/null");
            EXPECT_EQ(help.exitCode, 0) << args;
            EXPECT_EQ(help.output.rfind("Usage:\n  " + verb + " ", 0), 0u) << help.output;
            // Its own part only: no other verb's usage line.
            const size_t verbs = Occurrences(help.output, "\n  info ") + Occurrences(help.output, "\n  burn ") +
                                 Occurrences(help.output, "\n  read ") + Occurrences(help.output, "\n  compare ");
            EXPECT_EQ(verbs, 1u) << help.output;
        }
        EXPECT_EQ(RunCommand(cli + " " + verb + " -- --help >/dev/null 2>&1").exitCode, afterEnd);
    }

    Write(MakeAvi({.width = 176, .height = 144, .pictures = 2}), "-dash.avi");
    const std::string in = "cd " + Quote(m_dir) + " && " + cli;
    for (const auto& [args, exitCode] : std::vector<std::pair<std::string, int>>{
             {" info -- -dash.avi", 0},
             {" info -dash.avi", 2},
             {" burn -o out.avi -- -dash.avi", 0},
             {" burn -o out.avi -dash.avi", 2},
             {" read --quiet -- -dash.avi", 3},  // no strip in it
             {" read --quiet -dash.avi", 2},
             {" read -- -dash.avi --quiet", 2},  // two files
         }) {
        const CommandResult r = RunCommand(in + args + " >/dev/null 2>&1");
        EXPECT_EQ(r.exitCode, exitCode) << args;
    }
}

// An option given twice is a mistake, not a choice of the last; numbers are decimal.
TEST(AviCli, RepeatedOptionsAndNonDecimalNumbersAreUsageErrors)
{
    for (const char* args : {"burn a.avi --first 2 --first 3", "burn a.avi -o x.avi --output y.avi",
                             "burn a.avi --first 0x10", "burn a.avi --position +50", "read a.avi -q --quiet",
                             "read a.avi --html x.html --html y.html", "compare a.avi b.avi --min-psnr 0x10",
                             "compare a.avi b.avi --min-psnr 1e2", "compare a.avi b.avi --min-ssim nan",
                             "compare a.avi b.avi --min-psnr ' 30'", "compare a.avi b.avi --json --json"}) {
        SCOPED_TRACE(args);
        const CommandResult r = RunCommand(Quote(VANTREL_CLI) + " " + args + " 2>&1");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.output.rfind("vantrel-cli: ", 0), 0u) << r.output;
    }
}

// A copy of vantrel-cli in a folder of its own, where no FFmpeg module sits
// beside it; the module's name there, for a test to put something at.
struct LoneCli {
    std::string cli, module;
    explicit LoneCli(const std::string& dir)
    {
        std::filesystem::create_directories(dir + "/bin");
        cli = dir + "/bin/vantrel-cli";
        module = dir + "/bin/vantrel-ffmpeg.so";
        std::filesystem::copy_file(VANTREL_CLI, cli);
    }
};

// info, burn and read on an IYUV AVI never load FFmpeg's libraries: without
// the module they say and write exactly what they do with it.
TEST_F(AviTest, VerbsOnAnIyuvAviNeedNoFfmpegModule)
{
    const LoneCli lone(m_dir);
    const std::string avi = Write(MakeAvi({.width = 176, .height = 144, .pictures = 3, .audio = true}));
    const std::string quiet = " 2>/dev/null";
    for (const std::string& args : std::vector<std::string>{"--version", "info " + Quote(avi), "burn --first 2 " + Quote(avi) + " -o "}) {
        SCOPED_TRACE(args);
        const bool burn = args.rfind("burn", 0) == 0;
        const CommandResult with = RunCommand(Quote(VANTREL_CLI) + " " + args + (burn ? Quote(m_dir + "/with.avi") : "") + quiet);
        const CommandResult without =
            RunCommand(Quote(lone.cli) + " " + args + (burn ? Quote(m_dir + "/without.avi") : "") + quiet);
        EXPECT_EQ(with.exitCode, 0);
        EXPECT_EQ(without.exitCode, with.exitCode);
        EXPECT_EQ(without.output, with.output);
    }
    ASSERT_EQ(ReadFile(m_dir + "/without.avi"), ReadFile(m_dir + "/with.avi"));
    for (const char* options : {"--csv", "--json --expect-count 2"}) {
        SCOPED_TRACE(options);
        const std::string args = std::string(" read ") + options + " " + Quote(m_dir + "/without.avi") + quiet;
        const CommandResult with = RunCommand(Quote(VANTREL_CLI) + args);
        const CommandResult without = RunCommand(Quote(lone.cli) + args);
        EXPECT_EQ(with.exitCode, 3);  // no strip in picture 1
        EXPECT_EQ(without.exitCode, with.exitCode);
        EXPECT_EQ(without.output, with.output);
    }
}

// An input that needs FFmpeg, and compare, which always does, fail with the
// module's trouble named when it is missing, broken or not this program's.
TEST_F(AviTest, WhatNeedsFfmpegFailsClearlyWithoutItsModule)
{
    const LoneCli lone(m_dir);
    const std::string avi = Write(MakeAvi({.width = 176, .height = 144, .pictures = 2}));
    const std::string other = Write(avitest::Bytes(64, 'x'), "other.mp4");
    // Any library that loads but is no module of ours: the maths library.
    Dl_info maths{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(static_cast<double (*)(double)>(&::cos)), &maths), 0);
    for (const auto& [module, reason] : std::vector<std::pair<std::string, std::string>>{
             {"", "vantrel-cli's FFmpeg module is missing: neither " + lone.module + " nor "},
             {"not a shared object", "cannot load vantrel-cli's FFmpeg module: "},
             {maths.dli_fname, lone.module + " is not the FFmpeg module of this vantrel-cli "}}) {
        SCOPED_TRACE(reason);
        std::filesystem::remove(lone.module);
        if (module == maths.dli_fname) std::filesystem::copy_file(module, lone.module);
        else if (!module.empty()) avitest::WriteFile(lone.module, avitest::Bytes(module.begin(), module.end()));
        for (const auto& [args, said] : std::vector<std::pair<std::string, std::string>>{
                 {"info " + Quote(other), "file: " + other + "\nrefused: "},
                 {"info --stream 0 " + Quote(avi), "file: " + avi + "\nrefused: "},
                 {"read " + Quote(other), "Error: "},
                 {"read --stream 0 " + Quote(avi), "Error: "},
                 {"compare " + Quote(avi) + " " + Quote(avi), "Error: "}}) {
            SCOPED_TRACE(args);
            const CommandResult r = RunCommand(Quote(lone.cli) + " " + args + " 2>&1");
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.output.rfind(said + reason, 0), 0u) << r.output;
        }
    }
}
