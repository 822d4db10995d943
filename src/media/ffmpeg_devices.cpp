// libavdevice, loaded when an input first names a device.
extern "C" {
#include <libavdevice/avdevice.h>
}

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

#include "media/ffmpeg_devices.h"

const char kDevicesLibrary[] = VANTREL_AVDEVICE;

namespace {

struct LibraryCloser {
    void operator()(void* handle) const { ::dlclose(handle); }
};
using LibraryPtr = std::unique_ptr<void, LibraryCloser>;

}  // namespace

bool RegisterDevices(const char* library, MediaError& error)
{
    ::dlerror();
    // Every symbol bound now: a libavdevice of another FFmpeg fails here.
    LibraryPtr handle(::dlopen(library, RTLD_NOW | RTLD_LOCAL));
    // The type from the headers, so that a changed signature fails the build.
    using RegisterAll = decltype(&avdevice_register_all);
    const auto registerAll =
        handle ? reinterpret_cast<RegisterAll>(::dlsym(handle.get(), "avdevice_register_all")) : nullptr;
    if (!registerAll) {
        const char* reason = ::dlerror();
        error = {MediaError::Code::kUnsupported,
                 std::string("capture devices need libavdevice: ") + (reason ? reason : library) + "."};
        return false;
    }
    // libavformat keeps pointers into the library from here on: it stays
    // loaded for the life of the process. A later call only drops its count.
    static std::once_flag once;
    std::call_once(once, [&] {
        registerAll();
        (void)handle.release();
    });
    return true;
}
