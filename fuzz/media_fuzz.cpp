// Any bytes after a Y4M signature through the FFmpeg picture source: the glue
// that hands decoded pictures on (8-bit planes used in place, high bit depths
// shifted, other formats converted), partial luma reads, random access and
// the stop at damaged or truncated input. The signature keeps FFmpeg's probe
// on one small demuxer, so the time goes to the glue rather than to FFmpeg.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "media/picture_source.h"

namespace {

// The source opens a named file, so each input is written to one.
std::string InputPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (tmp && *tmp ? tmp : "/tmp");
    return dir + "/vantrel-media-fuzz-" + std::to_string(getpid()) + ".y4m";
}

constexpr char kSignature[] = "YUV4MPEG2 ";
constexpr int kMaxPictures = 16;

// Touches every byte a picture claims to hold, so the sanitizers see any lie.
unsigned Sum(const MediaPicture& p, int firstLine, int lastLine)
{
    unsigned sum = 0;
    if (!p.planes[0]) return sum;
    for (int y = std::max(firstLine, 0); y <= std::min(lastLine, p.height - 1); ++y)
        for (int x = 0; x < p.width; ++x) sum += p.planes[0][static_cast<size_t>(y) * p.stride[0] + x];
    for (int c = 1; c < 3; ++c)
        if (p.planes[c] && firstLine == 0 && lastLine >= p.height - 1)
            for (int y = 0; y < p.chromaHeight; ++y)
                for (int x = 0; x < p.chromaWidth; ++x) sum += p.planes[c][static_cast<size_t>(y) * p.stride[c] + x];
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = InputPath();
    static const bool once = [] {
        std::atexit([] { std::remove(path.c_str()); });
        return true;
    }();
    (void)once;

    const size_t signature = sizeof kSignature - 1;
    const bool hasSignature = size >= signature && std::memcmp(data, kSignature, signature) == 0;
    WriteInput(path, data, size, hasSignature ? std::string() : std::string(kSignature, signature));

    MediaError error;
    std::unique_ptr<IPictureSource> source = OpenPictureSource(path, error);
    if (!source) return 0;
    MediaPicture p;
    volatile unsigned sink = 0;
    // Alternately whole pictures and a few luma lines completed later, as read does.
    for (int n = 1; n <= kMaxPictures; ++n) {
        if (n % 2) {
            if (!source->Next(p)) break;
            sink = sink + Sum(p, 0, p.height - 1);
        } else {
            if (!source->NextLuma(2, 5, p)) break;
            sink = sink + Sum(p, 2, 5);
            if (!source->MoreLuma(0, p.height - 1, p)) break;
            sink = sink + Sum(p, 0, p.height - 1);
        }
    }
    if (source->Get(1, p)) sink = sink + Sum(p, 0, p.height - 1);
    return 0;
}
