#include "strip_paste.h"

#include "image/color.h"

namespace avitest {

void PasteStrip(const CTimeCode& strip, uint8_t* luma, size_t stride, int x, int y,
                const std::vector<std::pair<int, int>>& cellLuma)
{
    CDib converter;
    for (int r = 0; r < strip.m_nHeight; ++r)
        for (int c = 0; c < strip.m_nWidth; ++c) {
            const BYTE* bgr = strip.m_ppMatrix[r] + 3 * c;
            if (bgr[0] == 255 && bgr[1] == 255 && bgr[2] == 255) continue;
            WORD t[3] = {static_cast<WORD>(bgr[0] * 256), static_cast<WORD>(bgr[1] * 256),
                         static_cast<WORD>(bgr[2] * 256)};
            RgbToYCbCr16(&converter, t);
            uint8_t value = static_cast<uint8_t>(t[2] >> 8);
            for (const auto& [k, v] : cellLuma)
                if (c / strip.m_nCellSize == k) value = static_cast<uint8_t>(v);
            luma[static_cast<size_t>(y + r) * stride + x + c] = value;
        }
}

}  // namespace avitest
