/*
 * Draws strips into grey pictures and writes them as a Y4M file. WriteStripY4m sets the strip to
 * each number with GotoPicture, then PasteStrip converts its colours to luma and overwrites the
 * plane, leaving it untouched under white pixels.
 */
#include "strip_paste.h"

#include <fstream>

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
            // The channels went in as 8-bit values times 256, so the high byte of the luma is the
            // 8-bit result.
            uint8_t value = static_cast<uint8_t>(t[2] >> 8);
            for (const auto& [k, v] : cellLuma)
                if (c / strip.m_nCellSize == k) value = static_cast<uint8_t>(v);
            // Nothing is clipped here, so the strip at (x, y) must lie wholly inside the plane.
            luma[static_cast<size_t>(y + r) * stride + x + c] = value;
        }
}

std::string WriteStripY4m(const std::string& path, const std::vector<int>& numbers)
{
    constexpr int kWidth = 352, kHeight = 288;
    std::ofstream out(path, std::ios::binary);
    out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F25:1 Ip A1:1 C420jpeg\n";
    CTimeCode strip(kWidth);
    const CTimeCode::Placement at = CTimeCode::Place(kWidth, kHeight, strip.m_nCellSize, 50);
    std::vector<std::pair<int, int>> smudged;
    // Every even cell from 0 to 40, 21 in all, gets the grey of the picture.
    for (int k = 0; k < 41; k += 2) smudged.emplace_back(k, 128);
    // Both chroma planes at once: 2 x 176 x 144 = 50688 bytes of neutral 128.
    const std::vector<uint8_t> chroma(kWidth * kHeight / 2, 128);
    for (const int number : numbers) {
        std::vector<uint8_t> luma(kWidth * kHeight, 128);
        if (number != 0 && strip.GotoPicture(number < 0 ? 1 : number))
            PasteStrip(strip, luma.data(), kWidth, at.x, at.y, number < 0 ? smudged : std::vector<std::pair<int, int>>{});
        out << "FRAME\n";
        out.write(reinterpret_cast<const char*>(luma.data()), static_cast<std::streamsize>(luma.size()));
        out.write(reinterpret_cast<const char*>(chroma.data()), static_cast<std::streamsize>(chroma.size()));
    }
    return out.good() ? path : std::string();
}

}  // namespace avitest
