#pragma once
// Opening an input through FFmpeg's demuxers: the file, URL or device, its
// chosen video stream and a decoder for it. Private to media/.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "media/ffmpeg_util.h"
#include "media/picture_source.h"

// Largest width and height decoded: as for AVI files.
constexpr int kMaxSide = 16384;

// What ends a wait of FFmpeg's on a live input: a stop, or an opening that
// takes too long. Kept apart from Input, which moves.
struct Interrupt {
    std::atomic<bool> stop{false};
    std::atomic<bool> opening{false};
    std::chrono::steady_clock::time_point deadline;

    static int Asked(void* opaque)
    {
        const auto* self = static_cast<const Interrupt*>(opaque);
        return self->stop || (self->opening && std::chrono::steady_clock::now() > self->deadline);
    }
};

// An open input with its chosen video stream.
struct Input {
    FormatPtr format;
    AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    int videoStreams = 0;  // of the input, cover pictures left out
    bool live = false;
    std::unique_ptr<Interrupt> interrupt = std::make_unique<Interrupt>();
};

// Opens name and its video stream `wanted` (the container's number), or the
// best one when wanted is -1; with the demuxer or device and the raw layout
// given when given.
bool OpenInput(const std::string& name, int wanted, Input& input, MediaError& error, const InputFormat* given);

// The stream's pictures per second: its average, else the base rate FFmpeg
// guessed; 0/1 when neither is known.
AVRational StreamRate(const AVStream& stream);
// The stream's codec and pixel format as FFmpeg names them ("unknown" for a
// pixel format it does not say).
std::string CodecName(const AVStream& stream);
std::string PixelFormatName(const AVStream& stream);

std::string TooLargeText(const std::string& name, int w, int h);

// The last error FFmpeg logged on this thread outside a decoder (a
// demuxer's), without its line break, and forgets it: empty when none came.
std::string TakeLibraryError();

// Why the input name, whose stream gave `pictures` pictures with time stamps
// from first to last, ends early: its container declares more pictures or a
// longer time than came. Empty when it declares nothing more.
std::string EndsEarlyText(const std::string& name, const AVFormatContext& format, const AVStream& stream,
                          int64_t pictures, int64_t first, int64_t last);
