#pragma once
// Builds RIFF/AVI files in code, so that each test states the file it needs
// in a few lines: any chunk tree, AVIX RIFFs, audio, odd sizes with pad
// bytes, wrong size fields and truncated files.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

struct Chunk {
    std::string id;               // four characters
    Bytes data;                   // payload of a plain chunk
    std::string type;             // list or RIFF form type ("hdrl", "AVI ")
    std::vector<Chunk> children;  // of a list or RIFF
    bool list = false;
    std::optional<uint32_t> size; // size field to write instead of the true one
    bool pad = true;              // write the pad byte after an odd payload
};

Chunk Data(const std::string& id, Bytes data);
Chunk List(const std::string& type, std::vector<Chunk> children);
Chunk Riff(const std::string& form, std::vector<Chunk> children);
// The chunk with another size field.
Chunk WithSize(Chunk chunk, uint32_t size);

Bytes Serialize(const Chunk& chunk);
Bytes Serialize(const std::vector<Chunk>& chunks);

void Put16(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);

// Header payloads.
Bytes Avih(uint32_t width, uint32_t height, uint32_t frames = 0);
Bytes Strh(const std::string& type, const std::string& handler, uint16_t right = 0, uint16_t bottom = 0);
Bytes StrfVideo(uint32_t width, uint32_t height);

// LIST "hdrl" { avih, strl { strh vids, strf } [, strl { strh auds, strf }] }.
Chunk Hdrl(int width, int height, const std::string& handler = "IYUV", bool audio = false);

// One I420 picture whose samples depend on seed, so pictures differ.
Bytes Picture(int width, int height, int seed);

struct Layout {
    int width = 64, height = 48, pictures = 3;
    std::string handler = "IYUV";
    bool audio = false;       // an "auds" stream and one 01wb chunk after each picture
    bool idx1 = true;
    int avixRiffs = 0;        // pictures of the last RIFFs go into this many AVIX RIFFs
};
// The common layout: RIFF "AVI " { hdrl { avih, strl { strh, strf } [, strl audio] }, movi { 00dc ... }, idx1 }.
Bytes MakeAvi(const Layout& layout);

// Writes bytes to a file; returns the path.
std::string WriteFile(const std::string& path, const Bytes& bytes);
// The whole content of a file.
Bytes ReadFile(const std::string& path);
// A fresh temporary directory for one test, in base or else in $TMPDIR or /tmp;
// removed with what it holds when the process ends.
std::string TempDir(const std::string& base = "");

}  // namespace avitest
