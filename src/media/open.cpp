// Which source reads a file: the own readers for the AVI, Y4M and raw files
// they take, FFmpeg for everything else.
#include <sys/stat.h>

#include <cstring>

#include "avi/block_reader.h"
#include "media/sources.h"
#include "platform/file.h"

namespace {

// A RIFF "AVI " file by its first 12 bytes.
bool LooksLikeAvi(const std::string& name)
{
    // A pipe (standard input, <(...)) must not lose its first bytes to a look.
    struct stat st;
    if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    CBlockReader reader;
    if (!reader.Open(name)) return false;
    unsigned char head[12];
    return reader.Read(head, sizeof head) == sizeof head && std::memcmp(head, "RIFF", 4) == 0 &&
           std::memcmp(head + 8, "AVI ", 4) == 0;
}

// The layout of raw pictures in a file the own reader takes; a pipe or a
// device of raw pictures goes to FFmpeg.
bool RawLayout(const std::string& name, int stream, const InputFormat& format, YuvLayout& layout)
{
    if (stream >= 0 || !format.format.empty() || format.width <= 0 || name == "-" || IsSpecialFile(name) ||
        !ParsePixelFormat(format.pixelFormat, layout))
        return false;
    layout.width = format.width;
    layout.height = format.height;
    return true;
}

}  // namespace

MediaReader ChooseReader(const std::string& name, int stream, const InputFormat* format)
{
    YuvLayout layout;
    if (format) return RawLayout(name, stream, *format, layout) ? MediaReader::kRaw : MediaReader::kFfmpeg;
    // The own readers read only the first video stream.
    if (stream >= 0) return MediaReader::kFfmpeg;
    if (CYuvFile::LooksLikeY4m(name)) return MediaReader::kY4m;
    return LooksLikeAvi(name) ? MediaReader::kAvi : MediaReader::kFfmpeg;
}

std::unique_ptr<IPictureSource> OpenPictureSource(const std::string& name, MediaError& error, int stream,
                                                  const InputFormat* format)
{
    error = {};
    switch (ChooseReader(name, stream, format)) {
    case MediaReader::kRaw: {
        YuvLayout layout;
        RawLayout(name, stream, *format, layout);
        return OpenYuvSource(name, &layout, format->rate, error);
    }
    case MediaReader::kY4m: return OpenYuvSource(name, nullptr, "", error);
    case MediaReader::kFfmpeg: return OpenFfmpegSource(name, error, stream, format);
    case MediaReader::kAvi: break;
    }
    if (auto source = OpenAviSource(name, error)) return source;
    MediaError refusal = error;
    if (auto source = OpenFfmpegSource(name, error)) return source;
    error = refusal;
    return nullptr;
}
