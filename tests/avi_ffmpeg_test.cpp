// Files written by ffmpeg, read back and compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <numeric>

#include "avi_fixture.h"
#include "command.h"
#include "ffmpeg.h"

using namespace avitest;

namespace {

// For one parameter set, ffmpeg writes an AVI and decodes it to raw yuv420p, which serves as the
// reference. CAVI then loads the same AVI, its header fields are checked against the parameters,
// and its pictures are compared with slices of the reference. Last, the command line program has
// to report the same count.
struct FfmpegCase {
    const char* name;
    int width, height, pictures;
    bool audio;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << c.name; }

class AviFfmpegTest : public AviTest, public ::testing::WithParamInterface<FfmpegCase> {};

}  // namespace

TEST_P(AviFfmpegTest, EveryPictureMatchesFfmpegsDecode)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const FfmpegCase& c = GetParam();
    const std::string path = m_dir + "/ffmpeg.avi";
    FfmpegAvi(path, c.width, c.height, c.pictures, c.audio);
    const Bytes yuv = FfmpegDecode(path);
    // Three bytes for two pixels: 50 x 30 gives 2250 bytes, with chroma planes 25 samples wide.
    const size_t frame = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(yuv.size(), frame * static_cast<size_t>(c.pictures));

    CAVI avi;
    ASSERT_EQ(avi.LoadPicture(path), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(avi.m_nWidth, c.width);
    EXPECT_EQ(avi.m_nHeight, c.height);
    EXPECT_EQ(avi.m_nLastPicture, c.pictures);
    EXPECT_EQ(avi.m_bAudio, c.audio);
    std::vector<int> all(static_cast<size_t>(c.pictures));
    // Picture numbers start at 1, so 12 pictures give 1 to 12.
    std::iota(all.begin(), all.end(), 1);
    EXPECT_TRUE(PicturesMatch(avi, yuv, all));

    const CommandResult info = RunCommand(std::string(VANTREL_CLI) + " info " + Quote(path));
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find(Format("\npictures: %d\n", c.pictures)), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("\nlayout: AVI 1.0\n"), std::string::npos) << info.output;
}

INSTANTIATE_TEST_SUITE_P(Files, AviFfmpegTest,
                         ::testing::Values(FfmpegCase{"video", 64, 48, 12, false}, FfmpegCase{"audio", 64, 48, 9, true},
                                           FfmpegCase{"odd_chroma_width", 50, 30, 5, true},
                                           FfmpegCase{"cif", 352, 288, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });
