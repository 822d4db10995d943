/*
 * Draws a picture number as a row of round dots, one per cell, either as a picture of its own or
 * straight into the stored YCbCr rows of another picture. CellOn decides which cells are on and
 * DotRun which pixels a dot covers; GotoPicture and BurnInto both build on these two, so the
 * strips have the same shape. GotoPicture paints the object's RGB planes and copies them to the
 * byte matrix. BurnInto needs no GotoPicture before it and leaves the object unchanged.
 */
#include "timecode/timecode.h"

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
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
    // Without a profile the insets stay zero and the dots are squares; cells this small have no
    // room for rounded corners.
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
    // The rule makes the 41 cells span at most about 70 percent of the width, always with an even
    // cell size: 3840 gives 32, doubled to 64. For 1920 it would give 32 instead of the 24 above.
    // The minimum of 4 leaves a dot of 2 by 2 pixels, but makes the strip 164 pixels wide even in
    // a narrower picture.
    default: return std::max(4, 2 * static_cast<int>(7LL * width / 820));
    }
}

bool CTimeCode::CellOn(int k, int number, int lastPicture)
{
    // Numbers repeat after 65536: that one sets all 16 bits, and 65537 looks like 1 again.
    const unsigned v = static_cast<unsigned>(number - 1) & 0xFFFF;
    if (k < 4) return k % 2 == 0;
    // The first copy runs from the lowest bit at cell 4 up to the highest at cell 19; the second,
    // in cells 21 to 36, is its mirror image. Number 3 has the value 2, so of the data cells only
    // 5 and 35 are on.
    if (k < 20) return (v >> (k - 4)) & 1;
    // Compares the whole number, not its low 16 bits, so a number that merely looks the same after
    // a wrap does not set the flag.
    if (k == 20) return number == lastPicture;
    if (k < 37) return (v >> (36 - k)) & 1;
    return k % 2 == 0;
}

CTimeCode::Placement CTimeCode::Place(int pictureWidth, int pictureHeight, int cellSize, int positionPercent)
{
    // Floor division also for a strip wider than the picture.
    const auto floorDiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // The strip is centred across the picture, and the percentage places its centre line: height
    // 1080 at 90 percent with cells of 24 gives 972 - 12 = 960. Near 0 or 100 percent part of the
    // strip falls outside the picture.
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
    // The zeros matter for the rows the profile does not reach. If the allocation fails, DotRun
    // takes every inset as zero and the dots become squares.
    m_pInset = new (std::nothrow) int[m_nCellSize]();
    if (m_pInset) {
        if (const int* profile = InsetProfile(m_nCellSize)) {
            // The bound of half a cell keeps the two mirrored halves from overlapping: a cell of 8
            // fills rows 1 to 3 and 6 down to 4.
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

CTimeCode::Run CTimeCode::DotRun(int k, int r) const
{
    const int cell = m_nCellSize;
    if (r < 1 || r > cell - 2) return {0, 0};
    const int inset = m_pInset ? m_pInset[r] : 0;
    // Columns count from the strip's left edge, the end excluded. At least one pixel stays free on
    // each side, as do the first and last row. In a cell of 12, cell 1 covers columns 15 to 20 in
    // row 1 (inset 2) and 13 to 22 in row 3 (inset 0).
    return {k * cell + inset + 1, k * cell + cell - inset - 1};
}

void CTimeCode::PaintCell(int& k, bool on)
{
    const WORD* colour = on ? kOn : kOff;
    for (int r = 1; r < m_nHeight; ++r) {
        const auto [from, to] = DotRun(k, r);
        for (int c = from; c < to; ++c) {
            const size_t i = static_cast<size_t>(r) * m_nWidth + c;
            m_pR[i] = colour[0];
            m_pG[i] = colour[1];
            m_pB[i] = colour[2];
        }
    }
    // Advances the caller's counter; the loop in GotoPicture has no increment of its own and would
    // not end without this.
    ++k;
}

BOOL CTimeCode::GotoPicture(int number)
{
    if (!HasRgbPlanes()) return 0;
    const size_t n = static_cast<size_t>(m_nWidth) * m_nHeight;
    // PaintCell touches only the dots, so the white around them has to come from here.
    std::fill_n(m_pR, n, 0xFFFF);
    std::fill_n(m_pG, n, 0xFFFF);
    std::fill_n(m_pB, n, 0xFFFF);
    for (int k = 0; k < kCells;) PaintCell(k, CellOn(k, number, m_nLastPicture));
    // The planes are already painted at this point, but without a matrix the call still reports
    // failure.
    if (!m_ppMatrix) return 0;
    // Locals: a byte stored through the matrix could alias the members, which
    // would then be loaded again for every pixel.
    const WORD *red = m_pR, *green = m_pG, *blue = m_pB;
    const int width = m_nWidth;
    for (int l = 0; l < m_nHeight; ++l) {
        BYTE* row = m_ppMatrix[l];
        const size_t first = static_cast<size_t>(l) * width;
        for (int c = 0; c < width; ++c) {
            // The matrix holds blue, green, red, each the high byte of the 16-bit sample.
            row[3 * c] = static_cast<BYTE>(blue[first + c] >> 8);
            row[3 * c + 1] = static_cast<BYTE>(green[first + c] >> 8);
            row[3 * c + 2] = static_cast<BYTE>(red[first + c] >> 8);
        }
    }
    return 1;
}

// The name is ignored; the strip is generated, starting with number 1.
BOOL CTimeCode::LoadPicture(std::string) { return GotoPicture(1); }

namespace {

template <bool kWide>
unsigned LoadSample(const BYTE* row, int index)
{
    if constexpr (!kWide) return row[index];
    // The index counts samples, not bytes. Wide samples are put together low byte first, whatever
    // the machine's own byte order or the row's alignment.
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

}  // namespace

void CTimeCode::BurnInto(int number, const CDib& colours, const StoredRows& rows, int x, int y) const
{
    const int sw = m_nWidth, sh = m_nHeight;
    // Distance from 16 bits to the stored depth: 8 for 8-bit samples, 6 for 10-bit ones.
    const int down = 16 - rows.depth;
    // By kind (0 the white around the dots, 1 on, 2 off), 16-bit. The dot
    // colours are those of the 8-bit matrix, as InsertBlock and BuildI420Frame
    // take them, so an 8-bit 4:2:0 burn equals the copy made through the whole
    // picture and every depth gets the same levels.
    unsigned lumaOf[3] = {}, cbOf[3] = {}, crOf[3] = {};  // [0] unused
    for (const auto& [kind, colour] : {std::pair{1, kOn}, std::pair{2, kOff}}) {
        // The conversion works in place on blue, green, red and leaves Cr, Cb and luma in that
        // order. Luma is cut to the stored depth at once, while chroma stays at 16 bits so that
        // the block averages round down only once.
        WORD t[3] = {static_cast<WORD>(colour[2] & 0xFF00), static_cast<WORD>(colour[1] & 0xFF00),
                     static_cast<WORD>(colour[0] & 0xFF00)};
        RgbToYCbCr16(&colours, t);
        crOf[kind] = t[0];
        cbOf[kind] = t[1];
        lumaOf[kind] = t[2] >> down;
    }
    // Each cell's kind, and each strip pixel's, for the chroma blocks.
    BYTE cellKind[kCells];
    for (int k = 0; k < kCells; ++k) cellKind[k] = CellOn(k, number, m_nLastPicture) ? 1 : 2;
    // Starts as all zeros, kind 0, which marks the pixels between the dots; they keep the
    // picture's own luma.
    std::vector<BYTE> kinds(static_cast<size_t>(sw) * sh);
    const int bw = 1 << rows.shiftX, bh = 1 << rows.shiftY;
    const int shift = rows.shiftX + rows.shiftY + down;
    // Per strip column of one block row: the dots on and off it holds.
    std::vector<BYTE> onIn(static_cast<size_t>(sw)), offIn(static_cast<size_t>(sw));
    const auto burn = [&](auto wideTag) {
        constexpr bool kWide = decltype(wideTag)::value;
        // The dots as PaintCell draws them.
        for (int r = 0; r < sh; ++r) {
            BYTE* line = rows.luma + static_cast<size_t>(y + r - rows.yRow) * rows.lumaStride;
            BYTE* kindRow = kinds.data() + static_cast<size_t>(r) * sw;
            for (int k = 0; k < kCells; ++k) {
                const auto [from, to] = DotRun(k, r);
                const BYTE kind = cellKind[k];
                for (int c = from; c < std::min(to, sw); ++c) {
                    kindRow[c] = kind;
                    StoreSample<kWide>(line, x + c, lumaOf[kind]);
                }
            }
        }
        if (!rows.cb) return;
        // Blocks sum the dots they hold and their own sample for every other
        // pixel, those outside the strip included.
        const int firstColumn = x >> rows.shiftX, lastColumn = (x + sw - 1) >> rows.shiftX;
        for (int br = y >> rows.shiftY; br <= (y + sh - 1) >> rows.shiftY; ++br) {
            BYTE* cbLine = rows.cb + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            BYTE* crLine = rows.cr + static_cast<size_t>(br - rows.cRow) * rows.chromaStride;
            std::fill(onIn.begin(), onIn.end(), 0);
            std::fill(offIn.begin(), offIn.end(), 0);
            // Clips a block row that begins above the strip or ends below it: with y = 5 and
            // blocks two lines high, block row 2 holds only strip row 0.
            for (int r = std::max(br * bh - y, 0); r < std::min(br * bh + bh - y, sh); ++r) {
                const BYTE* kindRow = kinds.data() + static_cast<size_t>(r) * sw;
                for (int c = 0; c < sw; ++c) {
                    onIn[c] += kindRow[c] == 1;
                    offIn[c] += kindRow[c] == 2;
                }
            }
            for (int bc = firstColumn; bc <= lastColumn; ++bc) {
                unsigned on = 0, off = 0;
                for (int c = std::max(bc * bw - x, 0); c < std::min(bc * bw + bw - x, sw); ++c) {
                    on += onIn[c];
                    off += offIn[c];
                }
                const unsigned own = static_cast<unsigned>(bw * bh) - on - off;
                const unsigned cb = on * cbOf[1] + off * cbOf[2], cr = on * crOf[1] + off * crOf[2];
                // A weighted mean over the block. In 8-bit 4:2:0 with three on pixels it is (3 *
                // on colour + 1 * (own << 8)) >> 10. A block without dots gets back exactly its
                // old sample.
                StoreSample<kWide>(cbLine, bc, (cb + own * (LoadSample<kWide>(cbLine, bc) << down)) >> shift);
                StoreSample<kWide>(crLine, bc, (cr + own * (LoadSample<kWide>(crLine, bc) << down)) >> shift);
            }
        }
    };
    // The sample size is chosen once here, so the pixel loops are compiled separately for one and
    // two bytes. Any depth above 8 takes two.
    if (rows.depth > 8)
        burn(std::true_type{});
    else
        burn(std::false_type{});
}
