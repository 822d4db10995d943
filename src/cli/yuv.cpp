// Y4M and raw .yuv inputs on the command line: the options that give a raw
// file's layout, and what info says of both.
#include <iostream>

#include "cli/cli.h"
#include "platform/messages.h"

// Gives nullopt when the command may go on, otherwise the exit code from UsageError. raw is
// cleared first, so a refused call leaves no layout from an earlier one.
std::optional<int> ParseRawOptions(const ParsedArgs& parsed, const std::string& file, RawOptions& raw,
                                   bool rateAlone)
{
    raw = {};
    if (parsed.Has("--rate")) {
        raw.rate = parsed.Value("--rate");
        if (!ParseRate(raw.rate, raw.rateValue))
            return UsageError("--rate needs pictures per second above 0, as 25, 29.97 or 30000/1001");
    }
    raw.given = parsed.Has("--size") || parsed.Has("--pix-fmt");
    if (!raw.given) {
        if (parsed.Has("--rate") && !rateAlone)
            return UsageError("--rate goes with --size and --pix-fmt, for a raw input");
        // A name that marks raw video is refused without a layout; other names pass with raw.given
        // false and are left to the reader chosen later.
        if (CYuvFile::HasRawName(file)) return UsageError(file + " is raw video: give its --size WxH and --pix-fmt");
        return std::nullopt;
    }
    if (!parsed.Has("--size") || !parsed.Has("--pix-fmt"))
        return UsageError("a raw input needs both --size WxH and --pix-fmt");
    const std::string size = parsed.Value("--size");
    // "1920x1080" splits into "1920" and "1080". Without an x the npos test ends the condition
    // first, so substr(x + 1) never runs on npos.
    const size_t x = size.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !ParseInt(size.substr(0, x), 1, CYuvFile::kMaxSide, w) ||
        !ParseInt(size.substr(x + 1), 1, CYuvFile::kMaxSide, h))
        return UsageError(Format("--size needs WxH, each from 1 to %d pixels", CYuvFile::kMaxSide));
    if (!ParsePixelFormat(parsed.Value("--pix-fmt"), raw.layout))
        return UsageError(std::string("--pix-fmt needs one of ") + RawPixelFormats());
    // The sides go in after ParsePixelFormat, so nothing it writes to the layout can replace them.
    raw.layout.width = static_cast<int>(w);
    raw.layout.height = static_cast<int>(h);
    return std::nullopt;
}

InputFormat InputFormatOf(const RawOptions& raw, const std::string& demuxer)
{
    // A --rate given alone is not passed on here: the rate travels only with a full raw layout.
    if (!raw.given) return {demuxer, 0, 0, "", ""};
    return {demuxer, raw.layout.width, raw.layout.height, raw.layout.PixelFormatName(), raw.rate};
}

bool IsYuvInput(const std::string& file, const RawOptions& raw)
{
    // A given raw layout decides by itself; ChooseReader is asked only without one.
    return raw.given || ChooseReader(file) == MediaReader::kY4m;
}

int DescribeYuv(const std::string& name, const RawOptions& raw)
{
    CYuvFile file;
    std::cout << "file: " << PrintableText(name) << "\n";
    if (!(raw.given ? file.OpenRaw(name, raw.layout) : file.OpenY4m(name))) {
        std::cout << "refused: " << PrintableText(file.m_strError) << "\n";
        return kExitFailed;
    }
    const YuvLayout& l = file.m_layout;
    double rate = raw.rateValue;
    // A Y4M file's own rate replaces any --rate value, and one that ParseRate refuses is shown as
    // rate 0.
    if (!raw.given && !ParseRate(file.m_strRate, rate)) rate = 0;
    std::cout << "format: " << (raw.given ? "raw" : "Y4M") << "\n";
    std::cout << "size: " << l.width << "x" << l.height << "\n";
    std::cout << "pictures: " << file.m_nPictures << "\n";
    std::cout << "depth: " << l.depth << " bits\n";
    std::cout << "sampling: " << l.SamplingText() << "\n";
    if (!raw.given) std::cout << "colour space: " << PrintableText(file.m_strColourSpace) << "\n";
    std::cout << "pixel format: " << l.PixelFormatName() << "\n";
    std::cout << "frame rate: " << RateText(rate) << "\n";
    return kExitOk;
}
