/*
 * Converts pixels between RGB and YCbCr at 8 and 16 bits, and uses these conversions to draw
 * sample planes into a matrix, paste a block into a picture and pack a picture as 4:2:0. Triples
 * are converted in place, so callers load them in one component order and unload them in the
 * other. Where a picture has planes they are the master copy: InsertBlock changes them and redraws
 * the matrix through RenderMatrix. RGB planes win over YCbCr planes for drawing, while
 * BuildI420Frame prefers YCbCr and falls back to the matrix when the picture has no planes.
 */
#include "image/color.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "platform/messages.h"

namespace {

// Full range has 255 steps from black to white, studio range 219. The offset of 16 is added
// separately: 255 * 219 / 255 + 16 = 235.
constexpr double kToStudio = 219.0 / 255.0;
constexpr double kToFull = 255.0 / 219.0;

// Clamps while the value is still a long; narrowing first would wrap 300 to 44 in a BYTE instead
// of giving 255. lo and hi must fit T.
template <typename T>
T Clip(long v, long lo, long hi)
{
    return static_cast<T>(std::clamp(v, lo, hi));
}

// YCbCrToRgb8 computes each component as (M / 256) * k with an integer M:
// every term before the scaling is an exact multiple of 1/256 in double, so
// a table over M gives exactly what the double formula gives. It is built on
// first use: most runs of the command line never convert to RGB.
constexpr int kMinM = 256 * 0 - 4096 - 444 * 128 - 1;
// The bounds take the extreme luma with 444, the largest chroma factor, plus one spare entry at
// each end: -60929 to 117573. Green stays inside, as its two factors add up to only 265. A larger
// factor in the conversions needs wider bounds here.
constexpr int kMaxM = 256 * 255 - 4096 + 444 * 127 + 1;

struct RgbTable {
    std::array<BYTE, kMaxM - kMinM + 1> value{};
    RgbTable()
    {
        // M = 256 * 235 - 4096 = 56064 is 219 after the division and 255 after scaling. M below 0
        // clips to 0, and M above 56064 clips to 255.
        for (int m = kMinM; m <= kMaxM; ++m)
            value[m - kMinM] = Clip<BYTE>(RoundHalfUp((static_cast<double>(m) / 256.0) * kToFull), 0, 255);
    }
    // There is no range check: M must come from byte samples and the factors used in this file, or
    // the index leaves the array.
    BYTE operator()(int m) const { return value[m - kMinM]; }
};
const RgbTable& ToRgb()
{
    // The static is built once even if several threads arrive together. Loops fetch the reference
    // beforehand so that they don't pass through this check for each pixel.
    static const RgbTable table;
    return table;
}

// RgbToYCbCr8 keeps the formula's double sums; only the products are tabled,
// by the compiler.
struct StudioProducts {
    // The offset of 16 is inside each product. The three luma factors add up to 1, so it survives
    // in Y as 16; the chroma factors cancel to 0, so it vanishes from Cb and Cr and greys land on
    // 128.
    double y_g[256]{}, y_r[256]{}, y_b[256]{};
    double cb_b[256]{}, cb_g[256]{}, cb_r[256]{};
    double cr_r[256]{}, cr_g[256]{}, cr_b[256]{};
    constexpr StudioProducts()
    {
        for (int v = 0; v < 256; ++v) {
            const double s = v * kToStudio + 16;
            y_g[v] = 0.5859375 * s;
            y_r[v] = 0.30078125 * s;
            y_b[v] = 0.11328125 * s;
            cb_b[v] = 0.51171875 * s;
            cb_g[v] = 0.33984375 * s;
            cb_r[v] = 0.171875 * s;
            cr_r[v] = 0.51171875 * s;
            cr_g[v] = 0.4296875 * s;
            cr_b[v] = 0.08203125 * s;
        }
    }
};
constexpr StudioProducts g_studio;

}  // namespace

