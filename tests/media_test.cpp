// Picture sources: every input gives its pictures in stream order as 8-bit
// planes with times, and says why it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <vector>

#include "avi_builder.h"
#include "command.h"
#include "ffmpeg.h"
#include "media/ffmpeg_devices.h"
#include "media/picture_source.h"
#include "platform/messages.h"

namespace {

// Whether the planes of a picture equal the stored I420 bytes.
bool SamePlanes(const MediaPicture& p, const avitest::Bytes& stored)
{
    const size_t luma = static_cast<size_t>(p.width) * p.height;
    for (int y = 0; y < p.height; ++y)
        if (std::memcmp(p.planes[0] + y * p.stride[0], &stored[static_cast<size_t>(y) * p.width], p.width) != 0)
            return false;
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < p.chromaHeight; ++y)
            if (std::memcmp(p.planes[c] + y * p.stride[c],
                            &stored[luma + (c - 1) * luma / 4 + static_cast<size_t>(y) * p.chromaWidth],
                            p.chromaWidth) != 0)
                return false;
    return true;
}

TEST(AviSource, GivesStoredPicturesInOrderAndByNumber)
{
    const std::string dir = avitest::TempDir();
    avitest::Layout layout;
    layout.width = 64;
    layout.height = 48;
    layout.pictures = 4;
    layout.audio = true;
    const std::string file = avitest::WriteFile(dir + "/in.avi", avitest::MakeAvi(layout));

    MediaError error;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(file, error);
    ASSERT_TRUE(source) << error.text;
    EXPECT_EQ(source->Count(), 4);
    MediaPicture p;
    for (int n = 1; n <= 4; ++n) {
        ASSERT_TRUE(source->Next(p)) << n;
        EXPECT_EQ(p.number, n);
        EXPECT_DOUBLE_EQ(p.seconds, (n - 1) / 25.0);  // the builder's strh: rate 25, scale 1
        EXPECT_EQ(p.width, 64);
        EXPECT_EQ(p.chromaHeight, 24);
        EXPECT_FALSE(p.damaged);
        EXPECT_TRUE(SamePlanes(p, avitest::Picture(64, 48, n - 1))) << n;
    }
    EXPECT_FALSE(source->Next(p));
    EXPECT_EQ(source->Error().code, MediaError::Code::kEnd);

    // Random access, then Next goes on after it.
    ASSERT_TRUE(source->Get(2, p));
    EXPECT_TRUE(SamePlanes(p, avitest::Picture(64, 48, 1)));
    ASSERT_TRUE(source->Next(p));
    EXPECT_EQ(p.number, 3);
    EXPECT_FALSE(source->Get(5, p));
    EXPECT_FALSE(source->Get(0, p));

    // Lines alone: only the asked luma lines are read, no chroma.
    ASSERT_TRUE(source->Get(1, p));
    ASSERT_TRUE(source->NextLuma(10, 12, p));
    EXPECT_EQ(p.number, 2);
    EXPECT_EQ(p.planes[1], nullptr);
    const avitest::Bytes second = avitest::Picture(64, 48, 1);
    EXPECT_EQ(std::memcmp(p.planes[0] + 10 * 64, &second[10 * 64], 3 * 64), 0);
    ASSERT_TRUE(source->MoreLuma(0, 47, p));
    EXPECT_EQ(std::memcmp(p.planes[0], second.data(), 64 * 48), 0);
}

TEST(AviSource, TruncatedFileStopsWithTheReason)
{
    const std::string dir = avitest::TempDir();
    avitest::Layout layout;
    layout.pictures = 3;
    layout.idx1 = false;
    avitest::Bytes bytes = avitest::MakeAvi(layout);
    bytes.erase(bytes.end() - 100, bytes.end());  // the last picture loses its end
    const std::string file = avitest::WriteFile(dir + "/cut.avi", bytes);

    MediaError error;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(file, error);
    ASSERT_TRUE(source) << error.text;
    MediaPicture p;
    EXPECT_TRUE(source->Next(p));
    EXPECT_TRUE(source->Next(p));
    EXPECT_FALSE(source->Next(p));
    EXPECT_EQ(source->Error().code, MediaError::Code::kTruncated);
    EXPECT_EQ(source->Error().text,
              "picture 3 of " + file + " cannot be read whole: the file ends early or cannot be read.");
}

}  // namespace

// ---- Inputs FFmpeg decodes: files ffmpeg makes from a burnt IYUV AVI ----

namespace {

constexpr int kPictures = 12;

// A burnt 320 x 240 IYUV AVI of the ffmpeg test pattern at 25 pictures/s,
// made once for the suite.
class BurntInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(s_dir + "/source.avi", 320, 240, kPictures);
        s_burnt = s_dir + "/burnt.avi";
        if (avitest::Shell(Cli() + " burn " + avitest::Quote(source) + " -o " + avitest::Quote(s_burnt) +
                           " 2>/dev/null") != 0)
            s_burnt.clear();
    }
    void SetUp() override
    {
        if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_FALSE(s_burnt.empty()) << "burn failed";
    }
    static std::string Cli() { return avitest::Quote(VANTREL_CLI); }
    // vantrel-cli read FILE OPTIONS, its stdout.
    static avitest::CommandResult Read(const std::string& file, const std::string& options)
    {
        return avitest::RunCommand(Cli() + " read " + avitest::Quote(file) + " " + options + " 2>/dev/null");
    }
    // ffmpeg's copy of the burnt file with the given output options.
    static std::string Convert(const std::string& name, const std::string& options)
    {
        const std::string out = s_dir + "/" + name;
        const std::string command =
            "ffmpeg -v error -nostdin -y -i " + avitest::Quote(s_burnt) + " " + options + " " + avitest::Quote(out);
        if (avitest::Shell(command) != 0) ADD_FAILURE() << "ffmpeg failed: " << command;
        return out;
    }

    static std::string s_dir, s_burnt;
};
std::string BurntInput::s_dir, BurntInput::s_burnt;

