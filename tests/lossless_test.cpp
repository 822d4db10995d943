// burn IN -o OUT for inputs that cannot be burned in place: ffmpeg makes the
// masters and probes the copies, read must find every number again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "command.h"
#include "ffmpeg.h"
#include "timecode/timecode.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 320, kHeight = 240, kPictures = 6;

struct Folder {
    std::string dir = avitest::TempDir();
    ~Folder() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    size_t Files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

avitest::CommandResult RunCli(const std::string& args)
{
    return avitest::RunCommand(avitest::Quote(VANTREL_CLI) + " " + args + " 2>&1");
}

// ffmpeg's test pattern (with a tone where audio is given) encoded by the arguments.
void MakeMaster(const std::string& path, const std::string& encode, bool audio = false, int pictures = kPictures)
{
    const std::string pattern = "-f lavfi -i testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                ":rate=25" + (audio ? " -f lavfi -i sine=frequency=440" : "");
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -y " + pattern + " -frames:v " + std::to_string(pictures) + " " +
                             encode + (audio ? " -c:a pcm_s16le -shortest " : " ") + avitest::Quote(path)),
              0);
}

// ffprobe's view of the first video stream: "codec,tag,pix_fmt".
std::string Probe(const std::string& path)
{
    return avitest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,codec_tag_string,"
                               "pix_fmt -of csv=p=0 " +
                               avitest::Quote(path))
        .output;
}

void ExpectReadsBack(const std::string& file, int count)
{
    const auto r = RunCli("read --json " + avitest::Quote(file));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("\"pictures\": " + std::to_string(count) + ", \"read\": " + std::to_string(count)),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\"complete\": true"), std::string::npos) << r.output;
}

struct Case {
    const char* master;  // file name; a %04d name is an image sequence
    const char* encode;  // ffmpeg's arguments for it
    const char* copy;
    const char* probed;     // the copy as ffprobe sees it
    const char* converted;  // in the summary
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.master << " -> " << c.copy; }

class LosslessCopy : public testing::TestWithParam<Case> {};

TEST_P(LosslessCopy, KeepsTheLayoutAndReadsBack)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const Case& c = GetParam();
    Folder folder;
    const std::string master = folder.Path(c.master), copy = folder.Path(c.copy);
    MakeMaster(master, c.encode);
    const auto burned = RunCli("burn " + avitest::Quote(master) + " -o " + avitest::Quote(copy));
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_NE(burned.output.find(c.converted), std::string::npos) << burned.output;
    EXPECT_EQ(Probe(copy), std::string(c.probed) + "\n");
    // Another run gives the same bytes (no random ids, no dependence on the cores).
    const std::string again = folder.Path(std::string("again.") + fs::path(copy).extension().string().substr(1));
    ASSERT_EQ(RunCli("burn " + avitest::Quote(master) + " -o " + avitest::Quote(again)).exitCode, 0);
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(bytes(copy) == bytes(again)) << c.copy << " differs between runs";
    ExpectReadsBack(copy, kPictures);
    // An .avi copy is one the own reader takes, without FFmpeg.
    if (copy.ends_with(".avi")) {
        const auto info = RunCli("info " + avitest::Quote(copy));
        EXPECT_NE(info.output.find("layout: AVI"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("YUV 4:2:0"), std::string::npos) << info.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LosslessCopy,
    testing::Values(Case{"master.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le", "copy.mkv",
                         "ffv1,FFV1,yuv422p10le", "converted from prores yuv422p10le to ffv1 yuv422p10le"},
                    Case{"master.mp4", "-c:v libx264 -pix_fmt yuv420p", "copy.avi", "rawvideo,I420,yuv420p",
                         "converted from h264 yuv420p to IYUV yuv420p"},
                    Case{"img%04d.png", "", "copy.y4m", "rawvideo,444P,yuv444p",
                         "converted from png rgb24 to y4m yuv444p"}));

// A copy holds the master's samples as they were, but for the strip's lines:
// a 10-bit 4:2:2 master in FFV1 with its PCM sound, and an H.264 master in
// IYUV, whose decoder keeps pictures the next ones are predicted from: it
// scrolls, so a strip burned into those would show in later pictures, off its
// lines (in 50 pictures; in 6 all are decoded before the first comes out).
TEST(LosslessCopyPictures, OnlyTheStripLinesDiffer)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const struct {
        const char *master, *encode, *copy, *format;
        size_t sampleBytes;
        int chromaShiftY;
        bool audio;
        int pictures;
    } cases[] = {
        {"master.mov", "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le", "copy.mkv", "yuv422p10le", 2, 0, true,
         kPictures},
        {"master.mp4", "-vf scroll=vertical=0.02 -c:v libx264 -pix_fmt yuv420p", "copy.avi", "yuv420p", 1, 1, false,
         50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.master);
        Folder folder;
        const std::string master = folder.Path(c.master), copy = folder.Path(c.copy);
        MakeMaster(master, c.encode, c.audio, c.pictures);
        const auto burned = RunCli("burn " + avitest::Quote(master) + " -o " + avitest::Quote(copy) + " --position 50");
        ASSERT_EQ(burned.exitCode, 0) << burned.output;
        if (c.audio) {
            // The PCM sound comes along sample for sample.
            const auto audioMd5 = [](const std::string& file) {
                return avitest::RunCommand("ffmpeg -v error -i " + avitest::Quote(file) + " -map 0:a -f md5 -").output;
            };
            EXPECT_EQ(audioMd5(copy), audioMd5(master));
            EXPECT_NE(audioMd5(copy).find("MD5="), std::string::npos);
        }
        const auto before = avitest::FfmpegDecode(master, c.format);
        const auto after = avitest::FfmpegDecode(copy, c.format);
        ASSERT_EQ(before.size(), after.size());
        const int cell = CTimeCode::CellSizeFor(kWidth), y = CTimeCode::Place(kWidth, kHeight, cell, 50).y;
        // Each line of a plane is its width in samples; both chroma planes are half as wide.
        const size_t lumaLine = kWidth * c.sampleBytes, chromaLine = lumaLine / 2,
                     chromaLines = kHeight >> c.chromaShiftY, luma = kHeight * lumaLine,
                     picture = luma + 2 * chromaLines * chromaLine;
        size_t inside = 0, outside = 0;
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            const size_t at = i % picture;
            const int line = static_cast<int>(at < luma ? at / lumaLine
                                                        : (at - luma) / chromaLine % chromaLines << c.chromaShiftY);
            ++(line >= y && line < y + cell ? inside : outside);
        }
        EXPECT_EQ(outside, 0u);
        EXPECT_GT(inside, 0u);
        ExpectReadsBack(copy, c.pictures);
    }
}

