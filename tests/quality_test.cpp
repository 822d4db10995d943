// CQualityMeter against ffmpeg's psnr and ssim filters run on the same pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "avi_builder.h"
#include "ffmpeg.h"
#include "quality/quality_meter.h"

namespace {

// Planar 8-bit picture; chroma subsampled by 2^shiftX, 2^shiftY.
struct Planes {
    int width, height, chromaWidth, chromaHeight;
    std::vector<uint8_t> data[3];

    // Chroma sizes round up: negating before and after the shift turns its rounding down into
    // rounding up, so a width of 67 with shiftX 1 gives -67 >> 1 = -34, hence 34 samples.
    Planes(int w, int h, int shiftX, int shiftY)
        : width(w), height(h), chromaWidth(-((-w) >> shiftX)), chromaHeight(-((-h) >> shiftY))
    {
        for (int p = 0; p < 3; ++p) data[p].resize(static_cast<size_t>(Width(p)) * Height(p));
    }
    // Plane 0 is luma; planes 1 and 2 share the chroma size.
    int Width(int p) const { return p ? chromaWidth : width; }
    int Height(int p) const { return p ? chromaHeight : height; }
    // A smooth pattern, with noise of up to +-noise added from seed.
    static Planes Pattern(int w, int h, int shiftX, int shiftY, int noise, unsigned seed)
    {
        Planes out(w, h, shiftX, shiftY);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < out.Height(p); ++y)
                for (int x = 0; x < out.Width(p); ++x) {
                    // The seed steps on every sample, and its unsigned overflow wraps by
                    // definition, so a seed gives the same noise on every run.
                    seed = seed * 1103515245u + 12345u;
                    // The base stays within 38 to 218. It depends on the sample position and not
                    // on the picture size, so a picture of another size shows more or less of the
                    // pattern, not a scaled copy.
                    const int base = 128 + static_cast<int>(90 * std::sin(0.05 * (x + 2 * y) + p) *
                                                            std::cos(0.03 * (x - y)));
                    // For noise 6 the remainder of 13 is 0 to 12, and taking off 6 gives -6 to 6.
                    // The cast to int must come before the subtraction, which would otherwise wrap
                    // as unsigned. With noise 0 the seed has no effect, so pictures of one shape
                    // are identical.
                    const int shake = noise ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
                    out.data[p][static_cast<size_t>(y) * out.Width(p) + x] =
                        static_cast<uint8_t>(std::clamp(base + shake, 0, 255));
                }
        return out;
    }
    // The result only borrows the planes: it sets no owner, so this object must outlive every use
    // of the pointers. Rows are packed without padding, hence a stride equal to the plane width.
    MediaPicture Picture() const
    {
        MediaPicture picture;
        for (int p = 0; p < 3; ++p) {
            picture.planes[p] = data[p].data();
            picture.stride[p] = static_cast<size_t>(Width(p));
        }
        picture.width = width;
        picture.height = height;
        picture.chromaWidth = chromaWidth;
        picture.chromaHeight = chromaHeight;
        return picture;
    }
    // Each call adds one headerless frame, Y then U then V. ffmpeg cuts the file into frames by
    // size and pixel format alone, so the path must start out absent or empty.
    void Append(const std::string& path) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        for (int p = 0; p < 3; ++p) out.write(reinterpret_cast<const char*>(data[p].data()), data[p].size());
    }
    // Tells the format from the chroma sizes, which is enough for the shift pairs 0,0 and 1,0 and
    // 1,1 used here.
    const char* Format() const
    {
        if (chromaWidth == width) return "yuv444p";
        return chromaHeight == height ? "yuv422p" : "yuv420p";
    }
};

// Values of "key:value" fields of each line of an ffmpeg stats file.
double Field(const std::string& line, const std::string& key)
{
    // The leading space keeps a short key such as "Y" from matching the end of a longer one. The
    // number starts after the space, the key and the colon, hence size + 2; strtod also reads
    // "inf".
    const size_t at = line.find(" " + key + ":");
    EXPECT_NE(at, std::string::npos) << key << " in " << line;
    return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + key.size() + 2, nullptr);
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    // The space put in front lets Field find the first key of a line too. A file that cannot be
    // opened gives no lines, which the caller's size checks catch.
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(" " + line);
    return lines;
}

struct Case {
    const char* name;
    int width, height, shiftX, shiftY;       // reference
    int testWidth, testHeight, testShiftX, testShiftY;
    int noise;
};

class QualityMatchesFfmpeg : public testing::TestWithParam<Case> {};