struct CsvRow {
    int picture = 0;
    std::string number, status, time;
};

std::vector<CsvRow> ParseRows(const std::string& csv)
{
    std::vector<CsvRow> rows;
    size_t start = csv.find('\n');  // past the heading
    while (start != std::string::npos && start + 1 < csv.size()) {
        const size_t end = csv.find('\n', start + 1);
        const std::string line = csv.substr(start + 1, end - start - 1);
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            cells.push_back(line.substr(from, comma - from));
        cells.push_back(line.substr(from));
        if (cells.size() == 8) rows.push_back({std::stoi(cells[0]), cells[1], cells[5], cells[6]});
        start = end;
    }
    return rows;
}

// Every row whose strip was read carries the number burned into the picture
// shown at its time (25 pictures/s from 0).
void ExpectNumbersMatchTimes(const std::vector<CsvRow>& rows)
{
    for (const CsvRow& row : rows) {
        if (row.status != "read") continue;
        ASSERT_FALSE(row.time.empty()) << row.picture;
        EXPECT_EQ(std::stoi(row.number), static_cast<int>(std::lround(std::stod(row.time) * 25)) + 1)
            << "picture " << row.picture << " at " << row.time;
    }
}

struct Kind {
    std::string name;     // test name
    std::string file;     // name with the container's extension
    std::string options;  // ffmpeg's output options
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

class ReadEveryKind : public BurntInput, public ::testing::WithParamInterface<Kind> {};

TEST_P(ReadEveryKind, ReadsEveryPictureWithItsTime)
{
    const Kind& kind = GetParam();
    std::string command;
    if (kind.file == "-") {
        command = "ffmpeg -v error -nostdin -i " + avitest::Quote(s_burnt) + " " + kind.options + " - | " + Cli() +
                  " read - --csv 2>/dev/null";
    } else {
        command = Cli() + " read " + avitest::Quote(Convert(kind.file, kind.options)) + " --csv 2>/dev/null";
    }
    const avitest::CommandResult result = avitest::RunCommand(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<CsvRow> rows = ParseRows(result.output);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures)) << result.output;
    for (int i = 0; i < kPictures; ++i) {
        EXPECT_EQ(rows[i].status, "read") << i + 1;
        EXPECT_EQ(rows[i].number, std::to_string(i + 1));
        EXPECT_EQ(rows[i].time, Format("%.6f", i / 25.0)) << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadEveryKind,
    ::testing::Values(Kind{"H264InMp4", "h264.mp4", "-c:v libx264"},
                      Kind{"Vp9InMkv", "vp9.mkv", "-c:v libvpx-vp9 -crf 30 -b:v 0 -deadline realtime -cpu-used 8"},
                      Kind{"Mpeg2InTs", "mpeg2.ts", "-c:v mpeg2video -q:v 4"},
                      Kind{"ProRes422TenBitInMov", "prores.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
                      Kind{"Ffv1TenBitInMkv", "ffv1.mkv", "-c:v ffv1 -pix_fmt yuv420p10le"},
                      Kind{"Y4m", "raw.y4m", "-pix_fmt yuv420p"},
                      // At its default quality x265 copies the small strip of one picture into the next.
                      Kind{"HevcInMp4", "hevc.mp4", "-c:v libx265 -crf 18 -x265-params log-level=error"},
                      Kind{"H264InAvi", "h264.avi", "-c:v libx264"},
                      Kind{"Uyvy422InAvi", "uyvy.avi", "-c:v rawvideo -pix_fmt uyvy422"},
                      Kind{"Rgb24PngInMov", "png.mov", "-c:v png -pix_fmt rgb24"},
                      Kind{"H264InTsOnStdin", "-", "-c:v libx264 -f mpegts"},
                      Kind{"IyuvAviOnStdin", "-", "-c:v rawvideo -pix_fmt yuv420p -vtag I420 -f avi"}),
    [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// Variable frame rate stays: times come from the stream, not from a rate.
TEST_F(BurntInput, VariableFrameRateKeepsTheTimes)
{
    const std::string file =
        Convert("vfr.mkv", "-vf 'setpts=(N+gte(N\\,6)*10)/25/TB' -fps_mode passthrough -c:v libx264");
    const avitest::CommandResult result = Read(file, "--csv");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::vector<CsvRow> rows = ParseRows(result.output);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures)) << result.output;
    EXPECT_EQ(rows[5].time, "0.200000");
    EXPECT_EQ(rows[6].time, "0.640000");
    EXPECT_EQ(rows[6].number, "7");
}

// Lossless 10-bit FFV1 of the 8-bit pictures gives them back exactly after
// the shift, in order and by number, and says how many there are where the
// container counts them.
TEST_F(BurntInput, HighBitDepthShiftsBackToTheStoredPictures)
{
    const std::string file = Convert("ffv1.mov", "-c:v ffv1 -pix_fmt yuv420p10le");
    MediaError error;
    std::unique_ptr<IPictureSource> avi = OpenPictureSource(s_burnt, error);
    std::unique_ptr<IPictureSource> ffv1 = OpenPictureSource(file, error);
    ASSERT_TRUE(avi && ffv1) << error.text;
    EXPECT_EQ(ffv1->Count(), kPictures);
    const auto same = [](const MediaPicture& a, const MediaPicture& b) {
        if (a.width != b.width || a.height != b.height || a.chromaWidth != b.chromaWidth) return false;
        for (int c = 0; c < 3; ++c) {
            const int w = c ? a.chromaWidth : a.width, h = c ? a.chromaHeight : a.height;
            for (int y = 0; y < h; ++y)
                if (std::memcmp(a.planes[c] + y * a.stride[c], b.planes[c] + y * b.stride[c], w) != 0) return false;
        }
        return true;
    };
    MediaPicture a, b;
    for (int n = 1; n <= kPictures; ++n) {
        ASSERT_TRUE(avi->Next(a) && ffv1->Next(b)) << n << ": " << ffv1->Error().text;
        EXPECT_EQ(b.number, n);
        EXPECT_TRUE(same(a, b)) << n;
    }
    EXPECT_FALSE(ffv1->Next(b));
    EXPECT_EQ(ffv1->Error().code, MediaError::Code::kEnd);
    // Back and forth by number.
    for (int n : {9, 3, 3, 12, 1}) {
        ASSERT_TRUE(avi->Get(n, a) && ffv1->Get(n, b)) << n << ": " << ffv1->Error().text;
        EXPECT_EQ(b.number, n);
        EXPECT_TRUE(same(a, b)) << n;
    }
    EXPECT_FALSE(ffv1->Get(kPictures + 1, b));
}

// The luma plane of a picture, row after row without stride.
std::vector<uint8_t> LumaOf(const MediaPicture& p)
{
    std::vector<uint8_t> plane;
    for (int y = 0; y < p.height; ++y)
        plane.insert(plane.end(), p.planes[0] + y * p.stride[0], p.planes[0] + y * p.stride[0] + p.width);
    return plane;
}

// The luma of every picture in stream order.
std::vector<std::vector<uint8_t>> WalkLuma(IPictureSource& source)
{
    std::vector<std::vector<uint8_t>> luma;
    MediaPicture p;
    while (source.Next(p)) luma.push_back(LumaOf(p));
    return luma;
}

// The luma of every picture as ffmpeg decodes the file: the measure for
// the walk and for every jump.
std::vector<std::vector<uint8_t>> FfmpegLuma(const std::string& file, int width, int height)
{
    const avitest::Bytes raw = avitest::FfmpegDecode(file);
    const size_t luma = static_cast<size_t>(width) * height, picture = luma * 3 / 2;
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t at = 0; at + picture <= raw.size(); at += picture)
        pictures.emplace_back(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + luma));
    return pictures;
}