// White (255, 255, 255) becomes Cr 128, Cb 128, Y 235, and black becomes 128, 128, 16. The input
// is read into locals first because the results overwrite the same three bytes.
BOOL RgbToYCbCr8(BYTE t[3])
{
    const int b = t[0], g = t[1], r = t[2];
    const double y = g_studio.y_g[g] + g_studio.y_r[r] + g_studio.y_b[b];
    const double cb = g_studio.cb_b[b] - (g_studio.cb_g[g] + g_studio.cb_r[r]) + 128;
    const double cr = g_studio.cr_r[r] - g_studio.cr_g[g] - g_studio.cr_b[b] + 128;
    // Chroma keeps clear of 0 and 255, the codes that digital video reserves for synchronisation.
    // Pure blue gives Cb 240, so byte input stays well within the limits.
    t[0] = Clip<BYTE>(RoundHalfUp(cr), 1, 254);
    t[1] = Clip<BYTE>(RoundHalfUp(cb), 1, 254);
    t[2] = Clip<BYTE>(RoundHalfUp(y), 16, 235);
    return 1;
}

BOOL YCbCrToRgb8(BYTE t[3])
{
    // Y is taken as 256 * (Y - 16) and chroma as signed distance from 128, all in integers so that
    // the sum can index the table. These locals also keep the input alive while t is overwritten.
    const int cr = t[0] - 128, cb = t[1] - 128, y = 256 * t[2] - 4096;
    const RgbTable& toRgb = ToRgb();
    // The factors are 256ths: 444 / 256 = 1.734375, the same value that YCbCrToRgb16 uses outside
    // BT.709. Change them together, here and in YCbCr422ToMatrix.
    t[0] = toRgb(y + 444 * cb);
    t[1] = toRgb(y - 179 * cr - 86 * cb);
    t[2] = toRgb(y + 351 * cr);
    return 1;
}

bool UsesBt709(const CDib* picture)
{
    // The value 2 forces BT.709 and 0 lets the width decide: 720 gives false, 1280 gives true.
    // Other values give false at any width.
    return picture->m_nColorMatrix == 2 || (picture->m_nColorMatrix == 0 && picture->m_nWidth > 720);
}

BOOL RgbToYCbCr16(const CDib* picture, WORD t[3])
{
    const double B = t[0], G = t[1], R = t[2];
    double y, cb, cr;
    if (UsesBt709(picture)) {
        const double r = R / 65520, g = G / 65520, b = B / 65520;
        // Luma on a scale of 0 to 1; the next step puts 1 at (219 + 16) * 256 = 60160, which is
        // 235 in the high byte.
        const double yp = 0.2126 * r + 0.7152 * g + 0.0722 * b;
        y = (219 * yp + 16) * 256;
        // 0.9278 is 1 - 0.0722, so the bracket equals blue minus luma. The divisor, about twice
        // 0.9278, brings it to roughly -0.5 to 0.5, which 224 spreads around 128. Cr does the same
        // with red.
        cb = (224 * (0.9278 * b - (0.2126 * r + 0.7152 * g)) / 1.856 + 128) * 256;
        cr = (224 * (0.7874 * r - 0.7152 * g - 0.0722 * b) / 1.575 + 128) * 256;
    } else {
        // The 8-bit formula with its offsets multiplied by 256: 4096 for 16 and 32768 for 128. An
        // input of 255 * 256 gives 56064 + 4096 = 60160.
        const double rs = R * kToStudio + 4096, gs = G * kToStudio + 4096, bs = B * kToStudio + 4096;
        y = 0.5859375 * gs + 0.30078125 * rs + 0.11328125 * bs;
        cb = 0.51171875 * bs - (0.33984375 * gs + 0.171875 * rs) + 32768;
        cr = 0.51171875 * rs - 0.4296875 * gs - 0.08203125 * bs + 32768;
    }
    // Unlike the 8-bit version this clips only to the WORD range, so values beyond studio black
    // and white are kept.
    t[0] = Clip<WORD>(RoundHalfUp(cr), 0, 65535);
    t[1] = Clip<WORD>(RoundHalfUp(cb), 0, 65535);
    t[2] = Clip<WORD>(RoundHalfUp(y), 0, 65535);
    return 1;
}

