#include "timecode/strip_reader.h"

#include <algorithm>
#include <cmath>

#include "image/color.h"
#include "timecode/timecode.h"

namespace {

constexpr int kCells = CTimeCode::kCells;
constexpr int kOnCells[4] = {0, 2, 38, 40};
constexpr int kOffCells[4] = {1, 3, 37, 39};
// Smallest pitch looked for: 4-pixel cells, a little shrunk.
constexpr double kMinPitch = 3.5;
// Data cells that must look like dots (flat, clearly on or off) for a
// damaged strip to count as a strip at all, rather than as picture content.
constexpr int kMinDotCells = 28;

struct CellStats {
    double mean = -1;  // -1: the window lies outside the picture
    int lo = 255, hi = 0;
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

// Luma statistics of the pixels whose centres lie within ax of column cx,
// on lines r0 ... r1.
CellStats Sample(const uint8_t* luma, int width, size_t stride, double cx, double ax, int r0, int r1)
{
    CellStats s;
    const int c0 = std::max(0, static_cast<int>(std::ceil(cx - ax - 0.5)));
    const int c1 = std::min(width - 1, static_cast<int>(std::floor(cx + ax - 0.5)));
    if (c0 > c1 || r0 > r1) return s;
    long sum = 0;
    for (int r = r0; r <= r1; ++r) {
        const uint8_t* row = luma + static_cast<size_t>(r) * stride;
        for (int c = c0; c <= c1; ++c) {
            sum += row[c];
            s.lo = std::min<int>(s.lo, row[c]);
            s.hi = std::max<int>(s.hi, row[c]);
        }
    }
    s.mean = static_cast<double>(sum) / ((c1 - c0 + 1) * (r1 - r0 + 1));
    return s;
}

}  // namespace

void CStripReader::ScanLine(const Plane& plane, int line, std::vector<Run>& runs) const
{
    runs.clear();
    const uint8_t* row = plane.luma + static_cast<size_t>(line) * plane.stride;
    const int split = (m_nOnLuma + m_nOffLuma) / 2;
    bool bright = row[0] >= split;
    int start = 0;
    for (int x = 1; x < plane.width; ++x) {
        const bool b = row[x] >= split;
        if (b != bright) {
            runs.push_back({start, x, bright});
            start = x;
            bright = b;
        }
    }
    runs.push_back({start, plane.width, bright});
}

CStripReader::Reading CStripReader::Examine(const Plane& plane, int line, double left, double pitch) const
{
    Reading none;
    const int width = plane.width;
    if (pitch < kMinPitch || left < -2 || left + kCells * pitch > width + 2) return none;
    // The least difference between the dot levels that counts as a strip.
    const double minContrast = 0.3 * (m_nOnLuma - m_nOffLuma);
    const double ax = std::max(0.5, (pitch - 2) / 4);
    const auto centre = [&](double x0, int k) { return x0 + (k + 0.5) * pitch; };
    // Least on minus greatest off level of the start and stop cells.
    const auto patternContrast = [&](double x0, double halfWidth, int r0, int r1) {
        double on = 1e9, off = -1e9;
        for (int k : kOnCells) {
            const CellStats s = Sample(plane.luma, width, plane.stride, centre(x0, k), halfWidth, r0, r1);
            if (s.mean < 0) return -1e9;
            on = std::min(on, s.mean);
        }
        for (int k : kOffCells) {
            const CellStats s = Sample(plane.luma, width, plane.stride, centre(x0, k), halfWidth, r0, r1);
            if (s.mean < 0) return -1e9;
            off = std::max(off, s.mean);
        }
        return on - off;
    };
    if (patternContrast(left, 0.5, line, line) < minContrast) return none;

    // The run edges place the cells to about a pixel: settle on the offset
    // that separates the patterns best.
    double best = -1e9, bestLeft = left;
    for (double shift : {0.0, -0.5, 0.5, -1.0, 1.0}) {
        const double c = patternContrast(left + shift, ax, line, line);
        if (c > best) {
            best = c;
            bestLeft = left + shift;
        }
    }
    left = bestLeft;

    // Lines of the dots: as far up and down as the patterns hold at the dot centres.
    const int reach = static_cast<int>(3 * pitch) + 4;
    int top = line, bottom = line;
    while (top - 1 >= plane.firstLine && line - top < reach && patternContrast(left, 0.5, top - 1, top - 1) >= minContrast)
        --top;
    while (bottom + 1 <= plane.lastLine && bottom - line < reach &&
           patternContrast(left, 0.5, bottom + 1, bottom + 1) >= minContrast)
        ++bottom;

    // Every cell over the middle half of its dot.
    const double cy = (top + bottom + 1) / 2.0, ay = std::max(0.5, (bottom - top + 1) / 4.0);
    const int r0 = static_cast<int>(std::ceil(cy - ay - 0.5)), r1 = static_cast<int>(std::floor(cy + ay - 0.5));
    CellStats cells[kCells];
    for (int k = 0; k < kCells; ++k) {
        cells[k] = Sample(plane.luma, width, plane.stride, centre(left, k), ax, r0, r1);
        if (cells[k].mean < 0) return none;
    }

    // Levels from the start and stop patterns; the threshold adapts to them.
    double on = 0, off = 0;
    for (int k : kOnCells) on += cells[k].mean / 4;
    for (int k : kOffCells) off += cells[k].mean / 4;
    const double contrast = on - off, split = (on + off) / 2;
    if (contrast < minContrast || on < m_nOnLuma - 60 || off > m_nOffLuma + 60) return none;
    const auto flat = [&](const CellStats& s, double share) { return s.hi - s.lo <= share * contrast; };
    for (int k : kOnCells)
        if (cells[k].mean < split + 0.25 * contrast || !flat(cells[k], 0.5)) return none;
    for (int k : kOffCells)
        if (cells[k].mean > split - 0.25 * contrast || !flat(cells[k], 0.5)) return none;

    // Dot lines against the pitch: square cells, or stretched by scaling.
    const int cellLines = bottom - top + 3;
    if (bottom - top < 1 || cellLines < 0.4 * pitch) return none;
    // Cells 1, 2, 38 and 39 lie between cells of the other level, so on the
    // middle line each spans one pitch, give or take its gap pixels. This
    // keeps a fraction of the true pitch, which can land every sample inside
    // real dots, from reading a wrong number.
    const uint8_t* middle = plane.luma + static_cast<size_t>((top + bottom) / 2) * plane.stride;
    const auto runLength = [&](int k) {
        const int c = static_cast<int>(centre(left, k)), reach = static_cast<int>(2 * pitch) + 4;
        if (c < 0 || c >= width) return 0;
        const bool bright = middle[c] >= split;
        int a = c, b = c;
        while (a > 0 && (middle[a - 1] >= split) == bright && c - a < reach) --a;
        while (b + 1 < width && (middle[b + 1] >= split) == bright && b - c < reach) ++b;
        return b - a + 1;
    };
    for (int k : {1, 2, 38, 39})
        if (std::abs(runLength(k) - pitch) > 1.5 + 0.2 * pitch) return none;

    bool bit[kCells] = {};
    int dots = 0;
    for (int k = 4; k <= 36; ++k) {
        const CellStats& s = cells[k];
        bit[k] = s.mean >= split + 0.2 * contrast;
        if (flat(s, 0.6) && (bit[k] || s.mean <= split - 0.2 * contrast)) ++dots;
    }
    if (dots < kMinDotCells) return none;

    Reading reading;
    reading.result = Result::kUnreadable;
    reading.cell = pitch;
    reading.left = left;
    reading.top = top;
    reading.bottom = bottom;
    // Row cell / 2 of the strip, counted from the line above the dots.
    reading.line = top - 1 + cellLines / 2;
    if (dots < 33) return reading;
    unsigned value = 0;
    for (int b = 0; b < 16; ++b) {
        if (bit[4 + b] != bit[36 - b]) return reading;
        if (bit[4 + b]) value |= 1u << b;
    }
    reading.result = Result::kRead;
    reading.number = static_cast<int>(value) + 1;
    reading.last = bit[20];
    return reading;
}

void CStripReader::AddEndPatterns(const std::vector<Run>& runs, std::vector<EndPattern>& starts,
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
            if (p >= kMinPitch && std::abs(len(i - 1) - p) <= t && std::abs(len(i) - p) <= t &&
                len(i - 2) >= p - t && len(i + 1) >= p - t)
                starts.push_back({mid(i), p});
        }
        // Stop: cell 37 dark, cell 38 bright (run i), cell 39 dark, cell 40 bright.
        if (i >= 1 && i + 2 < n) {
            const double p = (runs[i + 2].start - runs[i].start) / 2.0, t = tolerance(p);
            if (p >= kMinPitch && std::abs(len(i) - p) <= t && std::abs(len(i + 1) - p) <= t &&
                len(i - 1) >= p - t && len(i + 2) >= p - t)
                stops.push_back({mid(i), p});
        }
    }
}