struct SeekKind {
    const char* name;
    const char* options;
};

// Random access in compressed streams with key pictures every 5 and
// reordered pictures: every picture got by number is the one ffmpeg decodes
// under that number, as is the walk in stream order, jumping back and forth,
// and the walk goes on after it.
class SeekEveryKind : public BurntInput, public ::testing::WithParamInterface<SeekKind> {};

TEST_P(SeekEveryKind, GetGivesThePictureFfmpegDecodes)
{
    const SeekKind& kind = GetParam();
    const std::string file = Convert(std::string("seek.") + kind.name, kind.options);
    MediaError error;
    const std::unique_ptr<IPictureSource> walk = OpenPictureSource(file, error);
    const std::unique_ptr<IPictureSource> jump = OpenPictureSource(file, error);
    ASSERT_TRUE(walk && jump) << error.text;
    const std::vector<std::vector<uint8_t>> luma = FfmpegLuma(file, 320, 240);
    ASSERT_EQ(luma.size(), static_cast<size_t>(kPictures));
    EXPECT_TRUE(WalkLuma(*walk) == luma);
    const auto same = [&](const MediaPicture& got, int n) { return LumaOf(got) == luma[static_cast<size_t>(n - 1)]; };
    MediaPicture p;
    for (int n : {12, 7, 6, 3, 11, 1, 1, 5, 4, 9}) {
        ASSERT_TRUE(jump->Get(n, p)) << n << ": " << jump->Error().text;
        EXPECT_EQ(p.number, n);
        EXPECT_TRUE(same(p, n)) << n;
    }
    // Known once the file has been indexed, also where the container keeps no count.
    EXPECT_EQ(jump->Count(), kPictures);
    // The walk goes on after the picture got, from the cache or the decoder.
    for (int n = 10; n <= kPictures; ++n) {
        ASSERT_TRUE(jump->Next(p)) << n;
        EXPECT_EQ(p.number, n);
        EXPECT_TRUE(same(p, n)) << n;
    }
    EXPECT_FALSE(jump->Next(p));
    EXPECT_EQ(jump->Error().code, MediaError::Code::kEnd);
    EXPECT_FALSE(jump->Get(kPictures + 1, p));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SeekEveryKind,
    ::testing::Values(SeekKind{"mp4", "-c:v libx264 -g 5 -bf 2 -pix_fmt yuv420p"},
                      SeekKind{"mkv", "-c:v libx264 -g 5 -bf 2 -pix_fmt yuv420p"},
                      SeekKind{"ts", "-c:v libx264 -g 5 -bf 2 -pix_fmt yuv420p"},
                      SeekKind{"mov", "-c:v mpeg4 -g 5 -bf 1"},
                      SeekKind{"y4m", "-pix_fmt yuv420p"}),
    [](const ::testing::TestParamInfo<SeekKind>& info) { return std::string(info.param.name); });