BOOL YCbCrToRgb16(const CDib* picture, WORD t[3])
{
    const double Y = t[2], c = t[1] - 32768.0, d = t[0] - 32768.0;
    double r, g, b;
    if (UsesBt709(picture)) {
        // 56064 is 219 * 256 and 57344 is 224 * 256, the 16-bit spans of luma and chroma.
        const double y = (Y - 4096) / 56064;
        const double bp = y + 1.8556 * c / 57344;
        const double rp = y + 1.5748 * d / 57344;
        // Green has no chroma sample of its own: it follows from solving the luma equation for it,
        // so blue and red must be computed first.
        const double gp = (y - 0.2126 * rp - 0.0722 * bp) / 0.7152;
        r = rp * 65535;
        g = gp * 65535;
        b = bp * 65535;
    } else {
        // With chroma at its centre, Y 60160 gives 56064 * 255 / 219 = 65280, which is 255 in the
        // high byte.
        r = (Y + 1.37109375 * d - 4096) * kToFull;
        g = (Y - 0.69921875 * d - 0.3359375 * c - 4096) * kToFull;
        b = (Y + 1.734375 * c - 4096) * kToFull;
    }
    t[0] = Clip<WORD>(RoundHalfUp(b), 0, 65535);
    t[1] = Clip<WORD>(RoundHalfUp(g), 0, 65535);
    t[2] = Clip<WORD>(RoundHalfUp(r), 0, 65535);
    return 1;
}

namespace {

void RenderLine(BYTE* row, CDib* p, int line)
{
    const int w = p->m_nWidth;
    // The cast comes before the product so that the index is computed in size_t and not in int.
    const size_t base = static_cast<size_t>(line) * w;
    if (p->HasRgbPlanes()) {
        for (int k = 0; k < w; ++k) {
            row[3 * k] = p->m_pB[base + k] >> 8;
            row[3 * k + 1] = p->m_pG[base + k] >> 8;
            row[3 * k + 2] = p->m_pR[base + k] >> 8;
        }
    } else {
        for (int k = 0; k < w; ++k) {
            BYTE* px = row + 3 * k;
            // The pixel's own bytes in the row serve as the triple: loaded as Cr, Cb, Y, then
            // turned into B, G, R in place. The row's padding bytes are not written.
            px[0] = p->m_pCr[base + k] >> 8;
            px[1] = p->m_pCb[base + k] >> 8;
            px[2] = p->m_pY[base + k] >> 8;
            YCbCrToRgb8(px);
        }
    }
}

}  // namespace

// The matrix needs m_nHeight rows, each of MatrixStride(m_nWidth) bytes or more. A picture with
// neither set of planes complete leaves it as it is.
void RenderMatrix(Matrix matrix, int fieldMode, CDib* p)
{
    if (!matrix || (!p->HasRgbPlanes() && !p->HasYCbCrPlanes())) return;
    const int h = p->m_nHeight;
    const size_t stride = static_cast<size_t>(MatrixStride(p->m_nWidth));
    if (fieldMode == 0) {
        for (int l = 0; l < h; ++l) RenderLine(matrix[l], p, l);
        return;
    }
    if (fieldMode == 2 && h > 0) {
        std::memset(matrix[0], 0, stride);
        std::memset(matrix[h - 1], 0, stride);
    }
    for (int l = (fieldMode == 1) ? 0 : 1; l + 1 < h; l += 2) {
        RenderLine(matrix[l], p, l);
        std::memcpy(matrix[l + 1], matrix[l], stride);
    }
}

