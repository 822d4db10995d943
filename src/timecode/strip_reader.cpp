#include "timecode/strip_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "image/color.h"
#include "timecode/timecode.h"

namespace {

constexpr int kCells = CTimeCode::kCells;
constexpr int kOnCells[4] = {0, 2, 38, 40};
constexpr int kOffCells[4] = {1, 3, 37, 39};
constexpr int kFirstData = 4, kLastData = 36;
// Smallest pitch looked for: 4-pixel cells, a little shrunk.
constexpr double kMinPitch = 3.5;
// A strip spans over half the picture it was burned into. One across less
// than this share of the picture's width would be a thumbnail of it, while
// fine detail blown up by scaling shows look-alikes of that size.
constexpr double kLeastWidthShare = 0.1;
// Data cells that must look like dots for a damaged strip to count as a
// strip at all, rather than as picture content.
constexpr int kMinDotCells = 28;
// Levels in units of the strip's own contrast (off 0, on 1). A cell further
// than kAlien beyond a level is something else over the strip (a black bar,
// a white box); one within kDecided of a level towards the other one is
// clearly that level.
constexpr double kAlien = 0.28;
constexpr double kDecided = 0.25;
// A copy of a bit whose other copy is clearly decided may lie this far from
// the same level, when it is that flat.
constexpr double kLean = 0.36;
constexpr double kLeanFlat = 0.4;
// Both copies of a bit lie mirrored about the flag, so one object over both
// also covers the middle cells, where levels stay strict. Away from them a
// leaning copy may lie this far beyond its level: heavy coding darkens or
// brightens single dots that much.
constexpr double kLeanAlien = 0.45;
constexpr int kMiddleFrom = 17, kMiddleTo = 23;
// Greatest difference between the middle cells and the lines beside them
// that still counts as one flat object.
constexpr double kFlatMiddle = 0.04;

// Whether a cell at level d (off 0, on 1) is clearly on, or clearly off:
// within `within` of that level towards the other one, and not beyond it by
// more than kAlien.
bool Clearly(double d, bool on, double within = kDecided, double alien = kAlien)
{
    const double beyond = on ? d - 1 : -d;
    return beyond >= 0 ? beyond <= alien : beyond >= -within;
}
// Least difference between an on dot and the content at one of its borders,
// in the same unit: a flat bright object over several cells has none. (Off
// dots on content of their own level are common, dark pictures; a dark
// object over them is told by its level.)
constexpr double kBorder = 0.1;
// Least difference between the off level and the picture above or below the
// strip (the median of a line along it).
constexpr double kPictureAround = 0.05;
// Greatest spread (standard deviation) inside a dot: noise, not an edge
// through it.
constexpr double kFlat = 0.4;
// Examinations per picture, whatever it shows: the bound on the search's work.
constexpr int kMaxExaminations = 1500;
// Places gathered per picture before they are ranked: the bound on its memory.
constexpr size_t kMaxCandidates = 1 << 18;

struct CellStats {
    double mean = -1;  // -1: the window lies outside the picture
    double spread = 0;  // standard deviation
};

// The dot colours as the writer converts them (high bytes of the strip's
// display colours, times 256) to 8-bit luma, under one colour matrix.
double DotLuma(const WORD colour[3], int colorMatrix)
{
    CDib picture;
    picture.m_nColorMatrix = colorMatrix;
    WORD t[3] = {static_cast<WORD>((colour[2] >> 8) * 256), static_cast<WORD>((colour[1] >> 8) * 256),
                 static_cast<WORD>((colour[0] >> 8) * 256)};
    RgbToYCbCr16(&picture, t);
    return t[2] / 256.0;
}

}  // namespace

CStripReader::CStripReader()
{
    // Colour matrix 1 is BT.601, 2 is BT.709.
    static const int on = static_cast<int>(std::lround((DotLuma(CTimeCode::kOn, 1) + DotLuma(CTimeCode::kOn, 2)) / 2));
    static const int off =
        static_cast<int>(std::lround((DotLuma(CTimeCode::kOff, 1) + DotLuma(CTimeCode::kOff, 2)) / 2));
    m_nOnLuma = on;
    m_nOffLuma = off;
}

namespace {

// Smallest pitch looked for in a picture of this width.
double MinPitch(int width) { return std::max(kMinPitch, kLeastWidthShare * width / kCells); }

// Luma statistics of the pixels whose centres lie within ax of column cx,
// on lines r0 ... r1.
CellStats Sample(const uint8_t* luma, int width, size_t stride, double cx, double ax, int r0, int r1)
{
    CellStats s;
    const int c0 = std::max(0, static_cast<int>(std::ceil(cx - ax - 0.5)));
    const int c1 = std::min(width - 1, static_cast<int>(std::floor(cx + ax - 0.5)));
    if (c0 > c1 || r0 > r1) return s;
    long sum = 0, squares = 0;
    for (int r = r0; r <= r1; ++r) {
        const uint8_t* row = luma + static_cast<size_t>(r) * stride;
        for (int c = c0; c <= c1; ++c) {
            sum += row[c];
            squares += row[c] * row[c];
        }
    }
    const double n = static_cast<double>(c1 - c0 + 1) * (r1 - r0 + 1);
    s.mean = sum / n;
    s.spread = std::sqrt(std::max(0.0, squares / n - s.mean * s.mean));
    return s;
}

// Mean of the pixels c0 ... c1 on lines r0 ... r1, -1 outside the picture.
double Mean(const uint8_t* luma, int width, size_t stride, int c0, int c1, int r0, int r1)
{
    c0 = std::max(c0, 0);
    c1 = std::min(c1, width - 1);
    if (c0 > c1 || r0 > r1) return -1;
    long sum = 0;
    for (int r = r0; r <= r1; ++r) {
        const uint8_t* row = luma + static_cast<size_t>(r) * stride;
        for (int c = c0; c <= c1; ++c) sum += row[c];
    }
    return static_cast<double>(sum) / ((c1 - c0 + 1) * (r1 - r0 + 1));
}

}  // namespace

std::span<const CStripReader::Run> CStripReader::ScanLine(const Plane& plane, int line, Run* runs) const
{
    const uint8_t* row = plane.luma + static_cast<size_t>(line) * plane.stride;
    const int split = (m_nOnLuma + m_nOffLuma) / 2;
    bool bright = row[0] >= split;
    int start = 0;
    size_t n = 0;
    const auto endsAt = [&](int x) {
        runs[n++] = {start, x, bright};
        start = x;
        bright = !bright;
    };
    // Eight pixels at a time, each byte's top bit set where the pixel is
    // bright: most of a line lies in long runs, skipped a word at a time,
    // and on grain or noise a branch for each pixel is mispredicted at every
    // other one. The top bit of (v | 0x80) - (split & 0x7F) compares the low
    // seven bits without a borrow between bytes; the pixel's top bit and the
    // split's decide the rest.
    constexpr uint64_t kTop = 0x8080808080808080ull;
    const uint64_t low = 0x0101010101010101ull * static_cast<uint64_t>(split & 0x7F);
    const auto brightBits = [&](uint64_t v) {
        const uint64_t lowAtLeast = (v | kTop) - low;
        return (split & 0x80 ? v & lowAtLeast : v | lowAtLeast) & kTop;
    };
    int x = 1;
    for (; x + 8 <= plane.width; x += 8) {
        uint64_t pixels = 0, before = 0;
        std::memcpy(&pixels, row + x, 8);
        std::memcpy(&before, row + x - 1, 8);
        static_assert(std::endian::native == std::endian::little, "byte i of a word is pixel x + i");
        for (uint64_t change = brightBits(pixels) ^ brightBits(before); change; change &= change - 1)
            endsAt(x + std::countr_zero(change) / 8);
    }
    for (; x < plane.width; ++x)
        if ((row[x] >= split) != bright) endsAt(x);
    runs[n++] = {start, plane.width, bright};
    return {runs, n};
}

// What an examination has found of a strip so far: where its cells lie, the
// lines of its dots, their two levels and every cell's statistics. Each
// stage of Examine fills in a part or checks one.
struct CStripReader::Fit {
    const Plane& plane;
    double left, pitch;
    double ax;                    // half the width of the middle of a cell
    double nominal, minContrast;  // the burned levels' difference; the least that counts as a strip
    int top = 0, bottom = 0;      // the dots' first and last line
    int r0 = 0, r1 = 0;           // the middle half of those lines
    CellStats cells[kCells] = {};
    double on = 0, off = 0, contrast = 0, split = 0;

