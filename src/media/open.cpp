// Which source reads a file: the own reader for the AVI files it takes,
// FFmpeg for everything else.
#include <sys/stat.h>

#include <cstring>

#include "avi/block_reader.h"
#include "media/media_info.h"
#include "media/sources.h"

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
    if (format) return OpenFfmpegSource(name, error, stream, format);
    // The own reader reads only the first video stream.
    if (stream >= 0 || !LooksLikeAvi(name)) return OpenFfmpegSource(name, error, stream);
    if (auto source = OpenAviSource(name, error)) return source;
    // Compressed or other AVI: FFmpeg decodes it; when it cannot either, the
    // own reader's reason is the clearer one.
    MediaError refusal = error;
    if (auto source = OpenFfmpegSource(name, error)) return source;
    error = refusal;
    return nullptr;
}