TEST_P(QualityMatchesFfmpeg, OnEveryPair)
{
    if (!avitest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Case& c = GetParam();
    const std::string dir = avitest::TempDir();
    const std::string refPath = dir + "/ref.yuv", testPath = dir + "/test.yuv";
    CQualityMeter meter;
    std::vector<Quality> ours;
    const int pairs = 3;
    for (int i = 0; i < pairs; ++i) {
        const Planes ref = Planes::Pattern(c.width, c.height, c.shiftX, c.shiftY, 0, 7 + i);
        const Planes test = Planes::Pattern(c.testWidth, c.testHeight, c.testShiftX, c.testShiftY, c.noise * i, 11 + i);
        ref.Append(refPath);
        test.Append(testPath);
        // The pair's index goes in as its tag and must come back in order: each result taken has
        // to carry the number of results already stored.
        ASSERT_TRUE(meter.Measure(ref.Picture(), test.Picture(), i)) << meter.m_strError;
        Quality q;
        int64_t tag;
        while (meter.Take(q, tag)) {
            EXPECT_EQ(tag, static_cast<int64_t>(ours.size()));
            ours.push_back(q);
        }
    }
    // Results may lag behind their pairs, so the count is complete only after the flush and a
    // second round of Take.
    ASSERT_TRUE(meter.Flush()) << meter.m_strError;
    Quality q;
    int64_t tag;
    while (meter.Take(q, tag)) {
        EXPECT_EQ(tag, static_cast<int64_t>(ours.size()));
        ours.push_back(q);
    }
    ASSERT_EQ(ours.size(), static_cast<size_t>(pairs));
    // A different chroma subsampling counts as scaling even at equal size, as in
    // Test422ToReference420.
    EXPECT_EQ(meter.Scaled(), c.testWidth != c.width || c.testHeight != c.height || c.testShiftX != c.shiftX ||
                                  c.testShiftY != c.shiftY);

    // Only the sizes and formats of these two are used, to describe the raw files to ffmpeg.
    const Planes refShape(c.width, c.height, c.shiftX, c.shiftY), testShape(c.testWidth, c.testHeight, c.testShiftX,
                                                                              c.testShiftY);
    const auto input = [](const Planes& p, const std::string& path) {
        return "-f rawvideo -pix_fmt " + std::string(p.Format()) + " -s " + std::to_string(p.width) + "x" +
               std::to_string(p.height) + " -i '" + path + "' ";
    };
    const std::string scale = "scale=" + std::to_string(c.width) + ":" + std::to_string(c.height) +
                              ":flags=bicubic,format=" + refShape.Format();
    // Input 0 is the test file, brought to the reference's size and format; input 1 is the
    // reference. A filter output can be consumed only once, so split feeds psnr and ssim
    // separately.
    const std::string cmd = "ffmpeg -v error -nostdin " + input(testShape, testPath) + input(refShape, refPath) +
                            "-lavfi \"[0]" + scale + ",split[a][b];[a][1]psnr=stats_file='" + dir +
                            "/psnr.log'[p];[b][1]ssim=stats_file='" + dir + "/ssim.log'[s]\" -map '[p]' -f null - " +
                            "-map '[s]' -f null -";
    ASSERT_EQ(avitest::Shell(cmd), 0) << cmd;
    const std::vector<std::string> psnr = Lines(dir + "/psnr.log"), ssim = Lines(dir + "/ssim.log");
    ASSERT_EQ(psnr.size(), ours.size());
    ASSERT_EQ(ssim.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // Both key lists follow the index order of the meter's arrays: the three planes, then the
        // value over all of them.
        const char* psnrKeys[] = {"psnr_y", "psnr_u", "psnr_v", "psnr_avg"};
        const char* ssimKeys[] = {"Y", "U", "V", "All"};
        for (int k = 0; k < 4; ++k) {
            const double theirs = Field(psnr[i], psnrKeys[k]);
            // Identical planes have infinite PSNR, and infinity minus infinity is not a number, so
            // these are matched by kind and not by tolerance.
            if (std::isinf(theirs))
                EXPECT_TRUE(std::isinf(ours[i].psnr[k])) << psnrKeys[k] << " of pair " << i;
            else
                EXPECT_NEAR(ours[i].psnr[k], theirs, 0.01) << psnrKeys[k] << " of pair " << i;
            EXPECT_NEAR(ours[i].ssim[k], Field(ssim[i], ssimKeys[k]), 0.0005) << ssimKeys[k] << " of pair " << i;
        }
        // ffmpeg writes this value with two decimals, so rounding alone can take up 0.005 of the
        // tolerance.
        EXPECT_NEAR(ours[i].mseAvg, Field(psnr[i], "mse_avg"), 0.01) << "pair " << i;
    }
    // Pair 0 is the pattern without noise: identical when nothing was scaled.
    if (!meter.Scaled()) {
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(std::isinf(ours[0].psnr[k]));
        EXPECT_EQ(ours[0].ssim[3], 1.0);
    }
    std::filesystem::remove_all(dir);
}

// OddSize420 has 34 x 21 chroma for 67 x 41 luma, which covers the rounding up. TestScaledDown
// also changes the aspect ratio, from 2:1 to 16:9.
const Case kCases[] = {
    {"SameSize420", 160, 96, 1, 1, 160, 96, 1, 1, 6},
    {"OddSize420", 67, 41, 1, 1, 67, 41, 1, 1, 3},
    {"SameSize444", 64, 48, 0, 0, 64, 48, 0, 0, 20},
    {"Test422ToReference420", 96, 64, 1, 1, 96, 64, 1, 0, 4},
    {"TestScaledUp", 192, 108, 1, 1, 128, 72, 1, 1, 4},
    {"TestScaledDown", 128, 72, 1, 1, 200, 100, 1, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Pairs, QualityMatchesFfmpeg, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(QualityMeter, RefusesAReferenceWithoutColour)
{
    const Planes ref = Planes::Pattern(32, 32, 1, 1, 0, 1);
    MediaPicture gray = ref.Picture();
    // Sizes and strides stay set; the null pointers alone mark the colour as missing.
    gray.planes[1] = gray.planes[2] = nullptr;
    CQualityMeter meter;
    EXPECT_FALSE(meter.Measure(gray, ref.Picture(), 0));
    EXPECT_FALSE(meter.m_strError.empty());
}

// A reference with an owner goes into the filters as it is: the numbers of
// a copy (pictures of odd sizes), its planes kept alive while the filters
// hold them after the caller let go, and the owner released once the meter
// is gone.
TEST(QualityMeter, OwnedReferenceIsWrappedAndReleased)
{
    constexpr int kPairs = 5;
    // Indexed by own: 0 holds the results without an owner, 1 those with one.
    std::vector<Quality> measured[2];
    // Watches the last owned reference without keeping it alive. It stays empty, and so counts as
    // expired, during the round without owners.
    std::weak_ptr<const void> last;
    for (const bool own : {false, true}) {
        std::vector<Quality>& results = measured[own];
        results.resize(kPairs);
        {
            // The meter lives in this inner block so that it is destroyed before the final check
            // on the owner.
            CQualityMeter meter;
            for (int i = 0; i < kPairs; ++i) {
                const Planes test = Planes::Pattern(75, 41, 1, 1, 6, 100u + i);
                // Declared inside the loop, so the test's own share ends with each turn;
                // afterwards only a share held by the meter can keep the planes alive.
                auto ref = std::make_shared<Planes>(Planes::Pattern(75, 41, 1, 1, 0, 1u + i));
                MediaPicture reference = ref->Picture();
                if (own) {
                    reference.owner = ref;
                    last = ref;
                }
                ASSERT_TRUE(meter.Measure(reference, test.Picture(), i)) << meter.m_strError;
            }
            // The filters keep the last reference frame for a test picture
            // that may follow, and with it a share of its owner.
            EXPECT_EQ(last.expired(), !own);
            ASSERT_TRUE(meter.Flush()) << meter.m_strError;
            Quality quality;
            int64_t tag = 0;
            int taken = 0;
            while (meter.Take(quality, tag)) {
                ASSERT_LT(tag, kPairs);
                // Results are filed by tag, so this test does not depend on the order they arrive
                // in.
                results[static_cast<size_t>(tag)] = quality;
                // The slots exist beforehand, so a missing result would just leave a default
                // entry; the count reveals it.
                ++taken;
            }
            EXPECT_EQ(taken, kPairs);
        }
    }
    EXPECT_TRUE(last.expired());
    for (int i = 0; i < kPairs; ++i)
        for (int c = 0; c < 4; ++c) {
            // Equal to within a few units in the last place, far stricter than the tolerances
            // against ffmpeg, since both rounds measure the same pictures.
            EXPECT_DOUBLE_EQ(measured[1][i].psnr[c], measured[0][i].psnr[c]) << i << " " << c;
            EXPECT_DOUBLE_EQ(measured[1][i].ssim[c], measured[0][i].ssim[c]) << i << " " << c;
        }
}

}  // namespace