    double Centre(int k) const { return left + (k + 0.5) * pitch; }
    CellStats Cell(double x0, int k, double halfWidth, int from, int to) const
    {
        return Sample(plane.luma, plane.width, plane.stride, x0 + (k + 0.5) * pitch, halfWidth, from, to);
    }
    double Level(int k) const { return (cells[k].mean - off) / contrast; }
    double Mean(int c0, int c1, int from, int to) const
    {
        return ::Mean(plane.luma, plane.width, plane.stride, c0, c1, from, to);
    }
    // Least on minus greatest off level of the start and stop cells, with
    // cell 0 at x0, over lines from ... to.
    double PatternContrast(double x0, int from, int to) const
    {
        double least = 1e9, most = -1e9;
        for (int k : kOnCells) {
            const CellStats s = Cell(x0, k, ax, from, to);
            if (s.mean < 0) return -1e9;
            least = std::min(least, s.mean);
        }
        for (int k : kOffCells) {
            const CellStats s = Cell(x0, k, ax, from, to);
            if (s.mean < 0) return -1e9;
            most = std::max(most, s.mean);
        }
        return least - most;
    }
    // The mean of a cell's middle columns on one line.
    double Column(int k, int line) const
    {
        return Mean(static_cast<int>(std::ceil(Centre(k) - ax - 0.5)), static_cast<int>(std::floor(Centre(k) + ax - 0.5)),
                    line, line);
    }
    // Whether the picture two lines above and below a cell lies within
    // `within` (in units of contrast) of the cell's level.
    bool GoesOn(int k, double within) const
    {
        if (top - 2 < plane.firstLine || bottom + 2 > plane.lastLine) return false;
        for (const int beside : {top - 2, bottom + 2})
            if (std::abs(Column(k, beside) - cells[k].mean) >= within * contrast) return false;
        return true;
    }
    // The border of a dot: its cell's first and last column beside it, the
    // line above and the line below. Burned dots show the picture there on
    // at least one side; a flat object over the strip shows itself.
    // (Sampling to a smaller size may lose the gap columns, but not the
    // lines above and below.)
    double Border(int k) const
    {
        const int first = static_cast<int>(std::lround(left + k * pitch));
        const int last = static_cast<int>(std::lround(left + (k + 1) * pitch)) - 1;
        const int c0 = static_cast<int>(std::ceil(Centre(k) - ax - 0.5));
        const int c1 = static_cast<int>(std::floor(Centre(k) + ax - 0.5));
        double most = 0;
        for (const double side : {Mean(first, first, r0, r1), Mean(last, last, r0, r1),
                                  top - 1 < plane.firstLine ? -1.0 : Mean(c0, c1, top - 1, top - 1),
                                  bottom + 1 > plane.lastLine ? -1.0 : Mean(c0, c1, bottom + 1, bottom + 1)})
            if (side >= 0) most = std::max(most, std::abs(side - cells[k].mean) / contrast);
        return most;
    }
};

// What the data cells say: each cell's bit, whether both copies decide the
// number, how many cells look like dots and how clearly the least clear one
// was decided.
struct CStripReader::Bits {
    bool bit[kCells] = {};
    bool decided = false;
    int dots = 0;
    double confidence = 1;
};

bool CStripReader::Align(Fit& f, int line) const
{
    if (f.PatternContrast(f.left, line, line) < f.minContrast) return false;
    // The run edges place the cells to about a pixel: settle on the offset
    // that separates the patterns best.
    double best = -1e9, bestLeft = f.left;
    for (double shift : {0.0, -0.5, 0.5, -1.0, 1.0}) {
        const double c = f.PatternContrast(f.left + shift, line, line);
        if (c > best) {
            best = c;
            bestLeft = f.left + shift;
        }
    }
    f.left = bestLeft;
    return true;
}

bool CStripReader::FindDotLines(Fit& f, int line, Settled& settled) const
{
    // Lines of the dots: as far up and down as the patterns hold at the dot
    // centres. Dots are at most a few pitches tall; a pattern that goes on
    // past that is a fence or bars, not a strip.
    const Plane& plane = f.plane;
    const int reach = static_cast<int>(2.5 * f.pitch) + 4;
    const int lo = std::max(plane.firstLine, line - reach), hi = std::min(plane.lastLine, line + reach);
    int top = line, bottom = line;
    while (top - 1 >= lo && f.PatternContrast(f.left, top - 1, top - 1) >= f.minContrast) --top;
    while (bottom + 1 <= hi && f.PatternContrast(f.left, bottom + 1, bottom + 1) >= f.minContrast) ++bottom;
    f.top = top;
    f.bottom = bottom;
    settled = {top, std::max(bottom, line + 1)};
    if ((top == lo && lo > 0) || (bottom == hi && hi < plane.height - 1)) {
        settled = {lo, hi};
        return false;
    }
    // Dot lines against the pitch: square cells, or stretched by scaling.
    // (The first lines of round dots, narrow with wide gaps, show a pattern
    // of half the pitch: it is only a line or two high.)
    if (bottom - top < 1 || bottom - top + 1 < 0.4 * f.pitch) return false;
    // Every cell is measured over the middle half of its dot.
    const double cy = (top + bottom + 1) / 2.0, ay = std::max(0.5, (bottom - top + 1) / 4.0);
    f.r0 = static_cast<int>(std::ceil(cy - ay - 0.5));
    f.r1 = static_cast<int>(std::floor(cy + ay - 0.5));
    return true;
}

