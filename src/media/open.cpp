// Which source reads a file: the own readers for the AVI, Y4M and raw files
// they take, FFmpeg for everything else.
#include <sys/stat.h>

#include <cstring>

#include "avi/block_reader.h"
#include "media/media_info.h"
#include "media/sources.h"
#include "platform/file.h"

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

std::unique_ptr<IPictureSource> OpenPictureSource(const std::string& name, MediaError& error, int stream,
                                                  const InputFormat* format)
{
    error = {};
    if (format) {
        // Raw pictures of a planar YUV layout from a file; a pipe or a device goes to FFmpeg.
        YuvLayout layout;
        if (stream < 0 && format->format.empty() && format->width > 0 && name != "-" && !IsSpecialFile(name) &&
            ParsePixelFormat(format->pixelFormat, layout)) {
            layout.width = format->width;
            layout.height = format->height;
            return OpenYuvSource(name, &layout, format->rate, error);
        }
        return OpenFfmpegSource(name, error, stream, format);
    }
    // The own readers read only the first video stream.
    const bool y4m = stream < 0 && CYuvFile::LooksLikeY4m(name);
    if (stream >= 0 || (!y4m && !LooksLikeAvi(name))) return OpenFfmpegSource(name, error, stream);
    if (auto source = y4m ? OpenYuvSource(name, nullptr, "", error) : OpenAviSource(name, error)) return source;
    // Compressed AVI, or a file the own reader refuses (cut short, another
    // layout): FFmpeg decodes what it can; when it cannot either, the own
    // reader's reason is the clearer one.
    MediaError refusal = error;
    if (auto source = OpenFfmpegSource(name, error)) return source;
    error = refusal;
    return nullptr;
}