CStripReader::Reading CStripReader::Find(const uint8_t* luma, int width, int height, size_t stride) const
{
    Reading found;
    if (!luma || width < kCells * kMinPitch || height < 2) return found;
    const Plane plane{luma, width, height, stride, 0, height - 1};
    std::vector<Run> runs, smooth;
    runs.reserve(static_cast<size_t>(width));
    smooth.reserve(static_cast<size_t>(width));
    std::vector<EndPattern> starts, stops;
    // The round dots' first and last lines are narrower and can pass for a
    // finer strip inside the real one, so the search goes on a little past
    // the first strip read, and the strip with the largest dot area wins.
    // Unreadable ones elsewhere (picture content that showed both end
    // patterns) do not stop the search for a readable strip.
    const auto area = [](const Reading& r) { return (r.bottom - r.top + 1) * r.cell; };
    const auto overlap = [](const Reading& a, const Reading& b) {
        return a.top <= b.bottom && b.top <= a.bottom && a.left < b.left + kCells * b.cell &&
               b.left < a.left + kCells * a.cell;
    };
    Reading read;
    std::vector<Reading> unreadable;
    int endLine = height;
    // Dots are at least two lines high: every other line meets each strip.
    for (int line = 0; line < std::min(height, endLine); line += 2) {
        ScanLine(plane, line, runs);
        starts.clear();
        stops.clear();
        AddEndPatterns(runs, starts, stops);
        // Busy picture content in the gaps between the dots splits the runs:
        // a second look with the runs of one or two pixels absorbed.
        smooth.clear();
        for (const Run& run : runs) {
            if (!smooth.empty() && (run.end - run.start <= 2 || run.bright == smooth.back().bright))
                smooth.back().end = run.end;
            else
                smooth.push_back(run);
        }
        AddEndPatterns(smooth, starts, stops);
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
                const Reading r = Examine(plane, line, s.centre - 2.5 * p, p);
                if (r.result == Result::kUnreadable) unreadable.push_back(r);
                if (r.result != Result::kRead) continue;
                if (read.result == Result::kNoStrip) endLine = r.bottom + static_cast<int>(3 * r.cell) + 6;
                if (read.result == Result::kNoStrip || area(r) > area(read)) read = r;
            }
        }
    }
    for (const Reading& u : unreadable) {
        if (read.result == Result::kRead ? overlap(u, read) && area(u) > area(read)
                                         : found.result == Result::kNoStrip || area(u) > area(found))
            found = u;
    }
    return found.result == Result::kNoStrip ? read : found;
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
    return Examine(plane, (where.top + where.bottom) / 2, where.left, where.cell);
}
