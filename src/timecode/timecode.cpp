#include "timecode/timecode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "image/color.h"

namespace {

// Nonzero insets of rows 1..6 of a cell, mirrored to the bottom rows.
const int* InsetProfile(int cell)
{
    static constexpr int k8[] = {1, 0, 0, 0, 0, 0};
    static constexpr int k12[] = {2, 1, 0, 0, 0, 0};
    static constexpr int k16[] = {3, 2, 1, 0, 0, 0};
    static constexpr int k18[] = {5, 3, 1, 1, 0, 0};
    static constexpr int k20[] = {5, 3, 2, 1, 1, 0};
    static constexpr int k22[] = {5, 4, 2, 2, 1, 0};
    static constexpr int k24[] = {6, 4, 3, 2, 1, 1};
    if (cell <= 6) return nullptr;
    if (cell <= 10) return k8;
    if (cell <= 14) return k12;
    if (cell == 16) return k16;
    if (cell == 18) return k18;
    if (cell == 20) return k20;
    if (cell == 22) return k22;
    return k24;
}

}  // namespace

int CTimeCode::CellSizeFor(int width)
{
    switch (width) {
    case 720: return 12;
    case 1280: return 20;
    case 1920: return 24;
    default: return std::max(4, 2 * static_cast<int>(7LL * width / 820));
    }
}

bool CTimeCode::CellOn(int k, int number, int lastPicture)
{
    const unsigned v = static_cast<unsigned>(number - 1) & 0xFFFF;
    if (k < 4) return k % 2 == 0;
    if (k < 20) return (v >> (k - 4)) & 1;
    if (k == 20) return number == lastPicture;
    if (k < 37) return (v >> (36 - k)) & 1;
    return k % 2 == 0;
}

CTimeCode::Placement CTimeCode::Place(int pictureWidth, int pictureHeight, int cellSize, int positionPercent)
{
    // Floor division also for a strip wider than the picture.
    const auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    return {static_cast<int>(floorDiv(pictureWidth - kCells * static_cast<long long>(cellSize), 2)),
            static_cast<int>(floorDiv(static_cast<long long>(pictureHeight) * positionPercent, 100) - cellSize / 2)};
}

CTimeCode::CTimeCode(int width)
{
    FreePlanes();
    m_nCellSize = CellSizeFor(width);
    m_nWidth = m_nOrigWidth = kCells * m_nCellSize;
    m_nHeight = m_nOrigHeight = m_nCellSize;
    m_pR = AllocPlane(m_nWidth, m_nHeight);
    m_pG = AllocPlane(m_nWidth, m_nHeight);
    m_pB = AllocPlane(m_nWidth, m_nHeight);
    m_pInset = new (std::nothrow) int[m_nCellSize]();
    if (m_pInset) {
        if (const int* profile = InsetProfile(m_nCellSize)) {
            for (int r = 1; r <= 6 && r < m_nCellSize / 2; ++r) {
                m_pInset[r] = profile[r - 1];
                m_pInset[m_nCellSize - 1 - r] = profile[r - 1];
            }
        }
    }
    m_ppMatrix = AllocMatrix(m_nWidth, m_nHeight);
}

CTimeCode::~CTimeCode() { delete[] m_pInset; }

const char* CTimeCode::GetRuntimeClass() const { return "CTimeCode"; }

void CTimeCode::PaintCell(int& k, bool on)
{
    const WORD* colour = on ? kOn : kOff;
    const int cell = m_nCellSize;
    for (int r = 1; r <= cell - 2; ++r) {
        const int inset = m_pInset ? m_pInset[r] : 0;
        for (int c = inset + 1; c <= cell - inset - 2; ++c) {
            const size_t i = static_cast<size_t>(r) * m_nWidth + k * cell + c;
            m_pR[i] = colour[0];
            m_pG[i] = colour[1];
            m_pB[i] = colour[2];
        }
    }
    ++k;
}