// Audio that is not PCM is left out, and the summary says so.
TEST(LosslessCopyAudio, OtherAudioIsNamedAsLeftOut)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    Folder folder;
    const std::string master = folder.Path("master.mp4"), copy = folder.Path("copy.avi");
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -frames:v 6 "
                             "-c:v libx264 -c:a aac -shortest " +
                             avitest::Quote(master)),
              0);
    const auto burned = RunCli("burn " + avitest::Quote(master) + " -o " + avitest::Quote(copy));
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_NE(burned.output.find("left out: aac audio"), std::string::npos) << burned.output;
    ExpectReadsBack(copy, kPictures);
}

// Of two video streams the copy holds the one chosen, and its pictures are
// counted from that stream, not from the first: the strip of its last
// picture says so and read finds every number.
TEST(LosslessCopyStreams, TheStreamCountedIsTheStreamBurned)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    Folder folder;
    const std::string master = folder.Path("two.mkv"), copy = folder.Path("copy.mkv");
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.16 -f lavfi -i "
                             "testsrc2=size=320x240:rate=25:duration=0.24 -map 0:v -map 1:v -c:v libx264 "
                             "-disposition:v:0 0 -disposition:v:1 default " +
                             avitest::Quote(master)),
              0);
    const auto burned = RunCli("burn " + avitest::Quote(master) + " -o " + avitest::Quote(copy));
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    EXPECT_NE(burned.output.find("in pictures 1..6 of 6"), std::string::npos) << burned.output;
    EXPECT_EQ(avitest::RunCommand("ffprobe -v error -show_entries stream=width -of csv=p=0 " + avitest::Quote(copy))
                  .output,
              "320\n");
    ExpectReadsBack(copy, 6);
}

