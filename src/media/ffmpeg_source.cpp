// Inputs decoded by FFmpeg's libraries.
#include "media/sources.h"

std::unique_ptr<IPictureSource> OpenFfmpegSource(const std::string& name, MediaError& error)
{
    error = {MediaError::Code::kUnsupported, "the format of " + name + " is not known."};
    return nullptr;
}
