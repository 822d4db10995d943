// The picture model: record, matrices, conversions, file names, texts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <utility>
#include <vector>

#include "avi_builder.h"
#include "image/color.h"
#include "image/dib.h"
#include "image/filenames.h"
#include "platform/app_values.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace {

// Routes messages into a recording sink while it lives. Members initialize in declaration order,
// so sink must stay above previous, whose initializer hands out its address. The destructor body
// runs before the members are destroyed, so the old sink is back in place before this one
// disappears.
struct RecordMessages {
    CRecordingMessageSink sink;
    IMessageSink* previous = SetMessageSink(&sink);
    ~RecordMessages() { SetMessageSink(previous); }
};

// Runs a test inside a fresh current directory.
struct InTempDir {
    std::string dir = avitest::TempDir();
    // Member initializers run before the constructor body, so this captures the old directory
    // before the body changes it.
    std::filesystem::path previous = std::filesystem::current_path();
    InTempDir() { std::filesystem::current_path(dir); }
    ~InTempDir()
    {
        // Leave the directory before deleting it, so the process never has a removed directory as
        // its current one.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(dir);
    }
};

// Gives a picture Y, Cb, Cr planes of its size filled with the given 16-bit values.
void GivePlanes(CDib& p, int w, int h, WORD y, WORD cb, WORD cr)
{
    // The size has to match the planes, as the picture code finds a sample at y * width + x. The
    // old plane pointers are overwritten without being freed, so call this only on a picture that
    // has no planes yet.
    p.m_nWidth = w;
    p.m_nHeight = h;
    p.m_pY = AllocPlane(w, h);
    p.m_pCb = AllocPlane(w, h);
    p.m_pCr = AllocPlane(w, h);
    std::fill_n(p.m_pY, w * h, y);
    std::fill_n(p.m_pCb, w * h, cb);
    std::fill_n(p.m_pCr, w * h, cr);
}

// The conversions exactly as written, in double precision.
long Round(double x)
{
    // The cast truncates toward zero, so halves round up only for positive values: 2.5 gives 3,
    // but -1.6 gives -1. That does no harm here, because the callers clip negative results to
    // their lower bound anyway.
    const long i = static_cast<long>(x);
    return x - i >= 0.5 ? i + 1 : i;
}
long Clip(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

// Results are stored in the byte order of the tested function: out[0] is blue, out[1] green,
// out[2] red.
void ReferenceYCbCrToRgb8(int y, int cb, int cr, int out[3])
{
    // Stretches the 219 luma steps between 16 and 235 to the full 0 to 255: y = 235 with neutral
    // chroma gives (235 - 16) * 255 / 219 = 255.
    const double k = 255.0 / 219.0;
    out[2] = Clip(Round((y + 1.37109375 * (cr - 128) - 16) * k), 0, 255);
    out[1] = Clip(Round((y - 0.69921875 * (cr - 128) - 0.3359375 * (cb - 128) - 16) * k), 0, 255);
    out[0] = Clip(Round((y + 1.734375 * (cb - 128) - 16) * k), 0, 255);
}

void ReferenceRgbToYCbCr8(int r, int g, int b, int out[3])
{
    // This is 219 / 255, the inverse of the stretch above. It moves each component into 16 to 235
    // before weighting: 255 * f + 16 = 235.
    const double f = 0.8588235294117647;
    const double rs = r * f + 16, gs = g * f + 16, bs = b * f + 16;
    // The luma weights add up to 1 and the weights in each chroma line add up to 0, so grey keeps
    // its level and gets chroma 128. Pure red has rs = 235 and gs = bs = 16, which gives 81.87 for
    // Y, 90.36 for Cb and 240.07 for Cr, rounded to 82, 90 and 240.
    out[2] = Clip(Round(0.5859375 * gs + 0.30078125 * rs + 0.11328125 * bs), 16, 235);
    out[1] = Clip(Round(0.51171875 * bs - (0.33984375 * gs + 0.171875 * rs) + 128), 1, 254);
    out[0] = Clip(Round(0.51171875 * rs - 0.4296875 * gs - 0.08203125 * bs + 128), 1, 254);
}

}  // namespace

TEST(Conversion, ReferenceValues8)
{
    struct Case {
        int r, g, b, y, cb, cr;
    };
    for (const Case& c : {Case{255, 255, 255, 235, 128, 128}, Case{0, 0, 0, 16, 128, 128}, Case{255, 0, 0, 82, 90, 240},
                          Case{128, 128, 128, 126, 128, 128}}) {
        // The conversion works in place on three bytes: B, G, R go in and Cr, Cb, Y come out, so
        // luma takes the place of red.
        BYTE t[3] = {static_cast<BYTE>(c.b), static_cast<BYTE>(c.g), static_cast<BYTE>(c.r)};
        RgbToYCbCr8(t);
        EXPECT_EQ(t[2], c.y);
        EXPECT_EQ(t[1], c.cb);
        EXPECT_EQ(t[0], c.cr);
    }
    for (const int y : {235, 16, 126}) {
        BYTE t[3] = {128, 128, static_cast<BYTE>(y)};
        YCbCrToRgb8(t);
        // The middle level is a rounded result: (126 - 16) * 255 / 219 = 128.08, which becomes
        // 128.
        const int v = y == 235 ? 255 : y == 16 ? 0 : 128;
        EXPECT_EQ(t[0], v);
        EXPECT_EQ(t[1], v);
        EXPECT_EQ(t[2], v);
    }
}

// The fast conversions must equal the double-precision formula for every input.
TEST(Conversion, EveryInputMatchesTheFormula8)
{
    // Differences are counted and checked once at the end. The loops cover 256 * 256 * 256 =
    // 16,777,216 triples in both directions, and a broken conversion would otherwise flood the log
    // with failures.
    long mismatches = 0;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (int c = 0; c < 256; ++c) {
                int want[3];
                BYTE t[3] = {static_cast<BYTE>(c), static_cast<BYTE>(b), static_cast<BYTE>(a)};
                YCbCrToRgb8(t);  // (Cr, Cb, Y) = (c, b, a)
                ReferenceYCbCrToRgb8(a, b, c, want);
                mismatches += t[0] != want[0] || t[1] != want[1] || t[2] != want[2];
                BYTE u[3] = {static_cast<BYTE>(c), static_cast<BYTE>(b), static_cast<BYTE>(a)};
                RgbToYCbCr8(u);  // (B, G, R) = (c, b, a)
                ReferenceRgbToYCbCr8(a, b, c, want);
                mismatches += u[0] != want[0] || u[1] != want[1] || u[2] != want[2];
            }
    EXPECT_EQ(mismatches, 0);
}

TEST(Conversion, ReferenceValues16AndMatrixChoice)
{
    CDib p;
    p.m_nWidth = 720;
    // The 16-bit samples carry the 8-bit level in their high byte: 65280 is 255 * 256, and the
    // expected luma 60160 is 235 * 256.
    WORD t[3] = {65280, 65280, 65280};
    RgbToYCbCr16(&p, t);
    EXPECT_EQ(t[2], 60160);
    EXPECT_EQ(t[1], 32768);
    EXPECT_EQ(t[0], 32768);
    // With the low byte set as well, the input is 257 * 255, so luma becomes 257 * 219 + 4096 =
    // 60379, slightly above the 235 * 256 of the previous case.
    WORD full[3] = {65535, 65535, 65535};
    RgbToYCbCr16(&p, full);
    EXPECT_EQ(full[2], 60379);

    WORD white[3] = {32768, 32768, 60160};
    YCbCrToRgb16(&p, white);
    EXPECT_EQ(white[0], 65280);
    EXPECT_EQ(white[2], 65280);

    // 721 is the first width past the limit, while the 720 used above still gets the other matrix.
    // The same white inputs now give different numbers: 60173 instead of 60379, and 65535 instead
    // of 65280.
    for (const int w : {721, 1920}) {
        p.m_nWidth = w;
        EXPECT_TRUE(UsesBt709(&p));
        WORD f[3] = {65535, 65535, 65535};
        RgbToYCbCr16(&p, f);
        EXPECT_EQ(f[2], 60173);
        WORD y[3] = {32768, 32768, 60160};
        YCbCrToRgb16(&p, y);
        EXPECT_EQ(y[0], 65535);
        EXPECT_EQ(y[1], 65535);
        EXPECT_EQ(y[2], 65535);
    }
    // The explicit setting beats the width, which is still 1920 from the last round of the loop.
    p.m_nColorMatrix = 1;
    EXPECT_FALSE(UsesBt709(&p));
}

TEST(Dib, NewPictureAndNumbering)
{
    // Records the requested targets instead of loading anything. This works because the stepping
    // methods go through the virtual GotoPicture, and an empty list proves that a refused step
    // never reached it.
    struct Counting : CDib {
        std::vector<int> calls;
        BOOL GotoPicture(int n) override
        {
            calls.push_back(n);
            return 1;
        }
    } p;
    EXPECT_EQ(p.m_ppMatrix, nullptr);
    EXPECT_FALSE(p.HasYCbCrPlanes() || p.HasRgbPlanes());
    EXPECT_EQ(p.GetPictureNumber(), 1);
    EXPECT_EQ(p.GetFirstPicture(), 1);
    EXPECT_EQ(p.GetPictureCount(), 0);
    EXPECT_EQ(p.NextPicture(1), 0);
    EXPECT_TRUE(p.calls.empty());

    // The current picture is 3 of 10. Steps to 11 and 0 are refused, while steps to exactly 10 and
    // 1 are allowed. The override does not move m_nPicture, so both accepted steps start from 3.
    p.m_nPicture = 3;
    p.m_nLastPicture = p.m_nPictureCount = 10;
    EXPECT_EQ(p.NextPicture(8), 0);
    EXPECT_EQ(p.PreviousPicture(3), 0);
    EXPECT_TRUE(p.calls.empty());
    EXPECT_EQ(p.NextPicture(7), 1);
    EXPECT_EQ(p.PreviousPicture(2), 1);
    EXPECT_EQ(p.calls, (std::vector<int>{10, 1}));
}

TEST(Dib, AllocMatrixSizesFillAndRefusal)
{
    CDib p;
    p.m_nHeight = 2;
    Matrix m = p.AllocMatrix(5, 2);
    ASSERT_NE(m, nullptr);
    // Rows hold three bytes per pixel, rounded up to a multiple of four: 5 pixels need 15 bytes
    // and take 16, while 4 pixels need exactly 12. The fill check below includes the padding byte.
    EXPECT_EQ(MatrixStride(5), 16);
    EXPECT_EQ(MatrixStride(4), 12);
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 16; ++i) EXPECT_EQ(m[r][i], 0xFF);
    p.FreeMatrix(m);

    RecordMessages messages;
    // The status text is set first to show that a refused allocation clears it, besides reporting
    // one message and returning null.
    p.SetStatusText("busy");
    EXPECT_EQ(p.AllocMatrix(1, -1), nullptr);
    ASSERT_EQ(messages.sink.m_messages.size(), 1u);
    EXPECT_EQ(messages.sink.m_messages[0].caption, "AllocMatrix");
    EXPECT_EQ(messages.sink.m_messages[0].text, "Can't allocate memory for matrix!");
    EXPECT_EQ(p.m_strStatus, "");
}

TEST(Dib, ViewMatrixFollowsDisplayDepth)
{
    CDib p;
    p.m_nWidth = 4;
    p.m_nHeight = 2;
    p.m_ppMatrix = p.AllocMatrix(4, 2);
    // A new matrix is all 0xFF, so this one zero byte tells the two matrices apart: the separate
    // view matrix still shows 0xFF at the same place.
    p.m_ppMatrix[0][0] = 0;
    AppValues().m_nScreenBits = 8;
    ASSERT_TRUE(p.PrepareViewMatrix());
    EXPECT_TRUE(p.m_bOwnViewMatrix);
    EXPECT_NE(p.m_ppViewMatrix, p.m_ppMatrix);
    EXPECT_EQ(p.m_ppViewMatrix[0][0], 0xFF);
    // At 24 bits the view matrix is the picture matrix itself. The ownership flag must then be
    // false, since freeing both pointers would release the same memory twice.
    AppValues().m_nScreenBits = 24;
    ASSERT_TRUE(p.PrepareViewMatrix());
    EXPECT_FALSE(p.m_bOwnViewMatrix);
    EXPECT_EQ(p.m_ppViewMatrix, p.m_ppMatrix);
}

TEST(Dib, DisplaySize)
{
    CDib p;
    p.m_nMatrixWidth = 1920;
    p.m_nMatrixHeight = 1080;
    struct Case {
        int zoom;
        bool reduce;
        int cx, cy;
    };
    // Zoom 0 means original size, 2 doubles and -2 halves. Halving takes effect only while
    // m_bReduce is set, so the last case keeps 1920 x 1080.
    for (const Case& c : {Case{0, true, 1920, 1080}, Case{2, true, 3840, 2160}, Case{-2, true, 960, 540},
                          Case{-2, false, 1920, 1080}}) {
        p.m_nZoom = c.zoom;
        p.m_bReduce = c.reduce;
        EXPECT_EQ(p.GetDisplaySize().cx, c.cx);
        EXPECT_EQ(p.GetDisplaySize().cy, c.cy);
    }
}

TEST(Dib, SetExtension)
{
    CDib p;
    // An existing extension is replaced and a missing one is appended. A dot at the very start of
    // the name does not begin an extension, so ".abc" keeps its whole name.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"C:\\a\\clip.yuv", "C:\\a\\clip.avi"}, {"clip", "clip.avi"}, {".abc", ".abc.avi"}}) {
        p.m_strFileName = from;
        p.SetExtension(".avi");
        EXPECT_EQ(p.m_strFileName, to);
    }
}

TEST(Dib, TemporaryNameIsReservedButForeignFilesSurvive)
{
    InTempDir here;
    std::ofstream("RV000000.TMP") << "x";
    std::ofstream("RV000001.TMP") << "x";
    CDib p;
    // The constructor takes the first free number, and 0 and 1 are occupied by the files above.
    EXPECT_EQ(p.m_strTempFile, "RV000002.TMP");
    // A file that appears under the reserved name is not ours to delete.
    std::ofstream(p.m_strTempFile) << "somebody else's";
    p.m_nWidth = 3;
    p.m_strFileName = "x.avi";
    p.FreePicture();
    EXPECT_EQ(p.m_strFileName, "C:\\dummy.bmp");
    EXPECT_EQ(p.m_nWidth, 0);
    EXPECT_TRUE(std::filesystem::exists(p.m_strTempFile));
}

TEST(Dib, StubsReportNotImplemented)
{
    RecordMessages messages;
    CDib p;
    // Five calls leave four messages, so one of the stubs before SequenzFilm stays silent. The
    // return values differ too: Unimplemented4 gives 1, the others 0.
    EXPECT_EQ(p.LoadPicture("x"), 0);
    EXPECT_EQ(p.Unimplemented3("x"), 0);
    EXPECT_EQ(p.SequenzTimecodeEinblenden("x", 94, 1, 1, nullptr), 0);
    EXPECT_EQ(p.Unimplemented4("x", 0), 1);
    EXPECT_EQ(p.SequenzFilm(), 0);
    EXPECT_EQ(messages.sink.Texts(), (std::vector<std::string>{"Function not implemented!", "Function not implemented!",
                                                              "Function not implemented!",
                                                              "[CDib::SequenzFilm] Function not yet implemented!"}));
    EXPECT_EQ(messages.sink.m_messages[0].caption, "Error");
    EXPECT_EQ(messages.sink.m_messages[0].icon, MessageIcon::Error);
}

