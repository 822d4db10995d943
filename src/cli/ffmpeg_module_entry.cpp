// The module's side of FfmpegModule.
#include "cli/ffmpeg_module.h"
#include "media/lossless_copy.h"
#include "media/sources.h"
#include "vantrel_version.h"

// The entries are filled in by position, so they must keep the order of FfmpegModule's fields;
// Load checks size and version first.
extern "C" const FfmpegModule* VantrelFfmpegModule()
{
    static const FfmpegModule module = {sizeof(FfmpegModule), kVantrelVersion, OpenFfmpegSource, DescribeMedia,
                                        RunCompare, RunPlay, BurnLosslessCopy, ReadFfmpegAudio};
    return &module;
}