bool CStripReader::TakeLevels(Fit& f) const
{
    for (int k = 0; k < kCells; ++k) {
        f.cells[k] = f.Cell(f.left, k, f.ax, f.r0, f.r1);
        if (f.cells[k].mean < 0) return false;
    }
    // Levels from the start and stop patterns, then the median of all cells
    // of each level: the end cells alone take blur from the picture around
    // the strip. Every cell is measured in them.
    double on = 0, off = 0;
    for (int k : kOnCells) on += f.cells[k].mean / 4;
    for (int k : kOffCells) off += f.cells[k].mean / 4;
    std::vector<double> bright, dark;
    for (const CellStats& c : f.cells) (c.mean >= (on + off) / 2 ? bright : dark).push_back(c.mean);
    const auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    if (bright.empty() || dark.empty()) return false;
    f.on = median(bright);
    f.off = median(dark);
    f.contrast = f.on - f.off;
    f.split = (f.on + f.off) / 2;
    // Level and matrix changes move the burned levels, but not this far.
    if (f.contrast < f.minContrast || f.on < m_nOnLuma - 0.6 * f.nominal || f.on > m_nOnLuma + 0.35 * f.nominal ||
        f.off > m_nOffLuma + 0.5 * f.nominal)
        return false;
    for (int k : kOnCells)
        if (!Clearly(f.Level(k), true) || f.cells[k].spread > kFlat * f.contrast) return false;
    for (int k : kOffCells)
        if (!Clearly(f.Level(k), false) || f.cells[k].spread > kFlat * f.contrast) return false;
    return true;
}

bool CStripReader::EndsAtBothEnds(const Fit& f) const
{
    // Outside the strip lies the picture. Dots that go on alternating past
    // either end are a longer pattern: bars, or a strip seen at a fraction
    // of its pitch (the first lines of round dots show half of it).
    for (const int side : {-1, 1}) {
        int continued = 0;
        for (int i = 1; i <= 3; ++i) {
            const int k = side < 0 ? -i : kCells - 1 + i;
            const CellStats c = f.Cell(f.left, k, f.ax, f.r0, f.r1);
            if (c.mean < 0 || c.spread > kFlat * f.contrast) break;
            const double d = (c.mean - f.off) / f.contrast;
            // Cells -1 and 41 would be off, -2 and 42 on, -3 and 43 off.
            if (!Clearly(d, i % 2 == 0)) break;
            ++continued;
        }
        if (continued == 3) return false;
    }
    return true;
}

bool CStripReader::ChangesAtBoundaries(const Fit& f) const
{
    // Where the level changes from one cell to the next, it changes at the
    // cell boundary (or in the gap there): a pitch that only fits the end
    // patterns of bars or a fence drifts through their stripes instead.
    const double left = f.left, pitch = f.pitch;
    const int x0 = std::max(0, static_cast<int>(std::floor(left)));
    const int x1 = std::min(f.plane.width - 1, static_cast<int>(std::ceil(left + kCells * pitch)));
    std::vector<double> profile(static_cast<size_t>(x1 - x0 + 1));
    for (int x = x0; x <= x1; ++x) profile[static_cast<size_t>(x - x0)] = f.Mean(x, x, f.r0, f.r1);
    double crossings[kCells] = {};  // at the boundary after cell k
    std::vector<int> changes;       // cells k with a change after them
    for (int k = 0; k + 1 < kCells; ++k) {
        const bool a = f.cells[k].mean >= f.split;
        if ((f.cells[k + 1].mean >= f.split) == a) continue;
        const int from = std::max(x0 + 1, static_cast<int>(std::lround(f.Centre(k))));
        const int to = std::min(x1, static_cast<int>(std::lround(f.Centre(k + 1))));
        double crossing = -1e9;
        for (int x = from; x <= to; ++x) {
            const double p0 = profile[static_cast<size_t>(x - 1 - x0)], p1 = profile[static_cast<size_t>(x - x0)];
            if ((p1 >= f.split) != a) {
                crossing = x - 0.5 + (p1 != p0 ? std::clamp((f.split - p0) / (p1 - p0), 0.0, 1.0) : 0.5);
                break;
            }
        }
        crossings[k] = crossing;
        if (crossing > -1e8) changes.push_back(k);
    }
    // Cells 1, 2, 38 and 39 lie between cells of the other level, so
    // each spans one pitch, give or take its gap pixels. This keeps a
    // fraction of the true pitch, which can land every sample inside
    // real dots, from reading a wrong number.
    for (const int k : {1, 2, 38, 39})
        if (std::abs(crossings[k] - crossings[k - 1] - pitch) > 2 + 0.25 * pitch) return false;
    // Cells 0 to 3 and 37 to 40 alternate: two of their boundaries of
    // one direction lie two pitches apart. A pitch that fits both
    // patterns only by aliasing a strip's own cells fails here.
    for (const int k : {0, 37})
        if (std::abs((crossings[k + 2] - crossings[k]) / 2 - pitch) > std::max(1.2, 0.5 + 0.05 * pitch)) return false;
    // Gap content moves each change by up to a pixel, one way or the
    // other, but both ends of a run alike: the centre of every run
    // between two changes lies at the centre of its cells, up to the
    // placement of the strip, which their median takes out.
    std::vector<double> offsets;
    for (size_t i = 0; i + 1 < changes.size(); ++i) {
        const int a = changes[i], b = changes[i + 1];
        offsets.push_back((crossings[a] + crossings[b]) / 2 - (left + (a + b + 2) * pitch / 2));
    }
    // A pitch a little off the true one of bars drifts through them: its
    // runs stray by up to half a stripe, all along.
    long misplaced = 0;
    if (!offsets.empty()) {
        std::vector<double> sorted = offsets;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
        const double median = sorted[sorted.size() / 2];
        double squares = 0;
        for (const double o : offsets) {
            if (std::abs(o - median) > 1 + 0.1 * pitch) ++misplaced;
            squares += (o - median) * (o - median);
        }
        // (Blur of heavy coding strays them too, by more on larger cells,
        // where the end patterns tell aliases instead.)
        const double stray = pitch < 8 ? 0.5 + 0.05 * pitch : 0.5 + 0.1 * pitch;
        if (std::sqrt(squares / static_cast<double>(offsets.size())) > stray) return false;
    }
    return misplaced <= 3;
}

