#pragma once
// On-disk values of RIFF/AVI files: chunk ids and header fields, little-endian.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

constexpr uint32_t FourCC(const char (&id)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(id[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(id[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(id[3])) << 24;
}

inline uint32_t ReadLE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint16_t ReadLE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Header chunks larger than this are not read.
constexpr uint32_t kMaxHeaderChunk = 4u * 1024 * 1024;

// Offsets in the payloads the walk reads.
constexpr size_t kAvihWidth = 32, kAvihHeight = 36;
constexpr size_t kStrhType = 0, kStrhHandler = 4, kStrhFrameRight = 52, kStrhFrameBottom = 54, kStrhMinSize = 56;
constexpr size_t kStrhScale = 20, kStrhRate = 24, kStrhStart = 28;

// The four bytes of a FOURCC for a message: printable ASCII as it stands,
// anything else as \xNN, so that a crafted file cannot put control bytes
// on a terminal.
inline std::string PrintableFourCC(const unsigned char* id)
{
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (id[i] >= 0x20 && id[i] < 0x7F && id[i] != '\\') {
            text += static_cast<char>(id[i]);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", id[i]);
            text += escaped;
        }
    }
    return text;
}
