#include <sys/stat.h>

#include <iostream>

#include "avi/avi.h"
#include "cli/cli.h"
#include "media/media_info.h"
#include "platform/messages.h"

namespace {

bool EmptyFile(const std::string& name)
{
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

// What FFmpeg's libraries see in a file.
void PrintMedia(const MediaInfo& info)
{
    std::cout << "container: " << info.container << "\n";
    if (info.videoStreams > 1)
        std::cout << "stream: " << info.stream << " (of " << info.videoStreams << " video streams)\n";
    std::cout << "codec: " << info.codec << "\n";
    std::cout << "size: " << info.width << "x" << info.height << "\n";
    std::cout << "pixel format: " << info.pixelFormat << "\n";
    std::cout << "frame rate: " << RateText(info.frameRate) << "\n";
    std::cout << "pictures: " << (info.pictures >= 0 ? std::to_string(info.pictures) : "unknown") << "\n";
}

// Any other input, as FFmpeg's libraries see it.
int DescribeOther(const std::string& name, int stream, const InputFormat* format)
{
    MediaInfo info;
    MediaError error;
    std::cout << "file: " << PrintableText(name) << "\n";
    if (!DescribeMedia(name, info, error, stream, format)) {
        std::cout << "refused: " << PrintableText(error.text) << "\n";
        return kExitFailed;
    }
    PrintMedia(info);
    return kExitOk;
}

}  // namespace

std::string RateText(double rate)
{
    if (!(rate > 0)) return "unknown";
    std::string text = Format("%.3f", rate);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

int RunInfo(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("info", args,
                                    {{"--stream", nullptr, true},
                                     {"--size", nullptr, true},
                                     {"--pix-fmt", nullptr, true},
                                     {"--rate", nullptr, true}},
                                    parsed))
        return *done;
    if (parsed.files.size() != 1) return UsageError("info takes one FILE");
    const std::string& name = parsed.files[0];
    RawOptions raw;
    if (const auto bad = ParseRawOptions(parsed, name, raw)) return *bad;
    long stream = -1;
    if (parsed.Has("--stream") && !ParseInt(parsed.Value("--stream"), 0, 65535, stream))
        return UsageError("--stream needs the number of a stream, 0 or more");
    const InputFormat format = InputFormatOf(raw);
    const InputFormat* given = raw.given ? &format : nullptr;
    // The reader that read takes the input with describes it, so that info
    // says what read says; only an empty file is the own reader's to call
    // empty, when no stream is named.
    switch (ChooseReader(name, static_cast<int>(stream), given)) {
    case MediaReader::kY4m:
    case MediaReader::kRaw: return DescribeYuv(name, raw);
    case MediaReader::kFfmpeg:
        if (stream >= 0 || !EmptyFile(name)) return DescribeOther(name, static_cast<int>(stream), given);
        break;
    case MediaReader::kAvi: break;
    }
    CAVI avi;
    AviError refusal;
    // The walk and the size checks tell everything: no picture is loaded, so
    // a header that claims a huge size costs nothing.
    const bool usable = avi.Open(name, refusal);
    // An AVI of another codec (H.264, MJPEG, ...) is read through FFmpeg;
    // only burn refuses it, for the reason the own reader gives.
    MediaInfo media;
    MediaError error;
    if (avi.m_bOtherCodec && avi.m_walkError && DescribeMedia(name, media, error)) {
        std::cout << "file: " << PrintableText(name) << "\n";
        PrintMedia(media);
        std::cout << "burn: refused: " << PrintableText(avi.m_walkError.text) << "\n";
        return kExitOk;
    }

    std::cout << "file: " << PrintableText(name) << "\n";
    std::cout << "size: " << avi.m_nWidth << "x" << avi.m_nHeight << "\n";
    std::cout << "pictures: " << avi.GetPictureCount() << "\n";
    if (usable) std::cout << "format: " << avi.StoredFormatText() << "\n";
    if (avi.m_nRiffCount > 1) std::cout << "layout: OpenDML (" << avi.m_nRiffCount << " RIFFs)\n";
    else if (avi.m_nRiffCount == 1) std::cout << "layout: AVI 1.0\n";
    std::cout << "audio: " << (avi.m_bAudio ? "yes" : "no");
    for (size_t i = 0; i < avi.m_audio.size(); ++i)
        std::cout << (i ? "; " : " (") << avi.m_audio[i].Text() << (i + 1 == avi.m_audio.size() ? ")" : "");
    std::cout << "\n";
    // The walk's refusal, then Open's own; "no pictures" only when neither says why.
    if (avi.m_walkError) std::cout << "refused: " << PrintableText(avi.m_walkError.text) << "\n";
    if (!refusal.text.empty()) std::cout << "refused: " << PrintableText(refusal.text) << "\n";
    else if (!usable && !avi.m_walkError) std::cout << "refused: no pictures\n";
    if (avi.m_bEndsEarly) std::cout << "refused: " << PrintableText(avi.EndsEarlyText(name)) << "\n";
    // Pictures found before a refusal or a cut are only part of the file.
    return usable && !avi.m_walkError && !avi.m_bEndsEarly ? kExitOk : kExitFailed;
}
