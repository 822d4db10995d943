// Y4M and raw .yuv files burned in place, with ffmpeg as the truth: it makes
// the pictures, decodes the copies, and read must find every number again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "platform/loop_host.h"
#include "timecode/timecode.h"
#include "yuv/yuv_file.h"

namespace fs = std::filesystem;
using avitest::Bytes;

namespace {

// The stream headers and --size options below spell 640x360 out, and the expected info text and
// CSV rows spell out four pictures, so a change here must be made there too. Four pictures leave
// one untouched on each side when the range test burns 2 to 3.
constexpr int kWidth = 640, kHeight = 360, kPictures = 4;

// Removing the directory in the destructor also cleans up when an ASSERT returns early from a
// test. Files() counts the direct entries, symbolic links included, so a leftover temporary file
// shows up as one too many.
struct Folder {
    std::string dir = avitest::TempDir();
    ~Folder() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    size_t Files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

// Quoted without any arguments, so that it can stand anywhere in a shell line, as after the pipe
// in the raw read.
std::string Cli() { return avitest::Quote(VANTREL_CLI); }

// vantrel-cli with its stdout and stderr.
avitest::CommandResult RunCli(const std::string& args) { return avitest::RunCommand(Cli() + " " + args + " 2>&1"); }

// The test pattern as raw pictures of an FFmpeg pixel format.
Bytes Pattern(const std::string& pixelFormat, int width = kWidth, int height = kHeight)
{
    // The result is kPictures pictures back to back without headers, the form that Y4m() and
    // ExpectOnlyStripsChanged() take.
    return avitest::FfmpegPattern(width, height, kPictures, pixelFormat);
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A Y4M file of the pictures, each behind the frame header given.
Bytes Y4m(const std::string& header, const Bytes& pictures, size_t pictureBytes, const std::string& frame = "FRAME\n")
{
    Bytes out = Text(header);
    // pictures must be a whole number of pictureBytes, or the last insert would run past the end;
    // zero would never leave the loop. pictureBytes is the true size of the data and need not
    // agree with the header, which is how the header tests make files that lie.
    for (size_t at = 0; at < pictures.size(); at += pictureBytes) {
        const Bytes f = Text(frame);
        out.insert(out.end(), f.begin(), f.end());
        out.insert(out.end(), pictures.begin() + static_cast<long>(at), pictures.begin() + static_cast<long>(at + pictureBytes));
    }
    return out;
}

// Byte ranges of one picture that the strip at position may change: its
// lines in each plane.
std::vector<std::pair<size_t, size_t>> StripRanges(const YuvLayout& l, int position)
{
    // The strip is one cell high and its place depends on picture size and position, so the test
    // asks the same functions for both instead of repeating the arithmetic.
    const int cell = CTimeCode::CellSizeFor(l.width);
    const int y = CTimeCode::Place(l.width, l.height, cell, position).y;
    const size_t s = static_cast<size_t>(l.SampleBytes());
    // Ranges are half-open byte offsets from the start of a picture. They span whole lines, so a
    // change anywhere across the width counts as inside the strip.
    std::vector<std::pair<size_t, size_t>> ranges{{y * l.width * s, (y + cell) * l.width * s}};
    if (l.mono) return ranges;
    const size_t cw = static_cast<size_t>(l.ChromaWidth()) * s;
    const size_t from = static_cast<size_t>(y >> l.shiftY) * cw, to = static_cast<size_t>(((y + cell - 1) >> l.shiftY) + 1) * cw;
    for (size_t plane = 0; plane < 2; ++plane) {
        // The two chroma planes follow the luma plane directly and have the same size, so the
        // second starts one ChromaBytes() after the first.
        const size_t base = l.LumaBytes() + plane * l.ChromaBytes();
        ranges.emplace_back(base + from, base + to);
    }
    return ranges;
}

// Pictures of the copy against the source's: those outside first..last are
// equal, those inside differ, and only in the strip's lines.
void ExpectOnlyStripsChanged(const Bytes& source, const Bytes& copy, const YuvLayout& l, int first, int last,
                             int position)
{
    const size_t bytes = l.PictureBytes();
    // Both buffers are indexed by the source's size below, so a shorter copy has to stop here. The
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(copy.size(), source.size());
    const auto ranges = StripRanges(l, position);
    for (size_t p = 0; p * bytes < source.size(); ++p) {
        // Pictures are numbered from 1, as in --first and --last.
        const int number = static_cast<int>(p) + 1;
        size_t outside = 0, inside = 0;
        for (size_t i = 0; i < bytes; ++i) {
            if (source[p * bytes + i] == copy[p * bytes + i]) continue;
            bool strip = false;
            for (const auto& [from, to] : ranges) strip = strip || (i >= from && i < to);
            ++(strip ? inside : outside);
        }
        EXPECT_EQ(outside, 0u) << "picture " << number;
        // Two truths are compared, so this fails both ways: a picture in the range without any
        // changed strip byte, and a picture outside it with one. For the range 2 to 3, picture 1
        // gives false == false.
        EXPECT_EQ(inside > 0, first <= number && number <= last) << "picture " << number;
    }
}

// read finds numbers 1 ... count, complete.
void ExpectReadsBack(const std::string& file, int count, const std::string& options = "")
{
    // stderr is dropped so that only the JSON is searched. The options come after the file name,
    // which lets a raw file's layout be passed in the same way as to burn.
    const auto r = avitest::RunCommand(Cli() + " read --json " + avitest::Quote(file) + " " + options + " 2>/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The match is on the exact spacing of the JSON. For four pictures it looks for "pictures": 4,
    // "read": 4, so a picture that was counted but not read fails it.
    EXPECT_NE(r.output.find("\"pictures\": " + std::to_string(count) + ", \"read\": " + std::to_string(count)),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\"complete\": true"), std::string::npos) << r.output;
}

// An aggregate with a default size, so most cases need only the two names. PrintTo has to stay in
// this same namespace, where gtest finds it by its argument; otherwise a failure would print the
// raw bytes of the struct.
struct Case {
    // Used both for ffmpeg's pixel format and for ParsePixelFormat, so it must be a name that both
    // know.
    const char* pixelFormat;
    const char* colourSpace;  // the Y4M C tag
    int width = kWidth, height = kHeight;
};
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.pixelFormat << " as C" << c.colourSpace << ", " << c.width << "x" << c.height;
}

class Y4mBurn : public testing::TestWithParam<Case> {};

}  // namespace

// Every depth and sampling: the copy keeps the stream header, each frame
// header and every sample outside the strip, ffmpeg decodes it as the same
// format, and read finds every number.
TEST_P(Y4mBurn, OnlyTheStripChangesAndReadsBack)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    const Case c = GetParam();
    YuvLayout l;
    ASSERT_TRUE(ParsePixelFormat(c.pixelFormat, l));
    // The pixel format says nothing of the size, and PictureBytes() and the plane offsets depend
    // on it, so width and height must be set before either is used.
    l.width = c.width;
    l.height = c.height;
    const Bytes pictures = Pattern(c.pixelFormat, c.width, c.height);
    // Checks that YuvLayout and ffmpeg agree on the size of a picture, on which every later offset
    // rests. For yuv420p at 721x577 the chroma sides round up to 361x289, so a picture is 416017 +
    // 2 * 104329 = 624675 bytes.
    ASSERT_EQ(pictures.size(), l.PictureBytes() * kPictures);
    Folder folder;
    // Carries rate, interlacing, aspect and an X field besides the size, and the frame headers
    // have parameters too, so that a copy which writes its own headers instead of keeping these is
    // noticed.
    const std::string header = "YUV4MPEG2 W" + std::to_string(c.width) + " H" + std::to_string(c.height) +
                               " F30000:1001 It A16:15 C" + c.colourSpace + " XCOLORRANGE=LIMITED\n";
    const std::string source = avitest::WriteFile(folder.Path("clip_0001.y4m"), Y4m(header, pictures, l.PictureBytes(), "FRAME Ib XSEQ=1\n"));