// A long way from a key picture, the pictures nothing refers to are left
// out on the way (after a seek or decoding on), and a container without an
// index of its own is sought by place: every jump still lands on the
// picture ffmpeg decodes under that number.
class FarJump : public ::testing::TestWithParam<std::string> {};

TEST_P(FarJump, LandsOnThePictureFfmpegDecodes)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kLong = 60;
    const std::string dir = avitest::TempDir();
    const std::string file = dir + "/long." + GetParam();
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc=size=96x64:rate=25 -frames:v " +
                             std::to_string(kLong) + " -c:v libx264 -g " + std::to_string(kLong) +
                             " -bf 3 -b-pyramid normal -pix_fmt yuv420p " + avitest::Quote(file)),
              0);
    MediaError error;
    const std::unique_ptr<IPictureSource> walk = OpenPictureSource(file, error);
    const std::unique_ptr<IPictureSource> jump = OpenPictureSource(file, error);
    ASSERT_TRUE(walk && jump) << error.text;
    const std::vector<std::vector<uint8_t>> luma = FfmpegLuma(file, 96, 64);
    ASSERT_EQ(luma.size(), static_cast<size_t>(kLong));
    EXPECT_TRUE(WalkLuma(*walk) == luma);
    for (size_t n = 1; n < luma.size(); ++n) ASSERT_NE(luma[n], luma[n - 1]) << "pictures alike: " << n;
    MediaPicture p;
    // Seek far, back, decode on far, from the cache, the ends.
    for (int n : {50, 20, 58, 3, 40, 39, 26, kLong, 1, 45}) {
        ASSERT_TRUE(jump->Get(n, p)) << n << ": " << jump->Error().text;
        EXPECT_EQ(p.number, n);
        EXPECT_TRUE(LumaOf(p) == luma[static_cast<size_t>(n - 1)]) << n;
    }
    for (int n = 46; n <= kLong; ++n) {
        ASSERT_TRUE(jump->Next(p)) << n;
        EXPECT_EQ(p.number, n);
        EXPECT_TRUE(LumaOf(p) == luma[static_cast<size_t>(n - 1)]) << n;
    }
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Containers, FarJump, ::testing::Values("mp4", "mkv", "ts"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A picture got by number owns its planes: they stay as they were after
// the cache let the picture go for later ones (4K: it holds 4) and after the
// source closed; one without owner would show a later picture or none.
TEST(FfmpegSource, PictureGotByNumberOutlivesTheCacheAndTheSource)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kCount = 7;
    const std::string dir = avitest::TempDir();
    const std::string file = dir + "/uhd.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=3840x2160:rate=25 -frames:v " +
                             std::to_string(kCount) + " -c:v libx264 -preset ultrafast -pix_fmt yuv420p " +
                             avitest::Quote(file)),
              0);
    MediaError error;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(file, error);
    ASSERT_TRUE(source) << error.text;
    MediaPicture first, again, p;
    ASSERT_TRUE(source->Get(2, first)) << source->Error().text;
    ASSERT_TRUE(first.owner);
    const std::vector<uint8_t> luma = LumaOf(first);
    // From the cache: the same memory, owned again.
    ASSERT_TRUE(source->Get(2, again));
    EXPECT_EQ(again.planes[0], first.planes[0]);
    EXPECT_TRUE(again.owner);
    again = {};
    for (int n = 3; n <= kCount; ++n) {
        ASSERT_TRUE(source->Get(n, p)) << n << ": " << source->Error().text;
        EXPECT_TRUE(LumaOf(p) != luma) << n;
    }
    source.reset();
    p = {};
    EXPECT_TRUE(LumaOf(first) == luma);
    std::filesystem::remove_all(dir);
}

// info on inputs other than AVI: what FFmpeg sees, the count only where the
// container keeps one.
TEST_F(BurntInput, InfoDescribesOtherInputs)
{
    const std::string mov = Convert("info.mov", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le");
    const avitest::CommandResult info = avitest::RunCommand(Cli() + " info " + avitest::Quote(mov));
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.output, "file: " + mov +
                               "\ncontainer: mov,mp4,m4a,3gp,3g2,mj2\ncodec: prores\nsize: 320x240\n"
                               "pixel format: yuv422p10le\nframe rate: 25\npictures: 12\n");
    const std::string mkv = Convert("info.mkv", "-c:v ffv1");
    const avitest::CommandResult piped = avitest::RunCommand(Cli() + " info - <" + avitest::Quote(mkv));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.output, "file: -\ncontainer: matroska,webm\ncodec: ffv1\nsize: 320x240\n"
                            "pixel format: yuv420p\nframe rate: 25\npictures: unknown\n");
    // An AVI of another codec: read takes it, only burn refuses it.
    const std::string avi = Convert("info.avi", "-c:v libx264 -pix_fmt yuv420p");
    const avitest::CommandResult h264 = avitest::RunCommand(Cli() + " info " + avitest::Quote(avi));
    EXPECT_EQ(h264.exitCode, 0);
    EXPECT_EQ(h264.output, "file: " + avi +
                               "\ncontainer: avi\ncodec: h264\nsize: 320x240\npixel format: yuv420p\n"
                               "frame rate: 25\npictures: 12\nburn: refused: Data format 'H264' not supported!\n");
}

