// Any bytes as a Y4M file to burn: the walk takes it or refuses it with a
// reason, and a copy is the source's size and differs from it only in the
// strip's lines of the pictures in the range; a refused copy leaves no file
// behind. The input's size chooses the range and the strip's height.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "timecode/timecode.h"
#include "yuv/yuv_file.h"

namespace {

// The folder must hold nothing but the source and the copy: the test counts its entries after a
// refused burn. The process number keeps fuzzers running side by side out of each other's files.
std::string WorkDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    dir += "/vantrel-y4m-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

void Check(bool condition)
{
    if (!condition) std::abort();
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string dir = WorkDir();
    static const std::string source = dir + "/in.y4m", copy = dir + "/out.y4m";
    static const bool once = [] {
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)once;

    WriteInput(source, data, size);
    // A copy left by the run before would make the check after a refused burn fail for no reason.
    std::filesystem::remove(copy);
    CYuvFile file;
    if (!file.OpenY4m(source)) {
        Check(!file.m_strError.empty());
        return 0;
    }
    const int count = file.m_nPictures;
    Check(count >= 1);
    // With 100 bytes and 5 pictures, first is 1 + 100 % 5 = 1, last is 1 + 14 % 5 = 5 and position
    // is 6 + 33 % 89 = 39. The remainders keep first <= last <= count and position within 6 to 94.
    const int first = 1 + static_cast<int>(size % static_cast<size_t>(count));
    const int last = first + static_cast<int>(size / 7 % static_cast<size_t>(count - first + 1));
    const int position = 6 + static_cast<int>(size / 3 % 89);

    // The lines the strip may change, found by a walk of its own.
    const YuvLayout& l = file.m_layout;
    const int cell = CTimeCode::CellSizeFor(l.width);
    // Clamped to the top line, as the offsets below are unsigned.
    const int y = std::max(CTimeCode::Place(l.width, l.height, cell, position).y, 0);
    const size_t sample = static_cast<size_t>(l.SampleBytes());
    const size_t lumaLine = static_cast<size_t>(l.width) * sample, chromaLine = static_cast<size_t>(l.ChromaWidth()) * sample;
    std::vector<std::pair<size_t, size_t>> ranges;
    // The stream header is one line; each picture is then a header line of its own followed by its
    // samples.
    const auto* end = static_cast<const uint8_t*>(std::memchr(data, '\n', size));
    Check(end != nullptr);
    size_t pos = static_cast<size_t>(end - data) + 1;
    for (int number = 1; number <= count; ++number) {
        end = static_cast<const uint8_t*>(std::memchr(data + pos, '\n', size - pos));
        Check(end != nullptr);
        const size_t payload = static_cast<size_t>(end - data) + 1;
        if (number >= first && number <= last) {
            ranges.emplace_back(payload + y * lumaLine, payload + (y + cell) * lumaLine);
            for (size_t plane = 0; !l.mono && plane < 2; ++plane) {
                const size_t base = payload + l.LumaBytes() + plane * l.ChromaBytes();
                // Every chroma line that shares a luma line with the strip counts. With y 5, cell
                // 4 and shiftY 1 the luma lines are 5 to 8, so the chroma lines are 2 to 4, the
                // end being (8 >> 1) + 1 = 5.
                ranges.emplace_back(base + static_cast<size_t>(y >> l.shiftY) * chromaLine,
                                    base + static_cast<size_t>(((y + cell - 1) >> l.shiftY) + 1) * chromaLine);
            }
        }
        pos = payload + l.PictureBytes();
    }
    // The pictures the reader counted must account for the whole input, with no byte left over.
    Check(pos == size);

    if (!file.Burn(copy, position, first, last, nullptr)) {
        Check(!file.m_strError.empty());
        Check(!std::filesystem::exists(copy));
        // The one entry left is the source, so a temporary file would show here.
        Check(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()) == 1);
        return 0;
    }
    const std::vector<uint8_t> out = ReadAll(copy);
    Check(out.size() == size);
    for (size_t i = 0; i < size; ++i) {
        if (out[i] == data[i]) continue;
        bool inRange = false;
        for (const auto& [from, to] : ranges) inRange = inRange || (from <= i && i < to);
        Check(inRange);
    }
    return 0;
}
