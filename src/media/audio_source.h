#pragma once
// The sound of a file as mono samples (the mean of its channels), for the
// audio mark. No FFmpeg header here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "media/picture_source.h"

// Where the samples go, piece by piece.
struct MonoSink {
    // Once, before the samples: their rate, and the first one's time in
    // seconds on the file's clock (the one IPictureSource::Origin() names).
    std::function<void(uint32_t rate, double start)> begin;
    std::function<void(const float* samples, size_t count)> add;
};

// Reads the best audio stream of a file (never standard input or a URL):
// PCM in an AVI file the own reader takes straight from its chunks, any
// other through FFmpeg. false when it cannot, with error's code kEnd when
// the file holds no audio stream.
bool ReadMonoAudio(const std::string& name, const MonoSink& sink, MediaError& error);