// One opener decides for every caller: what it chose by the name and the
// first bytes, and what the source that took the input says of itself.
TEST_F(BurntInput, OpenerSaysWhichReaderTookTheInput)
{
    const InputFormat raw{"", 320, 240, "yuv420p", ""};
    const struct {
        std::string name, file;
        int stream;
        const InputFormat* format;
        MediaReader chosen, took;
        std::string codec, pixelFormat;
    } cases[] = {
        {"IYUV AVI", s_burnt, -1, nullptr, MediaReader::kAvi, MediaReader::kAvi, "IYUV", "yuv420p"},
        {"a stream named", s_burnt, 0, nullptr, MediaReader::kFfmpeg, MediaReader::kFfmpeg, "rawvideo", "yuv420p"},
        {"H.264 AVI", Convert("opener.avi", "-c:v libx264 -pix_fmt yuv420p"), -1, nullptr, MediaReader::kAvi,
         MediaReader::kFfmpeg, "h264", "yuv420p"},
        {"Y4M", Convert("opener.y4m", "-pix_fmt yuv422p10le -strict -1"), -1, nullptr, MediaReader::kY4m,
         MediaReader::kY4m, "Y4M", "yuv422p10le"},
        {"raw", Convert("opener.yuv", "-f rawvideo"), -1, &raw, MediaReader::kRaw, MediaReader::kRaw, "raw",
         "yuv420p"},
        {"FFV1", Convert("opener.mkv", "-c:v ffv1"), -1, nullptr, MediaReader::kFfmpeg, MediaReader::kFfmpeg, "ffv1",
         "yuv420p"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseReader(c.file, c.stream, c.format), c.chosen);
        MediaError error;
        const std::unique_ptr<IPictureSource> source = OpenPictureSource(c.file, error, c.stream, c.format);
        ASSERT_TRUE(source) << error.text;
        const SourceTraits traits = source->Traits();
        EXPECT_EQ(traits.reader, c.took);
        EXPECT_TRUE(traits.seekable);
        EXPECT_EQ(traits.codec, c.codec);
        EXPECT_EQ(traits.pixelFormat, c.pixelFormat);
    }
    // Standard input cannot go back; raw pictures there are FFmpeg's.
    EXPECT_EQ(ChooseReader("-", -1, &raw), MediaReader::kFfmpeg);
    const std::string yuv = s_dir + "/opener.yuv";
    const avitest::CommandResult piped =
        avitest::RunCommand(Cli() + " info - --size 320x240 --pix-fmt yuv420p <" + avitest::Quote(yuv));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.output, "file: -\ncontainer: rawvideo\ncodec: rawvideo\nsize: 320x240\n"
                            "pixel format: yuv420p\nframe rate: 25\npictures: unknown\n");
}