void CStripReader::ReadCells(const Fit& f, Bits& bits) const
{
    // An on dot may sit on content of its own level by chance; two side by
    // side without a border between them are one flat bright object.
    bool clear[kCells] = {}, hidden[kCells] = {}, dot[kCells] = {};
    for (int k = kFirstData; k <= kLastData; ++k) {
        const double d = f.Level(k), spread = f.cells[k].spread / f.contrast;
        const double distance = std::min(std::abs(d), std::abs(d - 1));
        bits.bit[k] = d >= 0.5;
        clear[k] = Clearly(d, bits.bit[k]);
        dot[k] = distance <= kAlien && spread <= kFlat;
        if (bits.bit[k]) {
            const double edge = f.Border(k);
            hidden[k] = edge < kBorder;
            bits.confidence = std::min(bits.confidence, edge / (2 * kBorder));
        }
        bits.confidence = std::min({bits.confidence, 1 - distance / 0.5, 1 - spread / (2 * kFlat)});
    }
    bool sure[kCells] = {}, leaning[kCells] = {};
    for (int k = kFirstData; k <= kLastData; ++k) {
        const bool covered = hidden[k] && (hidden[k - 1] || hidden[k + 1]);
        if (covered) dot[k] = false;
        if (dot[k]) ++bits.dots;
        sure[k] = dot[k] && clear[k];
        const bool middle = k >= kMiddleFrom && k <= kMiddleTo;
        leaning[k] = !covered && Clearly(f.Level(k), bits.bit[k], kLean, middle ? kAlien : kLeanAlien) &&
                     f.cells[k].spread <= kLeanFlat * f.contrast;
        // On dots over a background of their own level lose their border.
        // Where the picture two lines above and below shows that level too,
        // such a copy agrees, clearly and flat, with a sure other copy; it
        // never decides. (A dot that only covers a part of a strip of a
        // finer pitch ends before those lines; an object over both copies
        // also covers the middle, held strict.)
        if (covered && !middle && clear[k] && f.cells[k].spread <= kFlat * f.contrast && f.GoesOn(k, 2 * kBorder))
            leaning[k] = true;
    }
    // An object at the off level over the middle hides on dots of both
    // copies alike: the block of the three middle cells, gaps and all, and
    // the two lines above and below it all show its one level. Burned off
    // dots show the picture there, also when heavy coding has blurred the
    // gaps between them away. (Whole lines average out noise.)
    bool flatMiddle = !bits.bit[19] && !bits.bit[20] && !bits.bit[21];
    if (flatMiddle) {
        const int c0 = static_cast<int>(std::lround(f.left + 19 * f.pitch));
        const int c1 = static_cast<int>(std::lround(f.left + 22 * f.pitch)) - 1;
        const double block = f.Mean(c0, c1, f.r0, f.r1);
        const double cx = (c0 + c1 + 1) / 2.0, half = (c1 - c0 + 1) / 2.0;
        for (const auto& [from, to] : {std::pair{f.top - 2, f.top - 1}, std::pair{f.bottom + 1, f.bottom + 2}}) {
            if (from < f.plane.firstLine || to > f.plane.lastLine) continue;
            // Busy content beside may match the block's mean by chance, not
            // its flatness.
            const CellStats beside = Sample(f.plane.luma, f.plane.width, f.plane.stride, cx, half, from, to);
            if (std::abs(beside.mean - block) > kFlatMiddle * f.contrast || beside.spread > kBorder * f.contrast)
                flatMiddle = false;
        }
    }
    // Each bit is shown twice: both copies clearly decided, or one clearly
    // and the other leaning the same way. The flag has no second copy.
    bits.decided = sure[20] && !flatMiddle;
    for (int b = 0; b < 16; ++b) {
        const int i = kFirstData + b, j = kLastData - b;
        bits.decided = bits.decided && (sure[i] || sure[j]) && (sure[i] || leaning[i]) && (sure[j] || leaning[j]);
    }
}

