// Writes the seed corpus of the AVI fuzz targets into a directory: small files
// of every layout the walk knows, and of the refusals; the widest hold a strip.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "avi_builder.h"

using namespace avitest;

// Builds the whole corpus in memory as pairs of name and bytes, then writes each pair to
// DIR/name.avi. Regular layouts come from MakeAvi with a few fields set; irregular ones are put
// together chunk by chunk and turned into bytes by Serialize.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: avi_seeds DIR\n");
        return 2;
    }
    const int w = 8, h = 4;
    const auto pic = [&](int k) { return Data("00dc", Picture(w, h, k)); };
    // One RIFF of the form "AVI " around the given chunks; seeds with an AVIX RIFF or another form
    // call Serialize themselves.
    const auto avi = [](std::vector<Chunk> chunks) { return Serialize(Riff("AVI ", std::move(chunks))); };
    Bytes truncated = MakeAvi({.width = w, .height = h, .pictures = 3});
    // Cut after serializing, so the sizes in the headers still count the 20 bytes that are gone.
    truncated.resize(truncated.size() - 20);
    // An 8x4 picture in 4:2:0 takes 32 + 8 + 8 = 48 bytes; one more makes 49, an odd chunk size,
    // after which RIFF wants a pad byte.
    Bytes odd = Picture(w, h, 1);
    odd.push_back(7);

    // Names must differ, since two equal ones would go to the same path. In "sizes" avih gets 0x0
    // while strh and strf get 8x4; "pads" mixes payloads of 5, 49, 3 and 0 bytes with whole
    // pictures.
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"plain", MakeAvi({.width = w, .height = h, .pictures = 3})},
        {"audio", MakeAvi({.width = w, .height = h, .pictures = 2, .audio = true})},
        {"opendml", MakeAvi({.width = w, .height = h, .pictures = 4, .audio = true, .avixRiffs = 2})},
        {"odd_size", MakeAvi({.width = 6, .height = 3, .pictures = 2})},
        {"strip_fits", MakeAvi({.width = 176, .height = 6, .pictures = 3})},
        {"strip_fits_opendml", MakeAvi({.width = 176, .height = 6, .pictures = 3, .audio = true, .avixRiffs = 1})},
        {"no_idx1", MakeAvi({.width = 2, .height = 2, .pictures = 5, .idx1 = false})},
        {"truncated", truncated},
        {"indexes", Serialize({Riff("AVI ", {Hdrl(w, h), List("movi", {Data("ix00", Bytes(24, 0)), pic(0), pic(1)}),
                                             Data("indx", Bytes(40, 0)), Data("idx1", Bytes(20, 0))}),
                               Riff("AVIX", {List("movi", {Data("ix01", Bytes(8, 0)), pic(2), Data("JUNK", Bytes(3, 0))})})})},
        {"pads", avi({Hdrl(w, h), Data("JUNK", Bytes(5, 0)),
                      List("movi", {pic(0), Data("00dc", odd), Data("01wb", Bytes(3, 0)), Data("00dc", {}), pic(2)})})},
        {"sizes", avi({List("hdrl", {Data("avih", Avih(0, 0)), List("strl", {Data("strh", Strh("vids", "I420", w, h)),
                                                                            Data("strf", StrfVideo(w, h))})}),
                       List("movi", {pic(0), pic(1)})})},
        {"rec_list", avi({Hdrl(w, h), List("movi", {pic(0), List("rec ", {pic(1)}), pic(2)})})},
        {"palette", avi({Hdrl(w, h), List("movi", {pic(0), Data("00pc", Bytes(4, 0)), pic(1)})})},
        {"rv24", avi({Hdrl(w, h, "RV24"), List("movi", {pic(0)})})},
        {"text_stream", avi({List("hdrl", {Data("avih", Avih(w, h)), List("strl", {Data("strh", Strh("txts", "I420"))})})})},
        {"wave", Serialize(Riff("WAVE", {Data("fmt ", Bytes(16, 0))}))},
        {"wrong_sizes", avi({WithSize(Hdrl(w, h), 12), List("movi", {WithSize(pic(0), 100000), pic(1)})})},
    };
    for (const auto& [name, bytes] : seeds) WriteFile(std::string(argv[1]) + "/" + name + ".avi", bytes);
    return 0;
}