// Inputs that cannot be read: a clear message, exit 1, nothing else.
struct Refusal {
    std::string name;
    std::string make;     // shell command writing $OUT (the burnt AVI is $IN)
    std::string message;  // part of the line on stderr
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusedInput : public BurntInput, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedInput, SaysWhyAndExits1)
{
    const Refusal& refusal = GetParam();
    const std::string out = s_dir + "/" + refusal.name;
    ASSERT_EQ(avitest::Shell("IN=" + avitest::Quote(s_burnt) + " OUT=" + avitest::Quote(out) + "; " + refusal.make),
              0);
    const avitest::CommandResult result =
        avitest::RunCommand(Cli() + " read " + avitest::Quote(out) + " 2>&1 >/dev/null");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Error: " + out + refusal.message + "\n");
    const avitest::CommandResult info = avitest::RunCommand(Cli() + " info " + avitest::Quote(out));
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.output.find("refused: " + out + refusal.message), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RefusedInput,
    ::testing::Values(
        Refusal{"NoVideoStream", "ffmpeg -v error -nostdin -f lavfi -i sine -t 0.5 -f wav \"$OUT\"",
                " holds no video stream."},
        Refusal{"UnknownFormat", "for i in $(seq 200); do printf 'no video here '; done >\"$OUT\"",
                " is in no format FFmpeg knows, or its headers are damaged."},
        Refusal{"Mp4CutBeforeItsIndex",
                "ffmpeg -v error -nostdin -i \"$IN\" -c:v libx264 -f mp4 \"$OUT.mp4\" && "
                "head -c 4000 \"$OUT.mp4\" >\"$OUT\"",
                " is in no format FFmpeg knows, or its headers are damaged."},
        // A cover picture is no video stream.
        Refusal{"AudioWithCoverPicture",
                "ffmpeg -v error -nostdin -f lavfi -i sine=d=0.5 -i \"$IN\" -map 0 -map 1:v -frames:v 1 -c:a aac "
                "-c:v png -disposition:v attached_pic -f mp4 \"$OUT\"",
                " holds no video stream."},
        Refusal{"Y4mOfAHugeSize",
                "printf 'YUV4MPEG2 W30000 H30000 F25:1 Ip A1:1 C420jpeg\\nFRAME\\n' >\"$OUT\" && "
                "head -c 1000 /dev/zero >>\"$OUT\"",
                ": picture size 30000 x 30000 not supported: width and height must be 1 to 16384 pixels."}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(BurntInput, EmptyStandardInputIsRefused)
{
    const avitest::CommandResult result = avitest::RunCommand(Cli() + " read - </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Error: "), std::string::npos) << result.output;
}

// Damage inside a stream: the run goes on, the pictures the decoder failed
// on are counted, and no number read is another than the one burned.
TEST_F(BurntInput, TruncatedStreamGivesWhatItHolds)
{
    const std::string whole = Convert("whole.ts", "-c:v libx264 -f mpegts");
    const std::string cut = s_dir + "/cut.ts";
    ASSERT_EQ(avitest::Shell("head -c $(($(stat -c %s " + avitest::Quote(whole) + ") / 2)) " + avitest::Quote(whole) +
                            " >" + avitest::Quote(cut)),
              0);
    const avitest::CommandResult result = Read(cut, "--csv");
    EXPECT_EQ(result.exitCode, 3) << result.output;
    const std::vector<CsvRow> rows = ParseRows(result.output);
    EXPECT_GT(rows.size(), 0u);
    EXPECT_LT(rows.size(), static_cast<size_t>(kPictures));
    ExpectNumbersMatchTimes(rows);
}

// Every seventh byte of the seventh packet changed by ffmpeg's noise filter,
// in a stream x264 wrote with one thread, so the same bytes on every machine.
// The decoder must flag it whatever its scheduling: damage is counted, the
// first picture (decoded before the damage) reads, no wrong number, and the
// summary counts the rows it shows.
TEST_F(BurntInput, CorruptPacketsAreCountedDamaged)
{
    const std::string file =
        Convert("noise.ts", "-c:v libx264 -threads 1 -bsf:v 'noise=amount=if(eq(n\\,6)\\,7\\,0)' -f mpegts");
    const avitest::CommandResult csv = Read(file, "--csv");
    EXPECT_EQ(csv.exitCode, 3) << csv.output;
    const std::vector<CsvRow> rows = ParseRows(csv.output);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPictures)) << csv.output;
    EXPECT_EQ(rows[0].status, "read") << csv.output;
    EXPECT_EQ(rows[0].number, "1") << csv.output;
    ExpectNumbersMatchTimes(rows);
    const auto damaged = std::count_if(rows.begin(), rows.end(), [](const CsvRow& r) { return r.status == "damaged"; });
    EXPECT_GT(damaged, 0) << csv.output;
    for (const CsvRow& row : rows) {
        if (row.status == "damaged") {
            EXPECT_EQ(row.number, "") << row.picture;
        }
    }

    const avitest::CommandResult json = Read(file, "--json");
    EXPECT_EQ(json.exitCode, 3) << json.output;
    EXPECT_NE(json.output.find("\"damaged\": " + std::to_string(damaged) + ","), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("{\"picture\": " + std::to_string(kPictures) + ","), std::string::npos) << json.output;
    // One decoding thread gives the same rows.
    const avitest::CommandResult single = avitest::RunCommand("taskset -c 0 " + Cli() + " read " +
                                                              avitest::Quote(file) + " --csv 2>/dev/null");
    EXPECT_EQ(single.output, csv.output);
}


// Bytes flipped inside a coded stream, as a chain that damages packets does:
// the decoder's threads must not change which pictures count as damaged, and
// a picture that only refers to a damaged one reads no number either. x264
// codes on one thread, so the bytes flipped are the same on every machine.
class FlippedStream : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite()
    {
        if (!avitest::HaveFfmpeg()) return;
        s_dir = avitest::TempDir();
        const std::string source = avitest::FfmpegAvi(s_dir + "/source.avi", 720, 576, 100);
        const std::string burnt = s_dir + "/burnt.avi";
        if (avitest::Shell(avitest::Quote(VANTREL_CLI) + " burn " + avitest::Quote(source) + " -o " +
                           avitest::Quote(burnt) + " 2>/dev/null") != 0)
            return;
        for (const char* container : {"mkv", "mp4", "ts"}) {
            const std::string coded = s_dir + "/coded." + container;
            if (avitest::Shell("ffmpeg -v error -nostdin -y -i " + avitest::Quote(burnt) +
                               " -c:v libx264 -threads 1 -crf 18 -g 25 -bf 3 " + avitest::Quote(coded)) != 0)
                return;
        }
        s_ready = true;
    }
    static std::string s_dir;
    static bool s_ready;
};
std::string FlippedStream::s_dir;
bool FlippedStream::s_ready = false;