TEST(Planes, InsertBlockKeyAndClipping)
{
    CDib p;
    GivePlanes(p, 8, 4, 100 << 8, 128 << 8, 128 << 8);
    p.m_ppMatrix = p.AllocMatrix(8, 4);
    // A 3 x 2 block: white, black, white / black, black, black; placed so it hangs over the right edge.
    BYTE row0[9] = {255, 255, 255, 0, 0, 0, 255, 255, 255};
    BYTE row1[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    BYTE* rows[2] = {row0, row1};
    const BYTE white[3] = {255, 255, 255};
    p.InsertBlock(rows, 6, 3, 3, 2, white, 1);
    const WORD black = 16 << 8;
    EXPECT_EQ(p.m_pY[3 * 8 + 6], 100 << 8);  // white is the key: unchanged
    EXPECT_EQ(p.m_pY[3 * 8 + 7], black);
    EXPECT_EQ(p.m_pY[2 * 8 + 7], 100 << 8);
    // The matrix is rendered again from the planes.
    EXPECT_EQ(p.m_ppMatrix[3][3 * 7], 0);
}

TEST(Planes, BuildI420FrameChromaExampleAndOddSizes)
{
    CDib p;
    GivePlanes(p, 4, 2, 0x1000, 0, 0x8000);
    const WORD cb[8] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000};
    std::copy_n(cb, 8, p.m_pCb);
    // A 4 x 2 picture gives 8 luma bytes, then 2 Cb and 2 Cr bytes. Each chroma byte is the mean
    // of a 2 x 2 square: (0x10 + 0x20 + 0x50 + 0x60) / 4 = 0x38 and (0x30 + 0x40 + 0x70 + 0x80) /
    // 4 = 0x58.
    I420Frame f = BuildI420Frame(&p);
    ASSERT_EQ(f.size, 12u);
    EXPECT_EQ(f.data[8], 0x38);
    EXPECT_EQ(f.data[9], 0x58);
    EXPECT_EQ(f.data[10], 0x80);

    CDib odd;
    GivePlanes(odd, 5, 3, 0x2000, 0x8000, 0x8000);
    I420Frame g = BuildI420Frame(&odd);
    // Odd sizes are cut down to even ones, here 5 x 3 to 4 x 2, because chroma needs complete 2 x
    // 2 squares.
    EXPECT_EQ(g.size, 4u * 2 * 3 / 2);
}

TEST(Planes, BuildI420FrameFromMatrixWarnsOnce)
{
    RecordMessages messages;
    CDib p;
    p.m_nWidth = 2;
    p.m_nHeight = 2;
    p.m_ppMatrix = p.AllocMatrix(2, 2);
    I420Frame f = BuildI420Frame(&p);
    // The freshly allocated matrix is white (0xFF), which converts to luma 235. A second frame
    // from the same picture must not repeat the warning.
    EXPECT_EQ(f.data[0], 235);
    BuildI420Frame(&p);
    ASSERT_EQ(messages.sink.m_messages.size(), 1u);
    EXPECT_EQ(messages.sink.m_messages[0].caption, "Checking YUV-Data");
    EXPECT_EQ(messages.sink.m_messages[0].text,
              "No YUV-Data in File.\nUsing RGB as source data.\n\nWARNING: Reduced color space!");
}

TEST(Planes, RenderMatrixFields)
{
    CDib p;
    GivePlanes(p, 2, 4, 0, 128 << 8, 128 << 8);
    // Gives the four lines the luma levels 16, 66, 116 and 166, so the grey of a matrix row shows
    // which line it came from.
    for (int l = 0; l < 4; ++l) p.m_pY[l * 2] = p.m_pY[l * 2 + 1] = static_cast<WORD>((16 + 50 * l) << 8);
    p.m_ppMatrix = p.AllocMatrix(2, 4);
    const auto grey = [&](int row) { return p.m_ppMatrix[row][0]; };
    RenderMatrix(p.m_ppMatrix, 1, &p);
    EXPECT_EQ(grey(0), grey(1));
    EXPECT_EQ(grey(2), grey(3));
    EXPECT_LT(grey(1), grey(2));
    // The equal pair moves down by one row here, and the outer rows turn black. Row 3 was not
    // black after the first rendering and its own line has level 166, so the 0 is written by this
    // call.
    RenderMatrix(p.m_ppMatrix, 2, &p);
    EXPECT_EQ(grey(0), 0);
    EXPECT_EQ(grey(1), grey(2));
    EXPECT_EQ(grey(3), 0);
}

TEST(Names, SplitPathAndSequenceNames)
{
    std::string dir, file;
    SplitPath("C:\\video\\clip.avi", dir, file);
    EXPECT_EQ(dir, "C:\\video\\");
    EXPECT_EQ(file, "clip.avi");
    SplitPath("/home/u/clip.avi", dir, file);
    EXPECT_EQ(dir, "/home/u/");
    EXPECT_EQ(file, "clip.avi");
    // Without a separator both results receive the whole name, so dir is not empty and must not be
    // taken for a directory.
    SplitPath("clip.avi", dir, file);
    EXPECT_EQ(dir, "clip.avi");
    EXPECT_EQ(file, "clip.avi");

    struct Case {
        std::string path, base, extension;
        int result;
    };
    // The result is the file number plus one, which leaves 0 for names without a number: 0012
    // gives 13. Large numbers stop at 1000000000, but leading zeros do not count towards that, so
    // 0000000000042 still gives 43. The extension comes back in lower case. A dot in a directory
    // name is no extension, and both outputs then keep their old values.
    for (const Case& c : {Case{"C:\\seq\\Pic0012.BMP", "C:\\seq\\Pic", ".bmp", 13},
                          Case{"C:\\seq\\Pic.bmp", "C:\\seq\\Pic", ".bmp", 0},
                          Case{"C:\\seq\\pic9.Yuv", "C:\\seq\\pic", ".yuv", 10},
                          Case{"C:\\seq\\0007.bmp", "C:\\seq\\", ".bmp", 8},
                          Case{"/home/u/take_12.avi", "/home/u/take_", ".avi", 13},
                          Case{"/v/clip_20240101123000.avi", "/v/clip_", ".avi", 1000000000},
                          Case{"/v/clip_0000000000042.avi", "/v/clip_", ".avi", 43},
                          Case{"C:\\dir.old\\readme", "untouched", "untouched", 0},
                          Case{"/home/u.v/readme", "untouched", "untouched", 0}}) {
        std::string base = "untouched", extension = "untouched";
        EXPECT_EQ(SplitSequenceName(c.path, base, extension), c.result) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
}

TEST(Names, TimecodeProposal)
{
    // Only the last group of digits is removed, together with the underscore before it, so
    // take_12_3 keeps its 12. A name without an extension gets .avi.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"D:\\v\\clip_0001.avi", "D:\\v\\clip with Time Code.avi"},
             {"D:\\v\\clip.avi", "D:\\v\\clip with Time Code.avi"},
             {"D:\\v\\take_12_3.avi", "D:\\v\\take_12 with Time Code.avi"},
             {"/data/clip", "/data/clip with Time Code.avi"},
             // Every trailing digit belongs to the sequence number, however many.
             {"/v/clip_20240101123000.avi", "/v/clip with Time Code.avi"}})
        EXPECT_EQ(ProposeTimecodeName(from), to);
}

