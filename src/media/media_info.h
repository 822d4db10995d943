#pragma once
// What a non-AVI input holds, as FFmpeg's libraries see it, for `info`.
#include <cstdint>
#include <string>

#include "media/picture_source.h"

struct MediaInfo {
    std::string container;    // FFmpeg's name of the format ("mov,mp4,m4a,3gp,3g2,mj2")
    std::string codec;        // of the video stream picked for reading
    std::string pixelFormat;  // as FFmpeg names it ("yuv420p10le")
    int width = 0, height = 0;
    double frameRate = 0;     // pictures per second; 0 when the input does not say
    int64_t pictures = -1;    // -1 when the container does not count them
    int stream = -1;          // the container's number of the video stream
    int videoStreams = 0;     // in the input, cover pictures left out
};

// Opens the input (a file, or "-" for standard input) and describes its
// video stream `stream` (-1: the best), taken as format says when given;
// false with the reason in error when it cannot.
bool DescribeMedia(const std::string& name, MediaInfo& info, MediaError& error, int stream = -1,
                   const InputFormat* format = nullptr);