TEST_P(FlippedStream, SameRowsEveryRunAndNoWrongNumber)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(s_ready) << "the coded files could not be made";
    const std::string container = GetParam();
    const std::string coded = s_dir + "/coded." + container;
    const std::string cli = avitest::Quote(VANTREL_CLI);
    // 30 bytes flipped at places past the headers.
    for (const int percent : {35, 50, 65}) {
        avitest::Bytes bytes = avitest::ReadFile(coded);
        const size_t at = bytes.size() * percent / 100;
        for (size_t i = at; i < at + 30 && i < bytes.size(); ++i) bytes[i] ^= 0xff;
        const std::string flipped = avitest::WriteFile(s_dir + "/flipped." + container, bytes);
        // One decoding thread is the measure: a single core.
        const avitest::CommandResult single =
            avitest::RunCommand("taskset -c 0 " + cli + " read " + avitest::Quote(flipped) + " --csv 2>/dev/null");
        ASSERT_EQ(single.exitCode, 3) << percent << "%\n" << single.output;
        ExpectNumbersMatchTimes(ParseRows(single.output));
        EXPECT_NE(single.output.find(",damaged,"), std::string::npos) << percent << "%\n" << single.output;
        for (int run = 0; run < 5; ++run) {
            const avitest::CommandResult threaded =
                avitest::RunCommand(cli + " read " + avitest::Quote(flipped) + " --csv 2>/dev/null");
            ASSERT_EQ(threaded.output, single.output) << percent << "%, run " << run;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, FlippedStream, ::testing::Values("mkv", "mp4", "ts"));

// Jumps to pictures by number (the desktop's steps, compare's reference) know
// the same damage as the walk, in whatever order they come.
TEST_P(FlippedStream, JumpsKnowTheDamageTheWalkKnows)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(s_ready) << "the coded files could not be made";
    const std::string container = GetParam();
    avitest::Bytes bytes = avitest::ReadFile(s_dir + "/coded." + container);
    const size_t at = bytes.size() / 2;
    for (size_t i = at; i < at + 30; ++i) bytes[i] ^= 0xff;
    const std::string flipped = avitest::WriteFile(s_dir + "/jumps." + container, bytes);
    MediaError error;
    const std::unique_ptr<IPictureSource> walk = OpenPictureSource(flipped, error);
    ASSERT_TRUE(walk) << error.text;
    std::vector<bool> damaged;
    MediaPicture p;
    while (walk->Next(p)) damaged.push_back(p.damaged);
    ASSERT_EQ(damaged.size(), 100u);
    ASSERT_NE(std::find(damaged.begin(), damaged.end(), true), damaged.end());
    const std::unique_ptr<IPictureSource> jump = OpenPictureSource(flipped, error);
    ASSERT_TRUE(jump) << error.text;
    for (const int64_t number : {60, 90, 30, 55, 100, 5}) {
        ASSERT_TRUE(jump->Get(number, p)) << number << ": " << jump->Error().text;
        EXPECT_EQ(p.damaged, damaged[static_cast<size_t>(number - 1)]) << "picture " << number;
    }
}


// An input cut short is never complete: the container declares more pictures
// or a longer time than come, or the AVI's structure runs past the file's end.
TEST_F(BurntInput, InputCutShortStopsEarlyWithTheReason)
{
    struct Case {
        const char* name;
        std::string file;
        std::string reason;  // in the summary's "stopped"
    };
    const auto cut = [](const std::string& whole, const std::string& name) {
        avitest::Bytes bytes = avitest::ReadFile(whole);
        bytes.resize(bytes.size() / 2);
        return avitest::WriteFile(s_dir + "/" + name, bytes);
    };
    const Case cases[] = {
        {"mkv cut in half", cut(Convert("whole.mkv", "-c:v libx264"), "cut.mkv"), "declares"},
        {"mp4 with its index first, cut in half",
         cut(Convert("whole.mp4", "-c:v libx264 -movflags +faststart"), "cut.mp4"),
         "of the " + std::to_string(kPictures) + " pictures its container declares came"},
        {"burnt AVI cut in half", cut(s_burnt, "cut.avi"), "its structure goes on past the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const avitest::CommandResult result = Read(c.file, "--json --quiet");
        EXPECT_EQ(result.exitCode, 3) << result.output;
        EXPECT_NE(result.output.find("\"complete\": false"), std::string::npos) << result.output;
        const size_t stopped = result.output.find("\"stopped\": ");
        ASSERT_NE(stopped, std::string::npos) << result.output;
        EXPECT_NE(result.output.find(c.reason, stopped), std::string::npos) << result.output;
    }
    const avitest::CommandResult info =
        avitest::RunCommand(Cli() + " info " + avitest::Quote(s_dir + "/cut.avi") + " 2>&1");
    EXPECT_EQ(info.exitCode, 1) << info.output;
    EXPECT_NE(info.output.find("refused: " + s_dir + "/cut.avi ends early"), std::string::npos) << info.output;
}

// Writers that cannot go back to fill in their headers (into a pipe) leave
// placeholder sizes and counts: no cut.
TEST_F(BurntInput, AviWrittenIntoAPipeIsComplete)
{
    const std::string file = s_dir + "/piped.avi";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -i " + avitest::Quote(s_burnt) +
                             " -c:v rawvideo -pix_fmt yuv420p -vtag I420 -f avi - >" + avitest::Quote(file)),
              0);
    const avitest::CommandResult result = Read(file, "--quiet");
    EXPECT_EQ(result.exitCode, 0) << result.output;
}


