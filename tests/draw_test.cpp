// Drawing a picture line by line: reduction factor and centring, the lines
// sent and their order, printing at twice the size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/dib.h"
#include "platform/app_values.h"

namespace {

// Draws synthetic pictures through CDib onto a surface that records the calls instead of painting,
// then checks scale, position and line order. PictureFixture fills a picture, sets the global
// screen depth and prepares the view matrix; after that DrawPicture or PrintPicture calls DrawLine
// on CRecordingSurface, which keeps one Line per call in the order of arrival. As blue is the sum
// of column and row, the first blue byte of a line shows where in the picture it was read.
struct Line {
    int x, y, width, destWidth;
    int firstBlue;
};

class CRecordingSurface : public CLineSurface {
public:
    void DrawLine(int x, int y, const BYTE* bgr, int width, int destWidth) override
    {
        // A line of no width has no first pixel, so bgr is not read and -1, which no byte can
        // equal, is noted.
        m_lines.push_back({x, y, width, destWidth, width > 0 ? bgr[0] : -1});
    }
    std::vector<Line> m_lines;
};

// A picture whose blue byte at (x, y) is (x + y) mod 256.
class PictureFixture {
public:
    PictureFixture(int w, int h)
    {
        m_dib.m_nWidth = w;
        m_dib.m_nHeight = h;
        m_dib.m_ppMatrix = m_dib.AllocMatrix(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m_dib.m_ppMatrix[y][3 * x] = static_cast<BYTE>(x + y);
        // The depth is a global setting that outlives the test, so each fixture sets it, and
        // before the view matrix is prepared.
        AppValues().m_nScreenBits = 24;
        m_dib.PrepareViewMatrix();
    }
    CDib m_dib;
};

struct ReductionCase {
    int w, h, cw, ch;
    // zoom is -n for a reduction to 1:n, 0 for one to one and n for an enlargement.
    int zoom, drawX, drawY, lineWidth, lines;
};

class Reduction : public testing::TestWithParam<ReductionCase> {};

TEST_P(Reduction, FactorCentringAndLines)
{
    const ReductionCase c = GetParam();
    PictureFixture picture(c.w, c.h);
    CRecordingSurface surface;
    EXPECT_TRUE(picture.m_dib.DrawPicture(&surface, c.cw, c.ch, 0, 0));
    EXPECT_EQ(picture.m_dib.m_nZoom, c.zoom);
    EXPECT_EQ(picture.m_dib.m_nDrawX, c.drawX);
    EXPECT_EQ(picture.m_dib.m_nDrawY, c.drawY);
    ASSERT_EQ(static_cast<int>(surface.m_lines.size()), c.lines);
    for (const Line& line : surface.m_lines) {
        EXPECT_EQ(line.x, c.drawX);
        EXPECT_EQ(line.width, c.lineWidth);
        EXPECT_EQ(line.destWidth, c.lineWidth);
    }
}

// 1920 x 1080 halves to 960 x 540, centred at (1000 - 960) / 2 = 20 and (700 - 540) / 2 = 80. 10 x
// 5000 needs 1:50 for its height, which leaves 10 / 50 = 0 columns but still 100 lines. A client
// area of no width gets no lines, and drawing still succeeds.
INSTANTIATE_TEST_SUITE_P(Examples, Reduction,
                         testing::Values(ReductionCase{1920, 1080, 1000, 700, -2, 20, 80, 960, 540},
                                         ReductionCase{1000, 100, 999, 700, -2, 249, 325, 500, 50},
                                         ReductionCase{720, 576, 720, 576, 0, 0, 0, 720, 576},
                                         ReductionCase{10, 5000, 1000, 100, -50, 500, 0, 0, 100},
                                         ReductionCase{720, 576, 0, 576, 0, 0, 0, 0, 0}),
                         [](const testing::TestParamInfo<ReductionCase>& info) {
                             const ReductionCase& c = info.param;
                             return "picture" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_in" +
                                    std::to_string(c.cw) + "x" + std::to_string(c.ch);
                         });

TEST(DrawPicture, ReducedPixelIsTheBlockAverage)
{
    PictureFixture picture(8, 4);
    CRecordingSurface surface;
    picture.m_dib.DrawPicture(&surface, 4, 2, 0, 0);
    ASSERT_EQ(picture.m_dib.m_nZoom, -2);
    // Block (0, 0) holds blue values 0, 1, 1, 2: the truncated mean is 1.
    EXPECT_EQ(surface.m_lines.front().firstBlue, 1);
}

TEST(DrawPicture, OneToOneSendsOnlyVisibleLinesEvenFirst)
{
    PictureFixture picture(100, 50);
    // Without this the picture, larger than the client area, would be reduced to fit.
    picture.m_dib.m_bReduce = false;
    CRecordingSurface surface;
    picture.m_dib.DrawPicture(&surface, 40, 5, 30, 10);
    EXPECT_EQ(picture.m_dib.m_nZoom, 0);
    std::vector<int> ys;
    for (const Line& line : surface.m_lines) {
        ys.push_back(line.y);
        // Picture column 30 of line y appears at the client's left edge.
        EXPECT_EQ(line.x, 30);
        EXPECT_EQ(line.firstBlue, (30 + line.y) % 256);
        // From column 30 to the picture's edge, 100 - 30, not cut to the client's 40.
        EXPECT_EQ(line.width, 70);
    }
    EXPECT_EQ(ys, (std::vector<int>{10, 12, 14, 11, 13}));
}

TEST(DrawPicture, ChosenScaleOverridesTheFit)
{
    // 3:1 scrolled to display point (31, 7): every source pixel a 3 x 3 block,
    // lines start at the block of the first visible column, whatever the window.
    PictureFixture picture(20, 10);
    picture.m_dib.m_nZoomRequest = 3;
    CRecordingSurface surface;
    picture.m_dib.DrawPicture(&surface, 12, 4, 31, 7);
    EXPECT_EQ(picture.m_dib.m_nZoom, 3);
    EXPECT_EQ(picture.m_dib.GetDisplaySize().cx, 60);
    ASSERT_EQ(surface.m_lines.size(), 4u);
    for (const Line& line : surface.m_lines) {
        EXPECT_EQ(line.x, 30);
        EXPECT_EQ(line.width, 10);
        EXPECT_EQ(line.destWidth, 30);
        EXPECT_EQ(line.firstBlue, 10 + line.y / 3);
    }
    // 1:2 on a window smaller than the result: drawn from the corner, to scroll.
    picture.m_dib.m_nZoomRequest = -2;
    // Switched off to show that a requested reduction does not depend on it.
    picture.m_dib.m_bReduce = false;
    surface.m_lines.clear();
    picture.m_dib.DrawPicture(&surface, 4, 4, 0, 0);
    EXPECT_EQ(picture.m_dib.m_nZoom, -2);
    EXPECT_EQ(picture.m_dib.m_nDrawX, 0);
    EXPECT_EQ(picture.m_dib.GetDisplaySize().cx, 10);
    // One-to-one asked for: no reduction although the window is small.
    picture.m_dib.m_nZoomRequest = 1;
    picture.m_dib.m_bReduce = true;
    picture.m_dib.DrawPicture(&surface, 4, 4, 0, 0);
    EXPECT_EQ(picture.m_dib.m_nZoom, 0);
}

TEST(DrawPicture, WidthLeavingThreeShowsOneFillColumn)
{
    PictureFixture picture(7, 2);
    CRecordingSurface surface;
    picture.m_dib.DrawPicture(&surface, 100, 100, 0, 0);
    ASSERT_FALSE(surface.m_lines.empty());
    // 7 pixels take 21 bytes, and a DIB row is padded to 24, which is room for an eighth column.
    EXPECT_EQ(surface.m_lines.front().width, 8);
}

TEST(PrintPicture, TwiceThePixelSize)
{
    PictureFixture picture(720, 576);
    CRecordingSurface surface;
    EXPECT_TRUE(picture.m_dib.PrintPicture(&surface));
    ASSERT_EQ(surface.m_lines.size(), 1152u);
    for (int y = 0; y < 1152; ++y) {
        EXPECT_EQ(surface.m_lines[y].y, y);
        EXPECT_EQ(surface.m_lines[y].destWidth, 1440);
        EXPECT_EQ(surface.m_lines[y].firstBlue, (y / 2) % 256);
    }
}

}  // namespace