BOOL CTimeCode::GotoPicture(int number)
{
    if (!HasRgbPlanes()) return 0;
    const size_t n = static_cast<size_t>(m_nWidth) * m_nHeight;
    std::fill_n(m_pR, n, 0xFFFF);
    std::fill_n(m_pG, n, 0xFFFF);
    std::fill_n(m_pB, n, 0xFFFF);
    for (int k = 0; k < kCells;) PaintCell(k, CellOn(k, number, m_nLastPicture));
    if (!m_ppMatrix) return 0;
    // Locals: a byte stored through the matrix could alias the members, which
    // would then be loaded again for every pixel.
    const WORD *red = m_pR, *green = m_pG, *blue = m_pB;
    const int width = m_nWidth;
    for (int l = 0; l < m_nHeight; ++l) {
        BYTE* row = m_ppMatrix[l];
        const size_t first = static_cast<size_t>(l) * width;
        for (int c = 0; c < width; ++c) {
            row[3 * c] = static_cast<BYTE>(blue[first + c] >> 8);
            row[3 * c + 1] = static_cast<BYTE>(green[first + c] >> 8);
            row[3 * c + 2] = static_cast<BYTE>(red[first + c] >> 8);
        }
    }
    return 1;
}

BOOL CTimeCode::LoadPicture(std::string) { return GotoPicture(1); }

namespace {

template <bool kWide>
unsigned LoadSample(const BYTE* row, int index)
{
    if constexpr (!kWide) return row[index];
    return row[2 * index] | static_cast<unsigned>(row[2 * index + 1]) << 8;
}

template <bool kWide>
void StoreSample(BYTE* row, int index, unsigned value)
{
    if constexpr (!kWide) {
        row[index] = static_cast<BYTE>(value);
    } else {
        row[2 * index] = static_cast<BYTE>(value);
        row[2 * index + 1] = static_cast<BYTE>(value >> 8);
    }
}

// A block's sums over the strip's kinds: 16-bit Cb and Cr of its dots, and
// how many they are. Sizes known at compile time let the common blocks be
// added without loops around two or four pixels.
struct BlockSum {
    unsigned cb = 0, cr = 0, dots = 0;
};

template <int kW, int kH>
BlockSum SumBlock(const BYTE* kinds, size_t stride, int w, int h, const unsigned* cbOf, const unsigned* crOf)
{
    if constexpr (kW > 0) w = kW;
    if constexpr (kH > 0) h = kH;
    BlockSum sum;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const BYTE k = kinds[static_cast<size_t>(r) * stride + c];
            sum.cb += cbOf[k];
            sum.cr += crOf[k];
            sum.dots += k != 0;
        }
    return sum;
}

}  // namespace

