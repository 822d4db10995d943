// Opens each video named as the desktop program does for random access
// (picture 1, which builds the picture index) and prints the time, the
// picture count and the time of a jump to the middle and to the end.
// Long files are made with ffmpeg outside the repository, e.g. 20 minutes
// of 1080p H.264 in MP4 and in MPEG-TS.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

#include "media/picture_source.h"

namespace {

double Milliseconds(const std::function<void()>& action)
{
    const auto start = std::chrono::steady_clock::now();
    action();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: open_bench FILE...\n");
        return 2;
    }
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::unique_ptr<IPictureSource> source;
        MediaError error;
        MediaPicture picture;
        bool ok = false;
        const double open = Milliseconds([&] {
            source = OpenPictureSource(argv[i], error);
            ok = source && source->Get(1, picture);
        });
        if (!ok) {
            std::fprintf(stderr, "%s: %s\n", argv[i], source ? source->Error().text.c_str() : error.text.c_str());
            ++failed;
            continue;
        }
        const int64_t count = source->Count();
        const double middle = Milliseconds([&] { ok = source->Get(count / 2, picture); });
        const double end = Milliseconds([&] { ok = ok && source->Get(count, picture); });
        std::printf("%s: open %.1f ms, %lld pictures, jump to the middle %.1f ms, to the end %.1f ms%s\n", argv[i],
                    open, static_cast<long long>(count), middle, end, ok ? "" : " (a jump FAILED)");
        failed += ok ? 0 : 1;
    }
    return failed ? 1 : 0;
}