TEST(Names, SequenceScan)
{
    InTempDir here;
    for (int i = 5; i <= 12; ++i) std::ofstream(Format("pic%04d.bmp", i)) << "x";
    std::ofstream("picture.bmp") << "x";
    CDib p;
    // Files 5 to 12 exist, so opening number 8 gives first number 5, a count of 8 and position 8 -
    // 5 + 1 = 4. picture.bmp shares the prefix but has no number, so it is not counted.
    ASSERT_TRUE(p.OpenGraphicFile("pic0008.bmp"));
    EXPECT_EQ(p.m_nDigits, 4);
    EXPECT_EQ(p.m_nFirstFileNumber, 5);
    EXPECT_EQ(p.m_nLastPicture, 8);
    EXPECT_EQ(p.m_nPictureCount, 8);
    EXPECT_EQ(p.m_nPicture, 4);
    EXPECT_EQ(p.m_strExtension, "bmp");

    CDib single;
    ASSERT_TRUE(single.OpenGraphicFile(here.dir + "/picture.bmp"));
    EXPECT_EQ(single.m_nPictureCount, 1);
    EXPECT_EQ(single.m_nDigits, 0);
    CDib missing;
    EXPECT_FALSE(missing.OpenGraphicFile(here.dir + "/absent.bmp"));
    EXPECT_FALSE(missing.OpenGraphicFile(here.dir + "/absent7.bmp"));
}

TEST(Texts, Title)
{
    CDib p;
    p.m_strType = "AVI";
    p.m_strFileName = "C:\\clips\\test.avi";
    p.m_nLastPicture = p.m_nPictureCount = 1;
    EXPECT_EQ(p.GetTitleText(), "AVI - C:\\clips\\test.avi");
    p.m_nLastPicture = p.m_nPictureCount = 250;
    p.m_nPicture = 3;
    p.m_nZoom = -2;
    EXPECT_EQ(p.GetTitleText(), "AVI - C:\\clips\\test.avi [1:2] - Picture 3 of 250");
    p.m_nZoom = 0;
    // A last picture of 1 with a count still at 250 marks a file that belongs to a sequence, and
    // this note replaces the "Picture 3 of 250" part.
    p.m_nLastPicture = 1;
    p.m_nFieldMode = 2;
    EXPECT_EQ(p.GetTitleText(), "AVI - C:\\clips\\test.avi (part of sequence!) - bottom field");
    p.m_nFieldMode = 1;
    p.m_bPartOfPicture = 1;
    EXPECT_EQ(p.GetTitleText(), "AVI - C:\\clips\\test.avi (part of sequence!) - top field (part of picture!)");
}

TEST(Texts, FormatDepth)
{
    struct Case {
        WORD low;
        int pixels;
        std::string depth;
    };
    // The lowest used bit of the low byte decides the depth: 0x80 means 9 bits, 0x40 10, 0x20 11
    // and 0x10 12 or more. One marked sample is enough for the last three, while the 9Bit case
    // marks 100 of the 128.
    for (const Case& c : {Case{0x00, 0, ""}, Case{0x40, 1, " 10Bit"}, Case{0x20, 1, " 11Bit"}, Case{0x10, 1, " >= 12Bit"},
                          Case{0x80, 100, " 9Bit"}}) {
        CDib p;
        GivePlanes(p, 16, 8, 0x1000, 0x8000, 0x8000);
        for (int i = 0; i < c.pixels; ++i) p.m_pY[i] |= c.low;
        EXPECT_EQ(p.GetFormatText(), "Format 16 x 8, YCbCr" + c.depth);
    }
    CDib both;
    // Luma 0x1010 uses bit 0x10 and gets a depth note. The RGB samples are 0xFF00 with an empty
    // low byte, so RGB is listed without one.
    GivePlanes(both, 2, 2, 0x1010, 0x8000, 0x8000);
    both.m_pR = AllocPlane(2, 2);
    both.m_pG = AllocPlane(2, 2);
    both.m_pB = AllocPlane(2, 2);
    std::fill_n(both.m_pR, 4, 0xFF00);
    std::fill_n(both.m_pG, 4, 0xFF00);
    std::fill_n(both.m_pB, 4, 0xFF00);
    EXPECT_EQ(both.GetFormatText(), "Format 2 x 2, YCbCr >= 12Bit, RGB");
}

