// Any bytes as an AVI file to burn: the copy is the source's size and differs
// from it only inside the payloads of the pictures in the range, or the
// writer refuses with a message and leaves no file behind. The input's size
// chooses the range and the strip's height, so every seed meets several.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "avi/avi.h"
#include "platform/byte_source.h"
#include "platform/messages.h"

namespace {

// The source is read from memory; the copy is a file in a folder of its own.
std::string WorkDir()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    dir += "/vantrel-writer-fuzz-" + std::to_string(getpid());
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
    static const std::string source = dir + "/in.avi", copy = dir + "/out.avi";
    static CRecordingMessageSink messages;
    static const bool once = [] {
        SetMessageSink(&messages);
        std::atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)once;

    std::filesystem::remove(copy);
    messages.m_messages.clear();

    // As burn opens its source: the walk and the size check, no picture loaded.
    CAVI avi;
    avi.SetBytes(std::make_shared<CMemoryBytes>(data, size));
    AviError refusal;
    if (!avi.Open(source, refusal)) return 0;
    const int count = avi.GetPictureCount();
    if (count < 1) return 0;
    const int first = 1 + static_cast<int>(size % static_cast<size_t>(count));
    const int last = first + static_cast<int>(size / 7 % static_cast<size_t>(count - first + 1));
    const int position = 6 + static_cast<int>(size / 3 % 89);
    std::vector<std::pair<uint64_t, uint64_t>> range;  // payloads that may change: [begin, end)
    int number = 0;
    for (const CPicture* p = avi.m_pFirstPicture; p; p = p->m_pNext)
        if (++number >= first && number <= last) range.emplace_back(p->m_nFilePos, p->m_nFilePos + p->m_nSize);

    if (!avi.SequenzTimecodeEinblenden(copy, position, first, last, nullptr)) {
        Check(!messages.m_messages.empty());
        Check(!std::filesystem::exists(copy));
        // Nor a temporary file.
        Check(std::filesystem::is_empty(dir));
        return 0;
    }
    const std::vector<uint8_t> out = ReadAll(copy);
    Check(out.size() == size);
    for (size_t i = 0; i < size; ++i) {
        if (out[i] == data[i]) continue;
        bool inRange = false;
        for (const auto& [begin, end] : range) inRange = inRange || (begin <= i && i < end);
        Check(inRange);
    }
    return 0;
}