    const auto burned = RunCli("burn " + avitest::Quote(source));
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    // burn got no -o, so this also tests the default name: the _0001 before the extension is
    // dropped and " with Time Code" added.
    const std::string copy = folder.Path("clip with Time Code.y4m");
    const Bytes a = avitest::ReadFile(source), b = avitest::ReadFile(copy);
    ASSERT_EQ(b.size(), a.size());
    // Headers as they were: the copy's pictures sit where the source's do.
    const Bytes decoded = avitest::FfmpegDecode(copy, c.pixelFormat);
    // Wraps the decoded pictures in the source's headers and compares the result with the whole
    // copy. This holds only if the headers are unchanged byte for byte and ffmpeg takes the
    // samples exactly as they lie in the file.
    EXPECT_TRUE(Y4m(header, decoded, l.PictureBytes(), "FRAME Ib XSEQ=1\n") == b)
        << "ffmpeg decodes other pictures or the headers changed";
    // 94 is the position burn uses when no --position is given.
    ExpectOnlyStripsChanged(pictures, decoded, l, 1, kPictures, 94);
    ExpectReadsBack(copy, kPictures);
}

INSTANTIATE_TEST_SUITE_P(
    DepthsAndSamplings, Y4mBurn,
    testing::Values(Case{"yuv420p", "420jpeg"}, Case{"yuv420p", "420paldv"}, Case{"yuv420p", "420mpeg2"},
                    Case{"yuv420p", "420"}, Case{"yuv422p", "422"}, Case{"yuv444p", "444"}, Case{"gray", "mono"},
                    Case{"yuv420p10le", "420p10"}, Case{"yuv422p10le", "422p10"}, Case{"yuv444p12le", "444p12"},
                    Case{"yuv420p16le", "420p16"}, Case{"gray10le", "mono10"}, Case{"gray16le", "mono16"},
                    // Odd sides: the last chroma line and column cover one luma line and column.
                    Case{"yuv420p", "420jpeg", 721, 577}, Case{"yuv422p10le", "422p10", 641, 361}),
    [](const testing::TestParamInfo<Case>& info) {
        // gtest wants unique names of letters, digits and underscores. The colour space tells the
        // four yuv420p tags apart, and the width tells the two 420jpeg cases apart, as in
        // yuv420p_420jpeg_721.
        return std::string(info.param.pixelFormat) + "_" + info.param.colourSpace + "_" + std::to_string(info.param.width);
    });

