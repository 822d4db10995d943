#pragma once
// Colour conversions between RGB and YCbCr and the moves between sample
// planes, display matrix and 4:2:0 frames. A triple holds (B, G, R) as RGB
// and (Cr, Cb, Y) as YCbCr.
#include <cstddef>
#include <memory>

#include "image/dib.h"

BOOL RgbToYCbCr8(BYTE triple[3]);
BOOL YCbCrToRgb8(BYTE triple[3]);
BOOL RgbToYCbCr16(const CDib* picture, WORD triple[3]);
BOOL YCbCrToRgb16(const CDib* picture, WORD triple[3]);

// True when the 16-bit conversions of this picture use BT.709.
bool UsesBt709(const CDib* picture);

// The rounding of every conversion: towards zero, plus one from a half up.
inline long RoundHalfUp(double x)
{
    const long i = static_cast<long>(x);
    return (x - static_cast<double>(i) >= 0.5) ? i + 1 : i;
}

// Planes (R, G, B first, else Y, Cb, Cr) to the matrix; field mode 0, 1 or 2.
void RenderMatrix(Matrix matrix, int fieldMode, CDib* picture);
// 8-bit luma and pairwise chroma (Cb at even, Cr at odd index) to the matrix.
void YCbCr422ToMatrix(CDib* picture, Matrix matrix, const BYTE* luma, const BYTE* chroma);

struct I420Frame {
    std::unique_ptr<BYTE[]> data;
    size_t size = 0;
};
// The picture as one 8-bit planar 4:2:0 frame (Y, Cb, Cr blocks). An odd
// width or height is rounded down to even. Null data on failure (m_strError).
I420Frame BuildI420Frame(CDib* picture);
