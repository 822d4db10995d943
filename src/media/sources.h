#pragma once
// The picture sources behind OpenPictureSource.
#include <memory>
#include <string>

#include "media/audio_source.h"
#include "media/picture_source.h"
#include "yuv/yuv_file.h"

// An uncompressed IYUV AVI file read in place, no decoding. Null, with the
// file's refusal in error, when the own reader cannot take the file.
std::unique_ptr<IPictureSource> OpenAviSource(const std::string& name, MediaError& error);
// A Y4M file, or with layout raw pictures back to back, read in place. rate:
// pictures per second of raw ones as ParseRate takes it; empty: 25, as
// FFmpeg's rawvideo takes them. Null with the refusal in error.
std::unique_ptr<IPictureSource> OpenYuvSource(const std::string& name, const YuvLayout* layout,
                                              const std::string& rate, MediaError& error);
// Anything FFmpeg's libraries decode; "-" is standard input.
// stream: the container's number of the video stream to read, -1 the best;
// format: how to take an input that cannot tell (a capture device, raw video).
std::unique_ptr<IPictureSource> OpenFfmpegSource(const std::string& name, MediaError& error, int stream = -1,
                                                 const InputFormat* format = nullptr);
// The best audio stream of a file, decoded by FFmpeg (ReadMonoAudio's second way).
bool ReadFfmpegAudio(const std::string& name, const MonoSink& sink, MediaError& error);
