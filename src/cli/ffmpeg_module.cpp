// The program's side of FfmpegModule: finds and loads the module, and reaches
// FFmpeg's picture source, description, sound and lossless copy through it.
#include "cli/ffmpeg_module.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "media/sources.h"
#include "vantrel_version.h"

namespace {

// The folder of the running program, from the kernel: the module sits beside
// it in the build tree and at VANTREL_FFMPEG_MODULE_DIR from it when installed.
std::string ProgramFolder()
{
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return ".";
    std::string folder(path, static_cast<size_t>(length));
    return folder.substr(0, folder.find_last_of('/'));
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

const FfmpegModule* Load(std::string& error)
{
    const std::string folder = ProgramFolder();
    const std::string places[] = {
        folder + "/" VANTREL_FFMPEG_MODULE,
        std::filesystem::path(folder + "/" VANTREL_FFMPEG_MODULE_DIR "/" VANTREL_FFMPEG_MODULE).lexically_normal()};
    const std::string* found = nullptr;
    for (const std::string& place : places)
        if (!found && Exists(place)) found = &place;
    if (!found) {
        error = "vantrel-cli's FFmpeg module is missing: neither " + places[0] + " nor " + places[1] + " exists";
        return nullptr;
    }
    // Every symbol bound now: a module of another build fails here, not in
    // the middle of a run.
    void* handle = ::dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        error = "cannot load vantrel-cli's FFmpeg module: " + std::string(reason ? reason : *found);
        return nullptr;
    }
    // The handle stays open for the life of the process: the module's code
    // runs until exit.
    auto* entry = reinterpret_cast<const FfmpegModule* (*)()>(::dlsym(handle, kFfmpegModuleEntry));
    const FfmpegModule* module = entry ? entry() : nullptr;
    if (!module || module->size != sizeof(FfmpegModule) || std::string(module->version) != kVantrelVersion) {
        error = *found + " is not the FFmpeg module of this vantrel-cli " + kVantrelVersion;
        return nullptr;
    }
    return module;
}

}  // namespace

const FfmpegModule* LoadFfmpegModule(std::string& error)
{
    static std::string failure;
    static const FfmpegModule* const module = Load(failure);
    error = failure;
    return module;
}

std::unique_ptr<IPictureSource> OpenFfmpegSource(const std::string& name, MediaError& error, int stream,
                                                 const InputFormat* format)
{
    std::string failure;
    const FfmpegModule* module = LoadFfmpegModule(failure);
    if (!module) {
        error = {MediaError::Code::kUnsupported, failure};
        return nullptr;
    }
    return module->openSource(name, error, stream, format);
}

bool DescribeMedia(const std::string& name, MediaInfo& info, MediaError& error, int stream,
                   const InputFormat* format)
{
    std::string failure;
    const FfmpegModule* module = LoadFfmpegModule(failure);
    if (!module) {
        error = {MediaError::Code::kUnsupported, failure};
        return false;
    }
    return module->describe(name, info, error, stream, format);
}

bool ReadFfmpegAudio(const std::string& name, const MonoSink& sink, MediaError& error)
{
    std::string failure;
    const FfmpegModule* module = LoadFfmpegModule(failure);
    if (!module) {
        error = {MediaError::Code::kUnsupported, failure};
        return false;
    }
    return module->readAudio(name, sink, error);
}

bool BurnLosslessCopy(const LosslessCopy& job, LosslessReport& report,
                      const std::function<CLoopHost*(int pictures)>& start)
{
    const FfmpegModule* module = LoadFfmpegModule(report.error);
    return module && module->burnLosslessCopy(job, report, start);
}
