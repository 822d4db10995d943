#pragma once
// The fuzz input as a file, for the readers that take files by name only
// (FFmpeg's decoders, the Y4M reader).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Writes prefix, then data, to path; a run that cannot is aborted.
inline void WriteInput(const std::string& path, const uint8_t* data, size_t size, const std::string& prefix = {})
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if ((!prefix.empty() && std::fwrite(prefix.data(), 1, prefix.size(), file) != prefix.size()) ||
        (size && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}