TEST_F(BurntInput, Mp4WithItsIndexLastCannotComeThroughAPipe)
{
    // Larger than what FFmpeg keeps of a pipe to look back into.
    const std::string file = Convert("index-last.mp4", "-c:v libx264 -qp 0");
    const avitest::CommandResult result =
        avitest::RunCommand("cat " + avitest::Quote(file) + " | " + Cli() + " read - 2>&1 >/dev/null");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Error: - is an MP4 whose index comes after its pictures, which cannot be read from a "
                             "pipe: give the file itself, or write it with -movflags +faststart.\n");
}

// A file of several video streams: the one read is named, and --stream
// reads another.
TEST_F(BurntInput, StreamChosenIsNamedAndAnotherCanBeRead)
{
    const std::string file = s_dir + "/two.mkv";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=176x144:rate=25:d=" +
                             std::to_string(kPictures / 25.0) + " -i " + avitest::Quote(s_burnt) +
                             " -map 0:v -map 1:v -c:v libx264 " + avitest::Quote(file)),
              0);
    const avitest::CommandResult info = avitest::RunCommand(Cli() + " info " + avitest::Quote(file) + " --stream 1");
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find("stream: 1 (of 2 video streams)\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("size: 320x240\n"), std::string::npos) << info.output;
    const avitest::CommandResult read = Read(file, "--quiet --stream 1");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("stream:        1 (of 2 video streams)\n"), std::string::npos) << read.output;
    const avitest::CommandResult compare = avitest::RunCommand(Cli() + " compare " + avitest::Quote(s_burnt) + " " +
                                                               avitest::Quote(file) + " --quiet --stream 1 2>/dev/null");
    EXPECT_EQ(compare.exitCode, 0) << compare.output;
    EXPECT_NE(compare.output.find("1 (of 2 video streams)\n"), std::string::npos) << compare.output;
    // The strip-less pattern of stream 0 reads nothing.
    EXPECT_EQ(Read(file, "--quiet --stream 0").exitCode, 3);
    const avitest::CommandResult none = avitest::RunCommand(Cli() + " read " + avitest::Quote(file) + " --stream 2 2>&1");
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.output.find(file + " holds no video stream 2."), std::string::npos) << none.output;
}

// Whether libavdevice is in this process.
bool DevicesLoaded()
{
    void* handle = ::dlopen(kDevicesLibrary, RTLD_NOW | RTLD_NOLOAD);
    if (handle) ::dlclose(handle);
    return handle != nullptr;
}

// libavdevice comes in with the first input that names a device, not with
// files, nor with a demuxer named; the device's pictures are lavfi's own.
TEST(Devices, LoadedOnlyForAnInputThatNamesOne)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (DevicesLoaded()) GTEST_SKIP() << "an earlier test in this process named a device";
    const std::string dir = avitest::TempDir();
    const std::string file = dir + "/in.ts";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 "
                             "-c:v mpeg2video " + avitest::Quote(file)),
              0);
    MediaError error;
    InputFormat demuxer;
    demuxer.format = "mpegts";
    const InputFormat* const formats[] = {nullptr, &demuxer};
    for (const InputFormat* format : formats) {
        MediaPicture p;
        std::unique_ptr<IPictureSource> source = OpenPictureSource(file, error, -1, format);
        ASSERT_TRUE(source) << error.text;
        EXPECT_TRUE(source->Next(p)) << source->Error().text;
        EXPECT_FALSE(DevicesLoaded()) << (format ? format->format : "no format named");
    }

    // A still picture: a live input leaves out what the opening looked at.
    const std::string graph = "color=c=0x3080C0:size=64x48:rate=25,format=yuv420p";
    ASSERT_EQ(avitest::Shell("ffmpeg -v error -nostdin -y -f lavfi -i " + graph + " -frames:v 1 -f rawvideo " +
                             avitest::Quote(dir + "/still.yuv")),
              0);
    const avitest::Bytes still = avitest::ReadFile(dir + "/still.yuv");
    ASSERT_EQ(still.size(), 64 * 48 * 3 / 2u);
    InputFormat device;
    device.format = "lavfi";
    std::unique_ptr<IPictureSource> source = OpenPictureSource(graph, error, -1, &device);
    ASSERT_TRUE(source) << error.text;
    EXPECT_TRUE(DevicesLoaded());
    MediaPicture p;
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(source->Next(p)) << n << ": " << source->Error().text;
        EXPECT_TRUE(SamePlanes(p, still)) << n;
    }
    std::filesystem::remove_all(dir);
}

// A libavdevice that is missing, or a library without its entry, is said as
// such; nothing is registered and nothing crashes.
TEST(Devices, LibraryThatCannotServeIsRefusedWithTheReason)
{
    const struct {
        const char* library;
        const char* reason;
    } cases[] = {
        {"libvantrel-no-such-avdevice.so.0", "libvantrel-no-such-avdevice.so.0"},
        {"libc.so.6", "avdevice_register_all"},
    };
    for (const auto& c : cases) {
        MediaError error;
        EXPECT_FALSE(RegisterDevices(c.library, error)) << c.library;
        EXPECT_EQ(error.code, MediaError::Code::kUnsupported) << c.library;
        EXPECT_EQ(error.text.rfind("capture devices need libavdevice: ", 0), 0u) << error.text;
        EXPECT_NE(error.text.find(c.reason), std::string::npos) << error.text;
    }
}

}  // namespace
