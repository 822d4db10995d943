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
    for (int l = 0; l < m_nHeight; ++l) {
        BYTE* row = m_ppMatrix[l];
        for (int c = 0; c < m_nWidth; ++c) {
            const size_t i = static_cast<size_t>(l) * m_nWidth + c;
            row[3 * c] = static_cast<BYTE>(m_pB[i] >> 8);
            row[3 * c + 1] = static_cast<BYTE>(m_pG[i] >> 8);
            row[3 * c + 2] = static_cast<BYTE>(m_pR[i] >> 8);
        }
    }
    return 1;
}

BOOL CTimeCode::LoadPicture(std::string) { return GotoPicture(1); }

namespace {

unsigned LoadSample(const BYTE* row, int index, bool wide)
{
    if (!wide) return row[index];
    return row[2 * index] | static_cast<unsigned>(row[2 * index + 1]) << 8;
}

void StoreSample(BYTE* row, int index, bool wide, unsigned value)
{
    if (!wide) {
        row[index] = static_cast<BYTE>(value);
        return;
    }
    row[2 * index] = static_cast<BYTE>(value);
    row[2 * index + 1] = static_cast<BYTE>(value >> 8);
}

}  // namespace

void CTimeCode::BurnInto(const CDib& colours, const StoredRows& rows, int x, int y) const
{
    // The dots are taken from the 8-bit matrix, as InsertBlock and
    // BuildI420Frame take them, so an 8-bit 4:2:0 burn equals the copy made
    // through the whole picture and every depth gets the same levels.
    const int sw = m_nWidth, sh = m_nHeight;
    const bool wide = rows.depth > 8;
    const int down = 16 - rows.depth;
    // Each strip pixel as 1 + the index of its dot colour among those met,
    // 0 for the white around the dots; the colours as (Cr, Cb, Y). The strip
    // has two, so every pixel is matched once and converted rarely.
    std::vector<BYTE> kinds(static_cast<size_t>(sw) * sh);
    // Colours are matched as packed integers: a byte-wise compare per pixel
    // cost more than the rest of the burn.
    std::vector<uint32_t> seen;
    std::vector<std::array<WORD, 3>> converted;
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
                if (k == seen.size()) {
                    seen.push_back(key);
                    std::array<WORD, 3> t{};
                    for (int i = 0; i < 3; ++i) t[i] = static_cast<WORD>(bgr[i] * 256);
                    RgbToYCbCr16(&colours, t.data());
                    converted.push_back(t);
                }
                lastKey = key;
                // More colours than a byte counts cannot come from GotoPicture.
                lastKind = static_cast<BYTE>(std::min<size_t>(k + 1, 255));
            }
            kindRow[c] = lastKind;
        }
    }
    for (int r = 0; r < sh; ++r) {
        BYTE* line = rows.luma + static_cast<size_t>(y + r - rows.yRow) * rows.lumaStride;
        const BYTE* kindRow = kinds.data() + static_cast<size_t>(r) * sw;
        for (int c = 0; c < sw; ++c)
            if (const BYTE k = kindRow[c]) StoreSample(line, x + c, wide, converted[k - 1][2] >> down);
    }
    if (!rows.cb) return;
    const int bw = 1 << rows.shiftX, bh = 1 << rows.shiftY;
    const int shift = rows.shiftX + rows.shiftY + down;
    // The strip's rows in each block row (null outside the strip); blocks
    // sum the dots they hold and their own sample for every other pixel.
    std::vector<const BYTE*> kindRows(static_cast<size_t>(bh));
    const auto burnChroma = [&](auto wideTag) {
        constexpr bool kWide = decltype(wideTag)::value;
        for (int br = y >> rows.shiftY; br <= (y + sh - 1) >> rows.shiftY; ++br) {
            BYTE* cbLine = rows.cb + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            BYTE* crLine = rows.cr + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            for (int dy = 0; dy < bh; ++dy) {
                const int r = br * bh + dy - y;
                const BYTE* kindRow = r >= 0 && r < sh ? kinds.data() + static_cast<size_t>(r) * sw : nullptr;
                kindRows[static_cast<size_t>(dy)] = kindRow;
            }
            for (int bc = x >> rows.shiftX; bc <= (x + sw - 1) >> rows.shiftX; ++bc) {
                const int c0 = bc * bw - x;
                unsigned cb = 0, cr = 0, own = 0;
                for (const BYTE* kindRow : kindRows)
                    for (int c = c0; c < c0 + bw; ++c) {
                        const BYTE k = kindRow && c >= 0 && c < sw ? kindRow[c] : 0;
                        if (k) {
                            cb += converted[k - 1][1];
                            cr += converted[k - 1][0];
                        } else {
                            ++own;
                        }
                    }
                cb += own * (LoadSample(cbLine, bc, kWide) << down);
                cr += own * (LoadSample(crLine, bc, kWide) << down);
                StoreSample(cbLine, bc, kWide, cb >> shift);
                StoreSample(crLine, bc, kWide, cr >> shift);
            }
        }
    };
    if (wide)
        burnChroma(std::true_type{});
    else
        burnChroma(std::false_type{});
}