// A range and another position: the pictures outside it stay as they were.
TEST(Y4mBurnRange, PicturesOutsideTheRangeStay)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    YuvLayout l;
    ASSERT_TRUE(ParsePixelFormat("yuv422p10le", l));
    l.width = kWidth;
    l.height = kHeight;
    const Bytes pictures = Pattern("yuv422p10le");
    Folder folder;
    const std::string source = avitest::WriteFile(folder.Path("in.y4m"), Y4m("YUV4MPEG2 W640 H360 C422p10\n", pictures, l.PictureBytes()));
    const std::string copy = folder.Path("out.y4m");
    // Both ends of the range are included: pictures 2 and 3 must change, 1 and 4 must not.
    const auto burned = RunCli("burn " + avitest::Quote(source) + " -o " + avitest::Quote(copy) + " --first 2 --last 3 --position 50");
    ASSERT_EQ(burned.exitCode, 0) << burned.output;
    ExpectOnlyStripsChanged(pictures, avitest::FfmpegDecode(copy, "yuv422p10le"), l, 2, 3, 50);
}

// Raw pictures: the layout from the options, the count from the length;
// read and info take the same options.
TEST(RawBurn, OnlyTheStripChangesAndReadsBack)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    // One format with 8 bits and halved chroma, one with two bytes per sample and full chroma. An
    // ASSERT that fails for the first ends the test before the second.
    for (const char* format : {"yuv420p", "yuv444p16le"}) {
        SCOPED_TRACE(format);
        YuvLayout l;
        ASSERT_TRUE(ParsePixelFormat(format, l));
        l.width = kWidth;
        l.height = kHeight;
        const Bytes pictures = Pattern(format);
        Folder folder;
        const std::string source = avitest::WriteFile(folder.Path("clip.yuv"), pictures);
        // Begins with a space because it is appended directly to a quoted file name.
        const std::string layout = std::string(" --size 640x360 --pix-fmt ") + format;
        const auto burned = RunCli("burn " + avitest::Quote(source) + layout);
        ASSERT_EQ(burned.exitCode, 0) << burned.output;
        const std::string copy = folder.Path("clip with Time Code.yuv");
        // A raw file is nothing but pictures, so the copy is compared as it lies on disk, without
        // decoding.
        ExpectOnlyStripsChanged(pictures, avitest::ReadFile(copy), l, 1, kPictures, 94);
        // burn was given no rate and read gets one here: the numbers found must not depend on it.
        ExpectReadsBack(copy, kPictures, layout + " --rate 50");
        const auto info = RunCli("info " + avitest::Quote(copy) + layout + " --rate 30000/1001");
        EXPECT_EQ(info.exitCode, 0);
        // The whole output is compared, so a new or reordered line in info breaks this test. A raw
        // file has no colour space line, unlike Y4M, and 30000/1001 is shown rounded as 29.97.
        EXPECT_EQ(info.output, "file: " + copy + "\nformat: raw\nsize: 640x360\npictures: 4\ndepth: " +
                                   std::to_string(l.depth) + " bits\nsampling: " + l.SamplingText() +
                                   "\npixel format: " + format + "\nframe rate: 29.97\n");
    }
}