// The copy starts again once with huge pages advised (where the kernel takes
// the advice): the arguments come back as given, and whatever the user set
// stays, also a word of their own on huge pages.
TEST(LosslessCopyStart, RestartsOnceWithHugePagesAdvised)
{
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string kernel;
    std::getline(mode, kernel);
    const bool advised = kernel.find("[madvise]") != std::string::npos;
    const struct {
        std::string set, tunables;
    } cases[] = {
        {"", advised ? "glibc.malloc.hugetlb=1" : "(none)"},
        {"GLIBC_TUNABLES=glibc.malloc.check=0",
         advised ? "glibc.malloc.check=0:glibc.malloc.hugetlb=1" : "glibc.malloc.check=0"},
        {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto& c : cases) {
        const auto r = avitest::RunCommand("env -u GLIBC_TUNABLES " + c.set + " " + avitest::Quote(RESTART_PROBE) +
                                           " 'two words' '' '\xc3\xbc' -o");
        EXPECT_EQ(r.exitCode, 0) << c.set;
        EXPECT_EQ(r.output, "[two words]\n[]\n[\xc3\xbc]\n[-o]\n" + c.tunables + "\n") << c.set;
    }
}

// Refusals and failures name why and leave nothing but the master.
TEST(LosslessCopyRefused, NothingIsWritten)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    Folder folder;
    const std::string master = folder.Path("master.mp4");
    MakeMaster(master, "-c:v libx264 -pix_fmt yuv420p");
    fs::copy_file(master, folder.Path("cut.mp4"));
    fs::resize_file(folder.Path("cut.mp4"), fs::file_size(master) / 2);
    // Matroska declares no count, and its demuxer takes a cut for the end:
    // the length it declares tells.
    const std::string cutMkv = folder.Path("cut.mkv");
    MakeMaster(cutMkv, "-c:v ffv1", false, 12);
    fs::resize_file(cutMkv, fs::file_size(cutMkv) * 2 / 5);
    // The head of the last but one block zeroed: the demuxer skips to the
    // last block and says so only in its log (one picture less is within
    // the leeway of the declared length).
    const std::string zeroed = folder.Path("zeroed.mkv");
    MakeMaster(zeroed, "-c:v ffv1", false, 20);
    {
        const std::string positions =
            avitest::RunCommand("ffprobe -v error -show_entries packet=pos -of csv=p=0 " + avitest::Quote(zeroed)).output;
        std::istringstream lines(positions);
        std::string line;
        for (int k = 0; k < 19 && std::getline(lines, line);) k += !line.empty();
        const long long pos = std::stoll(line);
        std::fstream f(zeroed, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos - 4);
        f.write("\0\0\0\0\0\0\0\0", 8);
    }
    // FFmpeg's Y4M writer would cut each chroma line of an odd width above 8 bits short.
    const std::string odd = folder.Path("odd.mov");
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=333x240:rate=25 -frames:v 2 -c:v prores_ks "
                             "-pix_fmt yuv422p10le " +
                             avitest::Quote(odd)),
              0);
    const struct {
        std::string args;
        int exitCode;
        std::string says;
    } cases[] = {
        {avitest::Quote(master) + " -o " + avitest::Quote(folder.Path("copy.mp4")), 2, ".avi (IYUV), .y4m or .mkv"},
        {avitest::Quote(master), 2, "name it with -o"},
        // As for a burn in place: a usage error, before anything is written.
        {avitest::Quote(master) + " -o " + avitest::Quote(folder.Path("copy.mkv")) + " --first 7", 2,
         "vantrel-cli: --first 7 is past the last picture: " + master + " holds 6 pictures"},
        {avitest::Quote(folder.Path("cut.mp4")) + " -o " + avitest::Quote(folder.Path("copy.mkv")), 1,
         "nothing was written"},
        {avitest::Quote(cutMkv) + " -o " + avitest::Quote(folder.Path("copy.mkv")), 1,
         cutMkv + " ends early: its pictures end at"},
        {avitest::Quote(zeroed) + " -o " + avitest::Quote(folder.Path("copy.mkv")), 1, zeroed + " is damaged: "},
        {avitest::Quote(odd) + " -o " + avitest::Quote(folder.Path("copy.y4m")), 1,
         "A Y4M copy of 333 x 240 yuv422p10le pictures cannot be written whole"},
        {avitest::Quote(folder.Path("none.mov")) + " -o " + avitest::Quote(folder.Path("copy.mkv")), 1,
         "nothing was written"},
    };
    for (const auto& c : cases) {
        const auto r = RunCli("burn " + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << "\n" << r.output;
        EXPECT_EQ(folder.Files(), 5u) << c.args;
    }
}

}  // namespace
