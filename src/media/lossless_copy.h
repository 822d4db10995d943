#pragma once
// A new lossless file, with the strip burned in, from anything FFmpeg's
// libraries decode. No FFmpeg header here.
#include <functional>
#include <string>

#include "image/filenames.h"

class CLoopHost;

struct LosslessCopy {
    std::string source, target;
    int position = 94;         // percent, as for every burn
    int first = 1, last = -1;  // pictures that get a strip; last -1: to the end
};

struct LosslessReport {
    int pictures = 0;        // in the source
    std::string conversion;  // "converted from prores yuv422p10le to ffv1 yuv422p10le"
    std::string left;        // what the copy leaves out, and why; empty: nothing
    std::string error;       // why it failed
    bool usage = false;      // failed as the job asks what the source cannot give (a bad range)
};

// The kind of copy a target's extension asks for: "avi" (IYUV), "y4m",
// "mkv" (FFV1), or empty for none of them.
inline std::string LosslessKind(const std::string& target)
{
    std::string base, ext;
    SplitSequenceName(target, base, ext);
    return ext == ".avi" || ext == ".y4m" || ext == ".mkv" ? ext.substr(1) : "";
}

// Writes the copy to a temporary beside the target and gives it the
// target's name only when complete. start is called once the picture count
// is known and gives the host that sees the progress and may stop the copy
// (or null). False with report.error set on failure or stop.
bool BurnLosslessCopy(const LosslessCopy& job, LosslessReport& report,
                      const std::function<CLoopHost*(int pictures)>& start);