// read takes Y4M and raw files with its own reader, without FFmpeg; its rows
// are those FFmpeg's decoder gave (--stream picks FFmpeg; a pipe takes raw
// pictures through its rawvideo demuxer): numbers, times, the mono and deep
// samples shifted alike, a raw file's default rate.
TEST(YuvRead, OwnReaderReadsAsFfmpegDoes)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    for (const auto& [format, colourSpace] : {std::pair<const char*, const char*>{"yuv420p", "420mpeg2"},
                                              {"yuv422p10le", "422p10"}, {"gray12le", "mono12"}}) {
        SCOPED_TRACE(format);
        YuvLayout l;
        ASSERT_TRUE(ParsePixelFormat(format, l));
        l.width = kWidth;
        l.height = kHeight;
        Folder folder;
        const Bytes pictures = Pattern(format);
        const std::string y4m = avitest::WriteFile(
            folder.Path("in.y4m"), Y4m(std::string("YUV4MPEG2 W640 H360 F30000:1001 C") + colourSpace + "\n",
                                       pictures, l.PictureBytes()));
        const std::string raw = avitest::WriteFile(folder.Path("in.yuv"), pictures);
        const std::string layout = std::string(" --size 640x360 --pix-fmt ") + format;
        // Starting at picture 2 makes picture and number differ: picture 2 gets number 1, so
        // picture 4 gets 3. That is the 4,3 in the row expected below; the raw file, burned from
        // its first picture, gives 4,4.
        ASSERT_EQ(RunCli("burn " + avitest::Quote(y4m) + " -o " + avitest::Quote(folder.Path("b.y4m")) + " --first 2")
                      .exitCode,
                  0);
        ASSERT_EQ(RunCli("burn " + avitest::Quote(raw) + layout + " -o " + avitest::Quote(folder.Path("b.yuv")))
                      .exitCode,
                  0);
        // Returns stdout alone, since messages on stderr may differ between the two readers. The
        // checks must be EXPECT, because ASSERT does not compile in a function that returns a
        // value.
        const auto rows = [&](const std::string& command) {
            const auto r = avitest::RunCommand(command + " 2>/dev/null");
            EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.output;
            return r.output;
        };
        const std::string burnedY4m = avitest::Quote(folder.Path("b.y4m"));
        const std::string own = rows(Cli() + " read --csv " + burnedY4m);
        EXPECT_NE(own.find("\n4,3,0,"), std::string::npos) << own;
        EXPECT_EQ(own, rows(Cli() + " read --csv --stream 0 " + burnedY4m));
        const std::string burnedRaw = avitest::Quote(folder.Path("b.yuv"));
        const std::string ownRaw = rows(Cli() + " read --csv " + burnedRaw + layout);
        EXPECT_NE(ownRaw.find("\n4,4,1,"), std::string::npos) << ownRaw;
        // The shell reports the exit code of the last command in a pipe, so rows() still checks
        // the reader and not cat. Neither side is given --rate, so the defaults must agree as
        // well.
        EXPECT_EQ(ownRaw, rows("cat " + burnedRaw + " | " + Cli() + " read --csv -" + layout));
    }
}

TEST(RawBurn, PartPictureAndMissingLayoutAreRefused)
{
    Folder folder;
    // Two pictures of 64 * 48 * 3 / 2 = 4608 bytes and 7 bytes more make the 9223 bytes in the
    // message.
    const std::string source = avitest::WriteFile(folder.Path("clip.yuv"), Bytes(64 * 48 * 3 / 2 * 2 + 7, 16));
    const auto cut = RunCli("burn " + avitest::Quote(source) + " --size 64x48 --pix-fmt yuv420p");
    // Exit code 1 stands for a file that is refused, 2 for options that cannot be used.
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.output.find("its 9223 bytes are no whole number of 64 x 48 yuv420p pictures of 4608 bytes (2 whole, 7 "
                              "bytes over)"),
              std::string::npos)
        << cut.output;
    const auto info = RunCli("info " + avitest::Quote(source) + " --size 64x48 --pix-fmt yuv420p");
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.output.find("refused: "), std::string::npos) << info.output;
    // Options that give no layout are usage errors.
    for (const char* options : {"", " --size 64x48", " --pix-fmt yuv420p", " --size 64 --pix-fmt yuv420p",
                                " --size 64x0 --pix-fmt yuv420p", " --size 64x48 --pix-fmt rgb24",
                                " --size 64x48 --pix-fmt yuv420p10be", " --size 64x48 --pix-fmt yuv420p8le",
                                " --size 64x48 --pix-fmt yuv420p --rate 0", " --size 64x48 --pix-fmt yuv420p --rate 1/0"})
        EXPECT_EQ(RunCli("burn " + avitest::Quote(source) + options).exitCode, 2) << options;
    // Counted after all the runs above: only the source is there, so no refusal left a copy or a
    // temporary file behind.
    EXPECT_EQ(folder.Files(), 1u);
}

// Headers that are cut, incomplete or that lie about the pictures: a clear
// refusal from burn and info, and nothing written.
TEST(Y4mHeaders, BrokenOrLyingHeadersAreRefused)
{
    const size_t picture = 64 * 48 * 3 / 2;
    // The fill value 128 is not the code of any letter in FRAME, so the picture data cannot be
    // taken for a frame header.
    const Bytes two(picture * 2, 128);
    const Bytes good = Y4m("YUV4MPEG2 W64 H48 C420jpeg\n", two, picture);
    // The byte counts in the messages follow from the data. With H128 a picture needs 64 * 128 * 3
    // / 2 = 12288 bytes, but after the first FRAME line only 4608 + 6 + 4608 = 9222 are left. With
    // H32 the second header is due at 18 + 6 + 3072 = 3096, with C420p10 at 26 + 6 + 9216 = 9248.
    // Rewording a header moves these offsets.
    const struct {
        const char* name;
        Bytes file;
        // Only a part of the output has to match, so the text around it may change.
        const char* message;
    } cases[] = {
        {"cut header", Text("YUV4MPEG2 W64 H48"), "ends inside its Y4M stream header"},
        {"endless header", Text("YUV4MPEG2 W64 H48 " + std::string(5000, 'X')), "does not end within 4096 bytes"},
        {"no width", Y4m("YUV4MPEG2 H48\n", two, picture), "gives no picture width (W)"},
        {"zero height", Y4m("YUV4MPEG2 W64 H0\n", two, picture),
         "picture size 64 x 0 not supported: width and height must be 1 to 16384 pixels."},
        {"huge width", Y4m("YUV4MPEG2 W4000000000 H48\n", two, picture), "picture size 4000000000 x 48 not supported"},
        {"no number", Y4m("YUV4MPEG2 W64 H4a\n", two, picture), "the Y4M height H4a is not a whole number."},
        {"odd colour space", Y4m("YUV4MPEG2 W64 H48 C411\n", two, picture), "colour space C411 is not supported"},
        {"odd depth", Y4m("YUV4MPEG2 W64 H48 C420p11\n", two, picture), "colour space C420p11 is not supported"},
        {"larger size", Y4m("YUV4MPEG2 W64 H128\n", two, picture), "ends inside picture 1: 9222 of its 12288 bytes"},
        {"smaller size", Y4m("YUV4MPEG2 W64 H32\n", two, picture),
         "picture 2 has no FRAME header at byte 3096 where the stream header's 64 x 32 4:2:0 pictures of 8 bits (3072 "
         "bytes) put it"},
        {"deeper samples", Y4m("YUV4MPEG2 W64 H48 C420p10\n", two, picture), "picture 2 has no FRAME header at byte 9248"},
        {"bad frame header", Y4m("YUV4MPEG2 W64 H48\n", two, picture, "FRAMX\n"), "picture 1 has no FRAME header"},
        {"cut picture", Bytes(good.begin(), good.end() - 10), "ends inside picture 2: 4598 of its 4608 bytes"},
        {"no pictures", Text("YUV4MPEG2 W64 H48\n"), "holds no pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the file count below exact and independent of the case
        // before.
        Folder folder;
        const std::string source = avitest::WriteFile(folder.Path("in.y4m"), c.file);
        const auto burned = RunCli("burn " + avitest::Quote(source) + " -o " + avitest::Quote(folder.Path("out.y4m")));
        EXPECT_EQ(burned.exitCode, 1);
        EXPECT_NE(burned.output.find(c.message), std::string::npos) << burned.output;
        EXPECT_EQ(folder.Files(), 1u);
        const auto info = RunCli("info " + avitest::Quote(source));
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(info.output.find(std::string("refused: ")), std::string::npos) << info.output;
    }
}

TEST(Y4mInfo, DescribesTheStreamHeader)
{
    Folder folder;
    // In 4:2:2 the two chroma planes together have as many samples as luma, hence the first 2; the
    // second is for the two bytes of a 10-bit sample. That makes 12288 bytes.
    const size_t picture = 64 * 48 * 2 * 2;
    const std::string source =
        avitest::WriteFile(folder.Path("in.y4m"), Y4m("YUV4MPEG2 W64 H48 F30000:1001 Ip A1:1 C422p10\n", Bytes(picture * 3, 0), picture));
    const auto info = RunCli("info " + avitest::Quote(source));
    EXPECT_EQ(info.exitCode, 0);
    // The pixel format is derived from the C tag, 422p10 giving yuv422p10le, and the count of 3
    // from the pictures behind the header.
    EXPECT_EQ(info.output, "file: " + source +
                               "\nformat: Y4M\nsize: 64x48\npictures: 3\ndepth: 10 bits\nsampling: 4:2:2\ncolour space: "
                               "422p10\npixel format: yuv422p10le\nframe rate: 29.97\n");
}

namespace {

// Asks to stop after a given number of pictures.
struct StoppingHost : CLoopHost {
    // seen is raised before it is compared, so it starts at 1 and the default of -1 does not stop
    // anything.
    int stopAfter = -1, seen = 0;
    void RefreshTitleAndViews() override
    {
        // This only sets a flag; the copy ends because Burn heeds it between pictures and returns
        // false.
        if (++seen == stopAfter) m_bClosing = true;
    }
    bool ShowsPictures() const override { return false; }
};

}  // namespace

// A stopped copy leaves nothing and keeps the old target; a finished one
// replaces the file a link points to, keeping the link and the permissions.
TEST(Y4mBurnTarget, StopKeepsTheOldTargetAndLinksAndPermissionsStay)
{
    const size_t picture = 176 * 144 * 3 / 2;
    Folder folder;
    const std::string source =
        avitest::WriteFile(folder.Path("in.y4m"), Y4m("YUV4MPEG2 W176 H144 C420jpeg\n", Bytes(picture * 3, 100), picture));
    // Three bytes are no possible copy of the source, so whether the target was replaced shows at
    // once.
    const std::string target = avitest::WriteFile(folder.Path("old.y4m"), Bytes{1, 2, 3});
    // chmod sets the mode regardless of the umask. 0640 differs from the 0644 that a newly made
    // file commonly gets, so the last check shows that the mode was carried over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    fs::create_symlink(target, folder.Path("link.y4m"));
    // Used directly and not through the command line, because the test has to pass its own host to
    // stop the copy midway. The same object serves all three burns, so a refused or stopped one
    // must leave it usable.
    CYuvFile file;
    ASSERT_TRUE(file.OpenY4m(source)) << file.m_strError;
    ASSERT_EQ(file.m_nPictures, 3);

    // Never over its own source, also through a link.
    fs::create_symlink(source, folder.Path("source-link.y4m"));
    const Bytes before = avitest::ReadFile(source);
    EXPECT_FALSE(file.Burn(folder.Path("source-link.y4m"), 50, 1, 3, nullptr));
    EXPECT_NE(file.m_strError.find("over its own source"), std::string::npos) << file.m_strError;
    EXPECT_EQ(avitest::ReadFile(source), before);
    // Removed so that the folder again holds just in.y4m, old.y4m and link.y4m, the three entries
    // counted below.
    fs::remove(folder.Path("source-link.y4m"));

    StoppingHost host;
    // Stops at the second of three pictures, when part of the copy has been made but not all.
    host.stopAfter = 2;
    EXPECT_FALSE(file.Burn(folder.Path("link.y4m"), 50, 1, 3, &host));
    EXPECT_EQ(avitest::ReadFile(target), (Bytes{1, 2, 3}));
    // A fourth entry would be an unfinished copy left behind.
    EXPECT_EQ(folder.Files(), 3u);

    EXPECT_TRUE(file.Burn(folder.Path("link.y4m"), 50, 1, 3, nullptr)) << file.m_strError;
    // Renaming a finished copy onto the link's own name would put a plain file in its place, so
    // the link must be followed to its target first.
    EXPECT_TRUE(fs::is_symlink(folder.Path("link.y4m")));
    // The strip is burned in place, so the sizes are equal while the contents, checked next, are
    // not.
    EXPECT_EQ(fs::file_size(target), fs::file_size(source));
    EXPECT_NE(avitest::ReadFile(target), avitest::ReadFile(source));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode holds besides the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.Files(), 3u);
}
