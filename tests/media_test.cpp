// Picture sources: every input gives its pictures in stream order as 8-bit
// planes with times, and says why it stopped.
#include <gtest/gtest.h>

#include <cstring>

#include "avi_builder.h"
#include "media/picture_source.h"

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
    bytes.resize(bytes.size() - 100);  // the last picture loses its end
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
