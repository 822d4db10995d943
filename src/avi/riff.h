#pragma once
// On-disk values of RIFF/AVI files: chunk ids and header fields, little-endian.
#include <cstdint>
#include <cstring>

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
constexpr size_t kStrhType = 0, kStrhHandler = 4, kStrhScale = 20, kStrhRate = 24, kStrhFrameRight = 52, kStrhFrameBottom = 54, kStrhMinSize = 56;
