#pragma once
// The part of vantrel-cli that needs FFmpeg's libraries: decoding any input
// but an IYUV AVI, describing it for info, its sound for the audio mark, burn's lossless copies, and
// compare, which measures with FFmpeg's filters. It is a module loaded on first use, so that the verbs on
// an IYUV AVI start without FFmpeg's libraries and the ones they pull in.
// The module takes the core and the command line's helpers from the program,
// which exports them.
#include <cstddef>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "media/audio_source.h"
#include "media/lossless_copy.h"
#include "media/media_info.h"
#include "media/picture_source.h"

struct FfmpegModule {
    size_t size;          // sizeof(FfmpegModule) where the module was built
    const char* version;  // kVantrelVersion where the module was built
    std::unique_ptr<IPictureSource> (*openSource)(const std::string& name, MediaError& error, int stream,
                                                  const InputFormat* format);
    bool (*describe)(const std::string& name, MediaInfo& info, MediaError& error, int stream,
                     const InputFormat* format);
    int (*runCompare)(const Args& args);
    int (*runPlay)(const Args& args);
    bool (*burnLosslessCopy)(const LosslessCopy& job, LosslessReport& report,
                             const std::function<CLoopHost*(int pictures)>& start);
    bool (*readAudio)(const std::string& name, const MonoSink& sink, MediaError& error);
};

// The module's one exported symbol.
extern "C" const FfmpegModule* VantrelFfmpegModule();
inline constexpr char kFfmpegModuleEntry[] = "VantrelFfmpegModule";

// Loads the module on the first call; null, with the reason in error, when it
// is missing, cannot be loaded or is of another build.
const FfmpegModule* LoadFfmpegModule(std::string& error);
