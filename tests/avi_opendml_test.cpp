// An OpenDML file of more than 1 GiB written by ffmpeg: its pictures run on
// through the "AVIX" RIFF. About 1.3 GB written and decoded, in memory where
// it can be, so that every run of the suite takes it.
#include <gtest/gtest.h>

#include <fstream>

#include "avi/riff.h"
#include "avi_fixture.h"
#include "command.h"
#include "ffmpeg.h"

using namespace avitest;

namespace {

// In memory when the machine has /dev/shm: the file is written and read once.
class AviOpenDmlTest : public AviTest {
protected:
    void SetUp() override
    {
        AviTest::SetUp();
        if (std::filesystem::is_directory("/dev/shm")) {
            std::filesystem::remove_all(m_dir);
            m_dir = TempDir("/dev/shm");
        }
    }
};

Bytes Slice(const std::string& path, uint64_t offset, size_t count)
{
    Bytes bytes(count);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    if (!in) bytes.clear();
    return bytes;
}

}  // namespace

TEST_F(AviOpenDmlTest, PicturesOfEveryRiffMatchFfmpegsDecode)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    constexpr int kPictures = 400;
    const std::string path = m_dir + "/opendml.avi", yuvPath = m_dir + "/opendml.yuv";
    FfmpegAvi(path, 1920, 1080, kPictures, true);
    const std::string decode = "ffmpeg -nostdin -v error -y -i " + Quote(path) +
                               " -map 0:v:0 -f rawvideo -pix_fmt yuv420p " + Quote(yuvPath);
    ASSERT_EQ(Shell(decode), 0);
    const uint64_t frame = 1920ull * 1080 * 3 / 2;
    ASSERT_EQ(std::filesystem::file_size(yuvPath), frame * kPictures);

    CAVI avi;
    ASSERT_EQ(avi.LoadPicture(path), 1);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(avi.m_nLastPicture, kPictures);
    EXPECT_GE(avi.m_nRiffCount, 2);
    EXPECT_TRUE(avi.m_bAudio);

    // The first pictures, the last of the first RIFF, the first of the next, the last one.
    const Bytes head = Slice(path, 0, 8);
    const uint64_t firstRiffEnd = 8 + ReadLE32(&head[4]);
    const auto records = Records(avi);
    int firstInAvix = 0;
    while (firstInAvix < kPictures && records[firstInAvix]->m_nFilePos < firstRiffEnd) ++firstInAvix;
    ASSERT_LT(firstInAvix, kPictures);
    for (int number : {1, 2, firstInAvix, firstInAvix + 1, firstInAvix + 2, kPictures}) {
        SCOPED_TRACE(number);
        ASSERT_EQ(avi.GotoPicture(number), 1);
        EXPECT_TRUE(PlanesHold(avi, Slice(yuvPath, (number - 1) * frame, frame)));
    }

    const CommandResult info = RunCommand(std::string(VANTREL_CLI) + " info " + Quote(path));
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.output.find(Format("\npictures: %d\n", kPictures)), std::string::npos) << info.output;
    EXPECT_NE(info.output.find(Format("\nlayout: OpenDML (%d RIFFs)\n", avi.m_nRiffCount)), std::string::npos)
        << info.output;
}

// ffmpeg gives each stream of an OpenDML file its own index chunk (ix00,
// ix01, ix02 ...): with two audio tracks every picture must still be found,
// burned and read back.
TEST_F(AviOpenDmlTest, TwoAudioTracksKeepEveryPicture)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string path = m_dir + "/two audio.avi", burnt = m_dir + "/burnt.avi";
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine "
                    "-f lavfi -i sine -map 0:v -map 1:a -map 2:a -t 14.4 -c:v rawvideo -pix_fmt yuv420p "
                    "-c:a pcm_s16le " + Quote(path)),
              0);
    CAVI avi;
    ASSERT_EQ(avi.OpenGraphicFile(path), 1);
    EXPECT_FALSE(avi.m_walkError);
    EXPECT_EQ(avi.m_nLastPicture, 360);
    EXPECT_GE(avi.m_nRiffCount, 2);

    const std::string cli = std::string(VANTREL_CLI);
    ASSERT_EQ(RunCommand(cli + " burn " + Quote(path) + " -o " + Quote(burnt) + " 2>/dev/null").exitCode, 0);
    std::filesystem::remove(path);
    const CommandResult read = RunCommand(cli + " read --quiet " + Quote(burnt) + " 2>/dev/null");
    EXPECT_EQ(read.exitCode, 0) << read.output;
    EXPECT_NE(read.output.find("pictures:      360\nread:          360\n"), std::string::npos) << read.output;
    EXPECT_NE(read.output.find("last flag:     seen\n"), std::string::npos) << read.output;
}