void YCbCr422ToMatrix(CDib* p, Matrix matrix, const BYTE* luma, const BYTE* chroma)
{
    const int w = p->m_nWidth, h = p->m_nHeight;
    const RgbTable& toRgb = ToRgb();
    if (w % 2 == 0) {
        // Pixel pairs start on even columns: one chroma pair serves two pixels.
        for (int i = 0; i < h; ++i) {
            BYTE* px = matrix[i];
            const size_t base = static_cast<size_t>(i) * w;
            const BYTE* y = luma + base;
            const BYTE* c = chroma + base;
            for (int k = 0; k < w; k += 2, px += 6) {
                const int cb = c[k] - 128, cr = c[k + 1] - 128;
                // The chroma terms are worked out once for both pixels. They must stay equal to
                // those in YCbCrToRgb8, which handles odd widths.
                const int bt = 444 * cb, gt = -179 * cr - 86 * cb, rt = 351 * cr;
                const int y0 = 256 * y[k] - 4096, y1 = 256 * y[k + 1] - 4096;
                px[0] = toRgb(y0 + bt);
                px[1] = toRgb(y0 + gt);
                px[2] = toRgb(y0 + rt);
                px[3] = toRgb(y1 + bt);
                px[4] = toRgb(y1 + gt);
                px[5] = toRgb(y1 + rt);
            }
        }
        return;
    }
    const size_t last = static_cast<size_t>(w) * h - 1;
    for (int i = 0; i < h; ++i) {
        BYTE* row = matrix[i];
        const size_t base = static_cast<size_t>(i) * w;
        for (int k = 0; k < w; ++k) {
            const size_t n = base + k;
            const size_t even = n & ~size_t(1);
            BYTE* px = row + 3 * k;
            // The last pixel of an odd count has no pair: its Cr is the one
            // of the pair before it (none at all in a one-pixel picture).
            px[0] = even < last ? chroma[even + 1] : last > 0 ? chroma[last - 1] : 128;
            px[1] = chroma[even];
            px[2] = luma[n];
            YCbCrToRgb8(px);
        }
    }
}

BOOL CDib::InsertBlock(BYTE** rows, int x, int y, int width, int height, const BYTE key[3], BOOL useKey)
{
    // Clip the block to the picture: nothing outside planes or matrix is touched.
    const int i0 = std::max(0, -y), j0 = std::max(0, -x);
    // For a block 10 wide at x = -2 in a picture 8 wide, j runs from 2 to 9 and fills columns 0 to
    // 7. A block wholly outside gives an empty range.
    const int i1 = std::min(height, m_nHeight - y), j1 = std::min(width, m_nWidth - x);
    const bool rgb = HasRgbPlanes(), ycbcr = !rgb && HasYCbCrPlanes();
    for (int i = i0; i < i1; ++i) {
        const BYTE* src = rows[i];
        for (int j = j0; j < j1; ++j) {
            const BYTE b = src[3 * j], g = src[3 * j + 1], r = src[3 * j + 2];
            // The key is stored as R, G, B while the rows hold B, G, R, so the indices run in
            // opposite directions.
            if (useKey && b == key[2] && g == key[1] && r == key[0]) continue;
            const size_t n = static_cast<size_t>(y + i) * m_nWidth + (x + j);
            if (rgb) {
                // Samples carry the byte in their upper half; the shift by 8 in RenderLine gives
                // it back exactly.
                m_pB[n] = b * 256;
                m_pG[n] = g * 256;
                m_pR[n] = r * 256;
            } else if (ycbcr) {
                WORD t[3] = {static_cast<WORD>(b * 256), static_cast<WORD>(g * 256), static_cast<WORD>(r * 256)};
                RgbToYCbCr16(this, t);
                m_pCr[n] = t[0];
                m_pCb[n] = t[1];
                m_pY[n] = t[2];
            } else if (m_ppMatrix) {
                BYTE* dst = m_ppMatrix[y + i] + 3 * (x + j);
                dst[0] = b;
                dst[1] = g;
                dst[2] = r;
            }
        }
    }
    // Only the planes were changed, so the whole matrix is drawn again from them. Without planes
    // the loop has already written to the matrix.
    if (rgb || ycbcr) RenderMatrix(m_ppMatrix, m_nFieldMode, this);
    PrepareViewMatrix();
    return 1;
}

