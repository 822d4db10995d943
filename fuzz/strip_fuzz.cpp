// A real strip drawn into a small picture, then damaged by the input: the
// reader's search and its decode at the place found must stay inside the
// picture, answer in bounded time, never give a number out of range, and
// never read another number when following the strip at the place found;
// a strip no run of the input touched reads its own number and flag, unless
// the flat picture around it is within 16 of a dot's level: the gaps then
// hide the dots of that level, and the strip is rightly not read.
// The first bytes choose the cell size, the number, the place and the
// background; the rest are runs of pixels written over the picture.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "strip_paste.h"
#include "timecode/strip_reader.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    int Next() { return at < size ? data[at++] : 0; }
};

// A width for which the strip's cells are the given size.
int WidthFor(int cell)
{
    int width = cell * 16;
    while (CTimeCode::CellSizeFor(width) < cell) ++width;
    return width;
}

void Check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const int cell = 4 + in.Next() % 13;
    const int number = 1 + ((in.Next() << 8 | in.Next()) & 0xFFFF);
    const int last = in.Next() & 1 ? number : 0;
    const int stripWidth = WidthFor(cell);
    const int width = stripWidth + in.Next() % 64;
    const int height = 3 * cell + in.Next() % 48;
    const int background = in.Next();

    CTimeCode strip(stripWidth);
    strip.m_nLastPicture = last;
    if (!strip.GotoPicture(number)) return 0;
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height, static_cast<uint8_t>(background));
    const int x0 = std::min(width - strip.m_nWidth, in.Next() % 64);
    const int y0 = std::min(height - strip.m_nHeight, in.Next() % 48);
    const bool pasted = x0 >= 0 && y0 >= 0;
    bool mustRead = false;
    if (pasted) {
        avitest::PasteStrip(strip, luma.data(), static_cast<size_t>(width), x0, y0);
        // The on and the off level: the centres of the first two cells.
        const int c = strip.m_nCellSize;
        const uint8_t* centre = luma.data() + static_cast<size_t>(y0 + c / 2) * width + x0 + c / 2;
        mustRead = in.at + 4 > in.size && std::abs(background - centre[0]) > 16 && std::abs(background - centre[c]) > 16;
    }
    // Damage: runs of (position, length, value).
    while (in.at + 4 <= in.size) {
        const size_t from = (static_cast<size_t>(in.Next()) << 8 | in.Next()) * luma.size() / 65536;
        const size_t length = std::min<size_t>(in.Next(), luma.size() - from);
        std::fill_n(luma.begin() + static_cast<long>(from), length, static_cast<uint8_t>(in.Next()));
    }

    const CStripReader reader;
    const size_t stride = static_cast<size_t>(width);
    for (const int previous : {0, number}) {
        const CStripReader::Reading found = reader.Find(luma.data(), width, height, stride, previous);
        Check(found.confidence >= 0 && found.confidence <= 1);
        if (mustRead)
            Check(found.result == CStripReader::Result::kRead && found.number == number && found.last == (last != 0));
        if (found.result == CStripReader::Result::kNoStrip) continue;
        Check(found.top >= 0 && found.top <= found.bottom && found.bottom < height && found.cell > 0);
        if (found.result == CStripReader::Result::kRead) Check(found.number >= 1 && found.number <= 65536);
        // Following the strip at the place found never reads another number.
        const CStripReader::Reading again = reader.Decode(luma.data(), width, height, stride, found);
        if (again.result == CStripReader::Result::kRead && found.result == CStripReader::Result::kRead)
            Check(again.number == found.number && again.last == found.last);
    }
    return 0;
}
