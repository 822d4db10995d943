#pragma once
// ffmpeg as the outside truth: files it writes, and its decode of ours.
#include <string>
#include <vector>

#include "avi_builder.h"

namespace avitest {

bool HaveFfmpeg();
// Runs a shell command; gives its exit status (-1 when it did not exit).
int Shell(const std::string& command);
// An IYUV AVI of the ffmpeg test pattern; audio adds a PCM stream.
std::string FfmpegAvi(const std::string& path, int width, int height, int pictures, bool audio = false,
                      const std::string& extra = "");
// ffmpeg's decode of a file as raw pictures (I420 unless another pixel
// format is named), one after another.
Bytes FfmpegDecode(const std::string& path, const std::string& pixelFormat = "yuv420p");
// ffmpeg's decode of a file's first audio stream as interleaved samples of
// -1 to 1, at the stream's own rate and channels.
std::vector<double> FfmpegDecodeAudio(const std::string& path);
// Pictures of the ffmpeg test pattern as raw pictures of a pixel format.
Bytes FfmpegPattern(int width, int height, int pictures, const std::string& pixelFormat);

}  // namespace avitest
