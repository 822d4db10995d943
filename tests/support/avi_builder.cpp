/*
 * Turns a tree of chunks into the bytes of a RIFF file. Data, List and Riff make the nodes, and
 * Serialize walks them through the recursive Append, which takes each size field from the
 * serialized body unless the node overrides it. Header payloads are built field by field with the
 * little-endian Put functions, and MakeAvi joins them with generated pictures into a whole file.
 * Directories from TempDir last until the process that first called it exits.
 */
#include "avi_builder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace avitest {

Chunk Data(const std::string& id, Bytes data)
{
    Chunk c;
    c.id = id;
    c.data = std::move(data);
    return c;
}

Chunk List(const std::string& type, std::vector<Chunk> children)
{
    Chunk c;
    c.id = "LIST";
    c.type = type;
    c.children = std::move(children);
    c.list = true;
    return c;
}

Chunk Riff(const std::string& form, std::vector<Chunk> children)
{
    Chunk c = List(form, std::move(children));
    c.id = "RIFF";
    return c;
}

Chunk WithSize(Chunk chunk, uint32_t size)
{
    chunk.size = size;
    return chunk;
}

void Put16(Bytes& b, uint16_t v)
{
    // Low byte first, as RIFF stores numbers: 0x1234 becomes 34 12.
    b.push_back(v & 0xFF);
    b.push_back(v >> 8);
}

void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

static void PutId(Bytes& b, const std::string& id)
{
    // An id of another length would shift the size field and all that follows it.
    if (id.size() != 4) throw std::invalid_argument("chunk id must have four characters: " + id);
    b.insert(b.end(), id.begin(), id.end());
}

static void Append(Bytes& out, const Chunk& c)
{
    PutId(out, c.id);
    Bytes body;
    if (c.list) {
        PutId(body, c.type);
        for (const Chunk& child : c.children) Append(body, child);
    } else {
        body = c.data;
    }
    // An override changes only this field: the whole body is still written, and an enclosing list
    // counts the bytes really there.
    Put32(out, c.size ? *c.size : static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    // The pad byte is left out of this chunk's size but counted by its parent, whose body it
    // joins: 7 bytes of data give a size of 7 and take 8 + 7 + 1 = 16 bytes.
    if ((body.size() & 1) && c.pad) out.push_back(0);
}

Bytes Serialize(const Chunk& chunk)
{
    Bytes out;
    Append(out, chunk);
    return out;
}

Bytes Serialize(const std::vector<Chunk>& chunks)
{
    Bytes out;
    for (const Chunk& c : chunks) Append(out, c);
    return out;
}

Bytes Avih(uint32_t width, uint32_t height, uint32_t frames)
{
    Bytes b;
    Put32(b, 40000);  // microseconds per frame
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0x10);   // AVIF_HASINDEX
    Put32(b, frames);
    Put32(b, 0);
    Put32(b, 1);
    Put32(b, 0);
    Put32(b, width);
    Put32(b, height);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    return b;
}

Bytes Strh(const std::string& type, const std::string& handler, uint16_t right, uint16_t bottom)
{
    Bytes b;
    PutId(b, type);
    PutId(b, handler);
    Put32(b, 0);      // flags
    Put32(b, 0);      // priority, language
    Put32(b, 0);      // initial frames
    Put32(b, 1);      // scale
    // Rate over scale is 25 / 1 pictures a second, in step with the 40000 microseconds in Avih.
    Put32(b, 25);     // rate
    Put32(b, 0);      // start
    Put32(b, 0);      // length
    Put32(b, 0);      // suggested buffer size
    Put32(b, 0xFFFFFFFF);  // quality
    Put32(b, 0);      // sample size
    Put16(b, 0);      // rcFrame
    Put16(b, 0);
    Put16(b, right);
    Put16(b, bottom);
    return b;
}

Bytes StrfVideo(uint32_t width, uint32_t height)
{
    Bytes b;
    Put32(b, 40);
    Put32(b, width);
    Put32(b, height);
    Put16(b, 1);
    Put16(b, 12);
    PutId(b, "I420");
    Put32(b, width * height * 3 / 2);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    return b;
}

Bytes Picture(int width, int height, int seed)
{
    Bytes b(static_cast<size_t>(width) * height * 3 / 2);
    // A xorshift generator never leaves the state zero; the offset keeps seed 0 from starting
    // there.
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
    for (auto& v : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

Chunk Hdrl(int width, int height, const std::string& handler, bool audio)
{
    std::vector<Chunk> hdrl = {Data("avih", Avih(width, height)),
                               List("strl", {Data("strh", Strh("vids", handler, width, height)),
                                             Data("strf", StrfVideo(width, height))})};
    // The explicit length keeps the four NULs of the handler; the bare literal would give an empty
    // string, which PutId rejects.
    if (audio)
        hdrl.push_back(List("strl", {Data("strh", Strh("auds", std::string("\0\0\0\0", 4))), Data("strf", Bytes(18, 0))}));
    return List("hdrl", hdrl);
}

Bytes MakeAvi(const Layout& l)
{
    Chunk hdrl = Hdrl(l.width, l.height, l.handler, l.audio);
    // Hdrl leaves the frame count at 0, so its first child is replaced; this relies on avih
    // staying first.
    hdrl.children[0] = Data("avih", Avih(l.width, l.height, l.pictures));

    const int riffs = 1 + l.avixRiffs;
    std::vector<std::vector<Chunk>> movis(riffs);
    for (int p = 0; p < l.pictures; ++p) {
        // Spreads the pictures in order: 3 pictures over 2 RIFFs give 0 * 2 / 3 = 0, 1 * 2 / 3 = 0
        // and 2 * 2 / 3 = 1, so the first RIFF gets two.
        const int r = std::min(riffs - 1, p * riffs / std::max(1, l.pictures));
        movis[r].push_back(Data("00dc", Picture(l.width, l.height, p)));
        if (l.audio) movis[r].push_back(Data("01wb", Bytes(7, static_cast<uint8_t>(p))));
    }
    std::vector<Chunk> first = {hdrl, List("movi", movis[0])};
    // 16 bytes, the size of an index entry, for each picture; all zero, so they locate nothing.
    if (l.idx1) first.push_back(Data("idx1", Bytes(16 * l.pictures, 0)));
    std::vector<Chunk> file = {Riff("AVI ", first)};
    for (int r = 1; r < riffs; ++r) file.push_back(Riff("AVIX", {List("movi", movis[r])}));
    return Serialize(file);
}

std::string WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

// The directories this process made, removed when it ends (not by a forked
// child that leaves through exit).
struct MadeDirectories {
    const pid_t owner = getpid();
    std::vector<std::string> paths;
    ~MadeDirectories()
    {
        if (getpid() != owner) return;
        for (const std::string& path : paths) {
            // With an error code, remove_all reports file system errors instead of throwing, which
            // in a destructor would end the program.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

}  // namespace

std::string TempDir(const std::string& base)
{
    static MadeDirectories made;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (!base.empty() ? base : std::string(tmp && *tmp ? tmp : "/tmp")) + "/vantrel-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
    made.paths.push_back(pattern);
    return pattern;
}

}  // namespace avitest