I420Frame BuildI420Frame(CDib* p)
{
    I420Frame frame;
    const int w = p->m_nWidth & ~1, h = p->m_nHeight & ~1;
    // One luma byte per pixel plus a quarter each for Cb and Cr: 720 x 576 takes 622080 bytes.
    const size_t size = static_cast<size_t>(w) * h * 3 / 2;
    // At least one byte is allocated, so null data means failure, while an empty picture gives
    // data with size 0.
    frame.data.reset(new (std::nothrow) BYTE[size ? size : 1]);
    if (!frame.data) {
        p->m_strError = "Not enough memory!";
        return frame;
    }
    frame.size = size;
    BYTE* out = frame.data.get();
    const size_t stride = static_cast<size_t>(p->m_nWidth);

    // The YCbCr planes made here stay in the picture, so a later call finds them. Leftovers of an
    // incomplete set are deleted first, or they would leak.
    if (!p->HasYCbCrPlanes() && p->HasRgbPlanes()) {
        const int pw = p->m_nWidth, ph = p->m_nHeight;
        delete[] p->m_pY;
        delete[] p->m_pCb;
        delete[] p->m_pCr;
        p->m_pY = AllocPlane(pw, ph);
        p->m_pCb = AllocPlane(pw, ph);
        p->m_pCr = AllocPlane(pw, ph);
        if (!p->HasYCbCrPlanes()) {
            // FreePlanes drops all six planes, RGB included. The frame buffer is released on
            // return by its unique_ptr.
            p->FreePlanes();
            p->m_strError = "Not enough memory!";
            return {};
        }
        const size_t n = static_cast<size_t>(pw) * ph;
        for (size_t i = 0; i < n; ++i) {
            WORD t[3] = {p->m_pB[i], p->m_pG[i], p->m_pR[i]};
            RgbToYCbCr16(p, t);
            p->m_pCr[i] = t[0];
            p->m_pCb[i] = t[1];
            p->m_pY[i] = t[2];
        }
    }

    if (p->HasYCbCrPlanes() && w > 0 && h > 0) {
        BYTE* y = out;
        for (int l = 0; l < h; ++l)
            for (int c = 0; c < w; ++c) *y++ = p->m_pY[l * stride + c] >> 8;
        BYTE* cb = out + static_cast<size_t>(w) * h;
        BYTE* cr = cb + static_cast<size_t>(w) * h / 4;
        for (int l = 0; l < h; l += 2) {
            // Each chroma byte is the mean of a 2 x 2 block: the shift by 10 divides by 4 and
            // takes the high byte, so four samples of 32768 give 128. The even w and h keep c + 1
            // and line b inside the planes.
            const size_t a = l * stride, b = a + stride;
            for (int c = 0; c < w; c += 2) {
                *cb++ = static_cast<BYTE>((p->m_pCb[a + c] + p->m_pCb[a + c + 1] + p->m_pCb[b + c] + p->m_pCb[b + c + 1]) >> 10);
                *cr++ = static_cast<BYTE>((p->m_pCr[a + c] + p->m_pCr[a + c + 1] + p->m_pCr[b + c] + p->m_pCr[b + c + 1]) >> 10);
            }
        }
        return frame;
    }

    if (!p->HasYCbCrPlanes() && p->m_ppMatrix) {
        if (p->m_bWarnNoYUV) {
            ShowMessage("Checking YUV-Data", "No YUV-Data in File.\nUsing RGB as source data.\n\nWARNING: Reduced color space!",
                        MessageIcon::Warning);
            // Cleared after the first warning, so packing many pictures through the same object
            // asks for attention once.
            p->m_bWarnNoYUV = false;
        }
        BYTE* cb = out + static_cast<size_t>(w) * h;
        BYTE* cr = cb + static_cast<size_t>(w) * h / 4;
        for (int l = 0; l < h; ++l) {
            for (int c = 0; c < w; ++c) {
                BYTE t[3];
                // Works on a copy because the conversion is in place and the matrix must keep its
                // RGB pixels.
                std::memcpy(t, p->m_ppMatrix[l] + 3 * c, 3);
                RgbToYCbCr8(t);
                out[static_cast<size_t>(l) * w + c] = t[2];
                // Chroma comes from the top-left pixel of each 2 x 2 block, without averaging.
                if (!(l & 1) && !(c & 1)) {
                    *cb++ = t[1];
                    *cr++ = t[0];
                }
            }
        }
    }
    return frame;
}