bool CStripReader::PictureAround(const Fit& f) const
{
    // Off dots differ from the picture around the strip: where the lines
    // above and below it lie at the off level all along, the picture is
    // flat there and what looks like a strip is its bright spots (a pattern
    // of blobs blown up by scaling), or the gaps of a larger strip's dots.
    // Most of such a line lies at that level; busy content may only have
    // its median there.
    const Plane& plane = f.plane;
    const int c0 = std::max(0, static_cast<int>(std::lround(f.left)));
    const int c1 = std::min(plane.width - 1, static_cast<int>(std::lround(f.left + kCells * f.pitch)) - 1);
    int looked = 0, flat = 0;
    for (const int beside : {f.top - 2, f.bottom + 2}) {
        if (beside < plane.firstLine || beside > plane.lastLine || c0 > c1) continue;
        const uint8_t* row = plane.luma + static_cast<size_t>(beside) * plane.stride;
        const long near = std::count_if(row + c0, row + c1 + 1, [&](uint8_t v) {
            return std::abs(v - f.off) < kPictureAround * f.contrast;
        });
        ++looked;
        if (2 * near > c1 - c0 + 1) ++flat;
    }
    return looked == 0 || flat < looked;
}

bool CStripReader::OnCellsAreDots(const Fit& f) const
{
    // On dots end above and below. Where many on cells go on at their own
    // level through the lines two above and two below, they are strokes of
    // drawn shapes (digits, letters), not dots. Burned dots over a
    // background of the burned on level go on there too, but so does the
    // picture beside them; a background of another level showing between
    // the dots of a larger strip is no on dot at all.
    const bool burnedOn = f.on >= m_nOnLuma - 0.25 * f.nominal;
    // Darker picture beside the cell on that line.
    const auto narrow = [&](int k, int beside) {
        const double darker = std::min(f.Column(k - 1, beside), f.Column(k + 1, beside));
        return darker >= 0 && darker < f.Column(k, beside) - kBorder * f.contrast;
    };
    int onCells = 0, strokes = 0;
    for (int k = 0; k < kCells; ++k) {
        if (f.cells[k].mean < f.split) continue;
        ++onCells;
        if (f.GoesOn(k, kBorder) && (!burnedOn || narrow(k, f.top - 2) || narrow(k, f.bottom + 2))) ++strokes;
    }
    return 3 * strokes <= onCells;
}

CStripReader::Reading CStripReader::Examine(const Plane& plane, int line, double left, double pitch,
                                            Settled& settled) const
{
    Reading none;
    settled = {line, line};
    if (pitch < MinPitch(plane.width) || left < -2 || left + kCells * pitch > plane.width + 2) return none;
    const double nominal = m_nOnLuma - m_nOffLuma;
    Fit f{.plane = plane,
          .left = left,
          .pitch = pitch,
          .ax = std::max(0.5, (pitch - 2) / 4),
          .nominal = nominal,
          .minContrast = 0.3 * nominal};
    if (!Align(f, line) || !FindDotLines(f, line, settled) || !TakeLevels(f) || !EndsAtBothEnds(f) ||
        !ChangesAtBoundaries(f))
        return none;
    Bits bits;
    ReadCells(f, bits);
    if (!PictureAround(f) || !OnCellsAreDots(f) || bits.dots < kMinDotCells) return none;

    Reading reading;
    reading.result = Result::kUnreadable;
    reading.cell = f.pitch;
    reading.left = f.left;
    reading.top = f.top;
    reading.bottom = f.bottom;
    // Row cell / 2 of the strip, counted from the line above the dots.
    reading.line = f.top - 1 + (f.bottom - f.top + 3) / 2;
    reading.confidence = std::max(0.0, bits.confidence);
    if (!bits.decided) return reading;
    unsigned value = 0;
    for (int b = 0; b < 16; ++b) {
        if (bits.bit[kFirstData + b] != bits.bit[kLastData - b]) return reading;
        if (bits.bit[kFirstData + b]) value |= 1u << b;
    }
    reading.result = Result::kRead;
    reading.number = static_cast<int>(value) + 1;
    reading.last = bits.bit[20];
    return reading;
}

void CStripReader::AddEndPatterns(std::span<const Run> runs, double minPitch, std::vector<EndPattern>& starts,
                                  std::vector<EndPattern>& stops)
{
    const int n = static_cast<int>(runs.size());
    const auto len = [&](int i) { return runs[i].end - runs[i].start; };
    const auto mid = [&](int i) { return (runs[i].start + runs[i].end) / 2.0; };
    // A dot and its two gap pixels: one pitch, give or take the gaps.
    const auto tolerance = [](double pitch) { return 1.5 + 0.2 * pitch; };
    for (int i = 0; i < n; ++i) {
        if (!runs[i].bright) continue;
        // Start: cell 0 bright, cell 1 dark, cell 2 bright (run i), cell 3 dark.
        if (i >= 2 && i + 1 < n) {
            const double p = (runs[i].end - runs[i - 2].end) / 2.0, t = tolerance(p);
            if (p >= minPitch && std::abs(len(i - 1) - p) <= t && std::abs(len(i) - p) <= t &&
                len(i - 2) >= p - t && len(i + 1) >= p - t)
                starts.push_back({mid(i), p});
        }
        // Stop: cell 37 dark, cell 38 bright (run i), cell 39 dark, cell 40 bright.
        if (i >= 1 && i + 2 < n) {
            const double p = (runs[i + 2].start - runs[i].start) / 2.0, t = tolerance(p);
            if (p >= minPitch && std::abs(len(i) - p) <= t && std::abs(len(i + 1) - p) <= t &&
                len(i - 1) >= p - t && len(i + 2) >= p - t)
                stops.push_back({mid(i), p});
        }
    }
}