TEST(Texts, InformationAndStatistics)
{
    RecordMessages messages;
    CDib p;
    // A picture without content returns 0 and shows nothing, which the count of one message after
    // the second call confirms.
    EXPECT_EQ(p.ShowInformation(), 0);
    p.m_nWidth = 4;
    p.m_nHeight = 2;
    p.m_strFileName = "x.avi";
    p.m_ppMatrix = p.AllocMatrix(4, 2);
    EXPECT_EQ(p.ShowInformation(), 1);
    ASSERT_EQ(messages.sink.m_messages.size(), 1u);
    EXPECT_EQ(messages.sink.m_messages[0].caption, "Graphic-Information");
    EXPECT_EQ(messages.sink.m_messages[0].text,
              "File name\t: x.avi\nFile size\t: 0\nPicture no.\t\t: <Single>\nPicture size\t: 4 x 2\n");

    GivePlanes(p, 4, 2, 0x5000, 0x8000, 0x8000);
    const std::string dir = avitest::TempDir();
    const std::string path = dir + "/stats.bin";
    CFileWriter out;
    ASSERT_TRUE(out.Create(path));
    EXPECT_EQ(p.WriteStatistics(&out, p.m_pCr, p.m_pY, p.m_pCb, 422, 24, 1), 1);
    ASSERT_TRUE(out.Close());
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string text;
    // The statistics are written as two-byte characters, low byte first, so every second byte
    // yields the plain text. Reading stops at 40 characters because only the start is compared.
    for (size_t i = 0; i + 1 < bytes.size() && text.size() < 40; i += 2) text += bytes[i];
    EXPECT_EQ(text.substr(0, 26), "\r\n-- 16 / 16 ergibt 1.600\r");
    EXPECT_EQ(p.WriteStatistics(&out, p.m_pCr, p.m_pY, p.m_pCb, 444, 24, 1), 0);
    std::filesystem::remove_all(dir);
}

// Names printed on a terminal: controls and every byte that is not part of a
// valid UTF-8 sequence as \xNN; printable text of any script as it is.
TEST(Texts, PrintableTextEscapesControlsAndBrokenUtf8)
{
    // Some literals are split because a hex escape takes every hex digit that follows: without the
    // gap, \x9b and the 1 would be read as one number. In the last case the two cut bytes are
    // escaped one by one and decoding resumes at the a, so the complete character after it
    // survives.
    for (const auto& [text, shown] : std::vector<std::pair<std::string, std::string>>{
             {"clip α 中 \xf0\x9f\x98\x80.avi", "clip α 中 \xf0\x9f\x98\x80.avi"},
             {"\x1b[2J", "\\x1b[2J"},
             {"a\tb\n\x7f", "a\\x09b\\x0a\\x7f"},
             {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},             // C1 CSI
             {"\xff", "\\xff"},
             {"\xc0\xaf", "\\xc0\\xaf"},                     // overlong '/'
             {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // a surrogate
             {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},   // past U+10FFFF
             {"\xe2\x82", "\\xe2\\x82"},                     // cut at the end
             {"\xe2\x82" "a\xe2\x82\xac", "\\xe2\\x82a€"},  // cut before the next character
         })
        EXPECT_EQ(PrintableText(text), shown) << shown;
}