void CTimeCode::BurnInto(const CDib& colours, const StoredRows& rows, int x, int y) const
{
    // The dots are taken from the 8-bit matrix, as InsertBlock and
    // BuildI420Frame take them, so an 8-bit 4:2:0 burn equals the copy made
    // through the whole picture and every depth gets the same levels.
    const int sw = m_nWidth, sh = m_nHeight;
    const int down = 16 - rows.depth;
    // Each strip pixel as 1 + the index of its dot colour among those met,
    // 0 for the white around the dots. The strip has two colours, so every
    // pixel is matched once and converted rarely.
    std::vector<BYTE> kinds(static_cast<size_t>(sw) * sh);
    // Colours are matched as packed integers: a byte-wise compare per pixel
    // cost more than the rest of the burn.
    std::vector<uint32_t> seen;
    // By kind, 16-bit; kind 0 adds nothing, so a block's sums need no branch.
    std::vector<unsigned> lumaOf(1), cbOf(1), crOf(1);
    // Runs of one colour are the rule: only a change of colour is looked up.
    uint32_t lastKey = 0xFFFFFF;
    BYTE lastKind = 0;
    for (int r = 0; r < sh; ++r) {
        const BYTE* bgr = m_ppMatrix[r];
        BYTE* kindRow = kinds.data() + static_cast<size_t>(r) * sw;
        for (int c = 0; c < sw; ++c, bgr += 3) {
            const uint32_t key = bgr[0] | static_cast<uint32_t>(bgr[1]) << 8 | static_cast<uint32_t>(bgr[2]) << 16;
            if (key == 0xFFFFFF) continue;
            if (key != lastKey) {
                const size_t k = static_cast<size_t>(std::find(seen.begin(), seen.end(), key) - seen.begin());
                // More colours than a byte counts cannot come from GotoPicture.
                if (k == seen.size() && k < 255) {
                    seen.push_back(key);
                    std::array<WORD, 3> t{};
                    for (int i = 0; i < 3; ++i) t[i] = static_cast<WORD>(bgr[i] * 256);
                    RgbToYCbCr16(&colours, t.data());
                    crOf.push_back(t[0]);
                    cbOf.push_back(t[1]);
                    lumaOf.push_back(t[2]);
                }
                lastKey = key;
                lastKind = static_cast<BYTE>(std::min<size_t>(k + 1, 255));
            }
            kindRow[c] = lastKind;
        }
    }
    for (unsigned& v : lumaOf) v >>= down;
    const int bw = 1 << rows.shiftX, bh = 1 << rows.shiftY;
    const int shift = rows.shiftX + rows.shiftY + down;
    const auto burn = [&](auto wideTag) {
        constexpr bool kWide = decltype(wideTag)::value;
        for (int r = 0; r < sh; ++r) {
            BYTE* line = rows.luma + static_cast<size_t>(y + r - rows.yRow) * rows.lumaStride;
            const BYTE* kindRow = kinds.data() + static_cast<size_t>(r) * sw;
            for (int c = 0; c < sw; ++c)
                if (const BYTE k = kindRow[c]) StoreSample<kWide>(line, x + c, lumaOf[k]);
        }
        if (!rows.cb) return;
        // Blocks sum the dots they hold and their own sample for every other
        // pixel, those outside the strip included.
        const int firstColumn = x >> rows.shiftX, lastColumn = (x + sw - 1) >> rows.shiftX;
        for (int br = y >> rows.shiftY; br <= (y + sh - 1) >> rows.shiftY; ++br) {
            BYTE* cbLine = rows.cb + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            BYTE* crLine = rows.cr + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            const int r0 = std::max(br * bh - y, 0), r1 = std::min(br * bh + bh - y, sh);
            for (int bc = firstColumn; bc <= lastColumn; ++bc) {
                const int c0 = std::max(bc * bw - x, 0), c1 = std::min(bc * bw + bw - x, sw);
                const BYTE* block = kinds.data() + static_cast<size_t>(r0) * sw + c0;
                const int w = c1 - c0, h = r1 - r0;
                const auto sum = [&]<int kW, int kH>() {
                    return SumBlock<kW, kH>(block, static_cast<size_t>(sw), w, h, cbOf.data(), crOf.data());
                };
                BlockSum s;
                if (w == 2 && h == 2)
                    s = sum.template operator()<2, 2>();
                else if (w == 2 && h == 1)
                    s = sum.template operator()<2, 1>();
                else if (w == 1 && h == 1)
                    s = sum.template operator()<1, 1>();
                else
                    s = sum.template operator()<0, 0>();
                const unsigned own = static_cast<unsigned>(bw * bh) - s.dots;
                StoreSample<kWide>(cbLine, bc, (s.cb + own * (LoadSample<kWide>(cbLine, bc) << down)) >> shift);
                StoreSample<kWide>(crLine, bc, (s.cr + own * (LoadSample<kWide>(crLine, bc) << down)) >> shift);
            }
        }
    };
    if (rows.depth > 8)
        burn(std::true_type{});
    else
        burn(std::false_type{});
}