void CStripReader::Rank(std::vector<Candidate>& candidates)
{
    // Votes: how many scanned lines in a row, up to this one, show the same
    // place. The places of each line, gathered line by line, by left edge.
    size_t previous = 0, begin = 0;  // the line before's places, and this line's
    int mostVotes = 1;
    while (begin < candidates.size()) {
        size_t end = begin;
        while (end < candidates.size() && candidates[end].line == candidates[begin].line) ++end;
        std::sort(candidates.begin() + static_cast<long>(begin), candidates.begin() + static_cast<long>(end),
                  [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
        const bool adjacent = begin > 0 && candidates[previous].line == candidates[begin].line - 2;
        size_t from = previous;
        for (size_t i = begin; i < end; ++i) {
            Candidate& c = candidates[i];
            c.votes = 1;
            if (!adjacent) continue;
            while (from < begin && candidates[from].key < c.key - 1) ++from;
            for (size_t j = from; j < begin && candidates[j].key <= c.key + 1; ++j)
                if (SamePlace(candidates[j], c)) c.votes = std::max(c.votes, candidates[j].votes + 1);
            mostVotes = std::max(mostVotes, c.votes);
        }
        previous = begin;
        begin = end;
    }
    // Most votes first; in picture order among equals.
    std::vector<size_t> first(static_cast<size_t>(mostVotes) + 2, 0);
    for (const Candidate& c : candidates) ++first[static_cast<size_t>(mostVotes - c.votes) + 1];
    for (size_t v = 1; v < first.size(); ++v) first[v] += first[v - 1];
    std::vector<Candidate> ranked(candidates.size());
    for (const Candidate& c : candidates) ranked[first[static_cast<size_t>(mostVotes - c.votes)]++] = c;
    candidates.swap(ranked);
}

CStripReader::Reading CStripReader::Find(const uint8_t* luma, int width, int height, size_t stride,
                                         int previous, const Reading* earlier) const
{
    if (!luma || width < kCells * kMinPitch || height < 2) return Reading{};
    const Plane plane{luma, width, height, stride, 0, height - 1};
    const std::unique_ptr<Run[]> lineRuns(new Run[static_cast<size_t>(width)]);
    std::vector<Run> smooth;
    smooth.reserve(static_cast<size_t>(width));
    std::vector<EndPattern> starts, stops;
    // Places that show a start and a stop pattern 36 pitches apart. Busy
    // content shows many by chance, one line each; a strip shows its own
    // on every line of its dots. So all lines are looked at first, and the
    // places seen on most lines are examined first: the bound on the
    // examinations never keeps a strip low in the picture from its turn.
    std::vector<Candidate> candidates;
    // Dots are at least two lines high: every other line meets each strip.
    for (int line = 0; line < height && candidates.size() < kMaxCandidates; line += 2) {
        const std::span<const Run> runs = ScanLine(plane, line, lineRuns.get());
        starts.clear();
        stops.clear();
        AddEndPatterns(runs, MinPitch(width), starts, stops);
        // Busy picture content in the gaps between the dots splits the runs:
        // a second look with the runs of one or two pixels absorbed.
        smooth.clear();
        for (const Run& run : runs) {
            if (!smooth.empty() && (run.end - run.start <= 2 || run.bright == smooth.back().bright))
                smooth.back().end = run.end;
            else
                smooth.push_back(run);
        }
        AddEndPatterns(smooth, MinPitch(width), starts, stops);
        std::sort(stops.begin(), stops.end(), [](const EndPattern& a, const EndPattern& b) { return a.centre < b.centre; });
        // Pair each start with the stops 36 pitches to its right.
        for (const EndPattern& s : starts) {
            const double slack = 1.2 + 0.05 * s.pitch;
            const double from = s.centre + 36 * (s.pitch - slack), to = s.centre + 36 * (s.pitch + slack);
            auto e = std::lower_bound(stops.begin(), stops.end(), from,
                                      [](const EndPattern& a, double x) { return a.centre < x; });
            for (; e != stops.end() && e->centre <= to; ++e) {
                const double p = (e->centre - s.centre) / 36;
                if (std::abs(p - s.pitch) > slack || std::abs(p - e->pitch) > slack) continue;
                const double left = s.centre - 2.5 * p;
                candidates.push_back(
                    {static_cast<float>(left), static_cast<float>(p), line, static_cast<int>(std::lround(left)), 0});
            }
        }
    }
    // Only needed when not every place gets its examination.
    if (candidates.size() > static_cast<size_t>(kMaxExaminations)) Rank(candidates);

    // Places already examined, with the lines that examination decided
    // for: a strip or a fence shows its end patterns on many lines; each is
    // examined once.
    struct Examined {
        Candidate place;
        Settled settled;
    };
    std::multimap<int, Examined> examined;
    const auto seen = [&](const Candidate& c) {
        for (auto it = examined.lower_bound(c.key - 1); it != examined.end() && it->first <= c.key + 1; ++it)
            if (c.line >= it->second.settled.first && c.line <= it->second.settled.last &&
                SamePlace(it->second.place, c))
                return true;
        return false;
    };
    struct Found {
        Reading reading;
        int line;
        double left;
    };
    std::vector<Found> seenStrips;
    // Where the strip was before, as it was: it may have moved by a pixel,
    // so this look settles nothing for the places the lines show.
    if (earlier && earlier->top >= 0 && earlier->top <= earlier->bottom && earlier->bottom < height) {
        const int line = (earlier->top + earlier->bottom) / 2;
        Settled settled{};
        const Reading r = Examine(plane, line, earlier->left, earlier->cell, settled);
        if (r.result != Result::kNoStrip) seenStrips.push_back({r, line, earlier->left});
    }
    for (const Candidate& c : candidates) {
        if (static_cast<int>(examined.size()) >= kMaxExaminations) break;
        if (seen(c)) continue;
        Settled settled{};
        const Reading r = Examine(plane, c.line, c.left, c.pitch, settled);
        examined.insert({c.key, {c, settled}});
        if (r.result != Result::kNoStrip) seenStrips.push_back({r, c.line, c.left});
    }
    // In picture order: ties below go to the strip seen first from the top.
    std::sort(seenStrips.begin(), seenStrips.end(), [](const Found& a, const Found& b) {
        return a.line != b.line ? a.line < b.line : a.left < b.left;
    });
    std::vector<Reading> found;
    for (const Found& f : seenStrips) found.push_back(f.reading);

    // The best strip that reads; the number before (or the one after it)
    // chooses between strips that read, it never makes one read.
    const auto area = [](const Reading& r) { return (r.bottom - r.top + 1) * r.cell; };
    const auto better = [&](const Reading& a, const Reading& b) {
        if (std::abs(a.confidence - b.confidence) > 0.05) return a.confidence > b.confidence;
        return area(a) > area(b);
    };
    const auto expected = [&](const Reading& r) {
        return previous > 0 && (r.number == previous || r.number == previous % 65536 + 1);
    };
    const auto overlap = [](const Reading& a, const Reading& b) {
        return a.top <= b.bottom && b.top <= a.bottom && a.left < b.left + kCells * b.cell &&
               b.left < a.left + kCells * a.cell;
    };
    // A pitch a fraction of the true one fits parts of a strip (the first
    // lines of round dots, or its inner cells): where strips of two pitches
    // overlap, the one of the larger pitch is what is there.
    const auto inside = [&](const Reading& r) {
        return std::any_of(found.begin(), found.end(),
                           [&](const Reading& o) { return o.cell > 1.03 * r.cell && overlap(o, r); });
    };
    Reading read;
    for (const Reading& r : found) {
        if (r.result != Result::kRead || inside(r)) continue;
        if (read.result == Result::kNoStrip || (expected(r) && !expected(read)) ||
            (expected(r) == expected(read) && better(r, read)))
            read = r;
    }
    // A strip that reads can be part of a larger one that does not: then
    // the larger one is what is there. Unreadable ones elsewhere do not hide
    // it.
    Reading unreadable;
    for (const Reading& u : found) {
        if (u.result != Result::kUnreadable) continue;
        if (read.result == Result::kRead ? overlap(u, read) && area(u) > 1.5 * area(read)
                                         : unreadable.result == Result::kNoStrip || area(u) > area(unreadable))
            unreadable = u;
    }
    return unreadable.result == Result::kNoStrip ? read : unreadable;
}

void CStripReader::DecodeLines(const Reading& where, int height, int& first, int& last)
{
    first = std::max(0, where.top - 2);
    last = std::min(height - 1, where.bottom + 2);
}

CStripReader::Reading CStripReader::Decode(const uint8_t* luma, int width, int height, size_t stride,
                                           const Reading& where) const
{
    if (!luma || where.top < 0 || where.bottom < where.top || where.bottom >= height) return Reading{};
    Plane plane{luma, width, height, stride, 0, 0};
    DecodeLines(where, height, plane.firstLine, plane.lastLine);
    Settled settled{};
    return Examine(plane, (where.top + where.bottom) / 2, where.left, where.cell, settled);
}
