// Y4M files and raw pictures read in place, no decoding: the core's walk
// finds each picture, its planes come straight from the file, and samples
// above 8 bits are shifted down as the decoder's path shifts them.
#include <algorithm>
#include <new>
#include <vector>

#include "media/sources.h"
#include "platform/file.h"
#include "platform/messages.h"

namespace {

// The pace the rate text gives ("25", "29.97", "30000/1001", "30000:1001"),
// as pictures per second and as the seconds between two, the second from the
// fraction itself as FFmpeg's time base makes it. 25 when the text gives
// none, as FFmpeg's Y4M and rawvideo readers take it.
struct Pace {
    double rate = 25, period = 1 / 25.0;
};
Pace PaceOf(const std::string& text)
{
    const size_t split = text.find_first_of("/:");
    long num = 0, den = 0;
    if (split != std::string::npos) {
        if (ParseInt(text.substr(0, split), 1, 0x7FFFFFFF, num) && ParseInt(text.substr(split + 1), 1, 0x7FFFFFFF, den))
            return {static_cast<double>(num) / den, static_cast<double>(den) / num};
        return {};
    }
    double rate = 0;
    if (!ParseRate(text, rate)) return {};
    return {rate, 1 / rate};
}

class CYuvPictureSource : public IPictureSource {
public:
    bool Open(const std::string& name, const YuvLayout* layout, const std::string& rate, MediaError& error);

    bool Next(MediaPicture& picture) override { return Give(m_nCurrent + 1, true, 0, 0, picture); }
    bool Get(int64_t number, MediaPicture& picture) override
    {
        if (number < 1 || number > Count()) {
            m_error = {MediaError::Code::kUnsupported,
                       Format("picture %lld is not in %s.", static_cast<long long>(number), m_file.m_strName.c_str())};
            return false;
        }
        return Give(number, true, 0, 0, picture);
    }
    int64_t Count() const override { return m_file.m_nPictures; }
    double Rate() const override { return m_pace.rate; }
    const MediaError& Error() const override { return m_error; }
    SourceTraits Traits() const override
    {
        return {m_file.m_bY4m ? MediaReader::kY4m : MediaReader::kRaw, true, m_file.m_bY4m ? "Y4M" : "raw",
                m_file.m_layout.PixelFormatName()};
    }
    CYuvFile* InPlaceFile() override { return &m_file; }
    bool NextLuma(int first, int last, MediaPicture& picture) override
    {
        return Give(m_nCurrent + 1, false, first, last, picture);
    }
    bool MoreLuma(int first, int last, MediaPicture& picture) override
    {
        if (m_nCurrent < 1 || !picture.planes[0]) return true;
        return Luma(first, last);
    }

private:
    bool Give(int64_t number, bool whole, int first, int last, MediaPicture& picture);
    // Bytes offset ... offset + count of the current picture into m_samples at the same place.
    bool ReadSamples(uint64_t offset, uint64_t count);
    // Luma lines first ... last of the current picture made valid.
    bool Luma(int first, int last);
    // 8-bit samples are the planes themselves, except that mono needs its grey chroma.
    bool Direct() const { return m_file.m_layout.depth == 8 && !m_file.m_layout.mono; }

    CYuvFile m_file;
    CFileReader m_reader;
    std::string m_strFormat;         // FFmpeg's name of the stored layout
    std::vector<uint8_t> m_samples;  // one picture as stored
    std::vector<uint8_t> m_planes;   // Y, Cb, Cr at 8 bits when the samples are not
    int m_nChromaWidth = 0, m_nChromaHeight = 0;
    Pace m_pace;
    int64_t m_nCurrent = 0;  // the number last given
    MediaError m_error;
};

bool CYuvPictureSource::Open(const std::string& name, const YuvLayout* layout, const std::string& rate,
                             MediaError& error)
{
    if (!(layout ? m_file.OpenRaw(name, *layout) : m_file.OpenY4m(name))) {
        error = {MediaError::Code::kUnsupported, m_file.m_strError};
        return false;
    }
    if (!m_reader.Open(name)) {
        error = {MediaError::Code::kCannotOpen, Format("Can't open %s: %s.", name.c_str(), LastSystemError().c_str())};
        return false;
    }
    const YuvLayout& l = m_file.m_layout;
    m_strFormat = l.PixelFormatName();
    m_pace = PaceOf(layout ? rate : m_file.m_strRate);
    // Mono shows with the grey chroma of 4:2:0, as a conversion would give it.
    m_nChromaWidth = l.mono ? (l.width + 1) / 2 : l.ChromaWidth();
    m_nChromaHeight = l.mono ? (l.height + 1) / 2 : l.ChromaHeight();
    const size_t luma = static_cast<size_t>(l.width) * l.height;
    const size_t chroma = static_cast<size_t>(m_nChromaWidth) * m_nChromaHeight;
    // The walk has found every picture whole in the file: no buffer is larger than the file.
    try {
        m_samples.resize(l.PictureBytes());
        if (!Direct()) {
            m_planes.resize(luma + 2 * chroma);
            if (l.mono) std::fill(m_planes.begin() + static_cast<ptrdiff_t>(luma), m_planes.end(), 128);
        }
    } catch (const std::bad_alloc&) {
        error = {MediaError::Code::kTooLarge, "Not enough memory!"};
        return false;
    }
    return true;
}

bool CYuvPictureSource::ReadSamples(uint64_t offset, uint64_t count)
{
    const int64_t at = m_file.PictureAt(static_cast<int>(m_nCurrent)) + static_cast<int64_t>(offset);
    if (m_reader.ReadAt(at, m_samples.data() + offset, static_cast<int64_t>(count)) == static_cast<int64_t>(count))
        return true;
    m_error = {MediaError::Code::kTruncated,
               Format("picture %lld of %s cannot be read whole: the file ends early or cannot be read.",
                      static_cast<long long>(m_nCurrent), m_file.m_strName.c_str())};
    return false;
}

// Samples of more than 8 bits, little-endian, to their upper 8 bits.
void ShiftDown(const uint8_t* samples, size_t count, int depth, uint8_t* out)
{
    const int shift = depth - 8;
    for (size_t i = 0; i < count; ++i) {
        const unsigned value = samples[2 * i] | static_cast<unsigned>(samples[2 * i + 1]) << 8;
        out[i] = static_cast<uint8_t>(std::min(value >> shift, 255u));
    }
}

bool CYuvPictureSource::Luma(int first, int last)
{
    const YuvLayout& l = m_file.m_layout;
    first = std::max(first, 0);
    last = std::min(last, l.height - 1);
    if (first > last) return true;
    const size_t width = static_cast<size_t>(l.width), lines = static_cast<size_t>(last - first + 1);
    const size_t sample = static_cast<size_t>(l.SampleBytes());
    if (!ReadSamples(first * width * sample, lines * width * sample)) return false;
    if (Direct()) return true;
    if (l.depth == 8) std::copy_n(m_samples.data() + first * width, lines * width, m_planes.data() + first * width);
    else ShiftDown(m_samples.data() + first * width * sample, lines * width, l.depth, m_planes.data() + first * width);
    return true;
}

bool CYuvPictureSource::Give(int64_t number, bool whole, int first, int last, MediaPicture& picture)
{
    picture = MediaPicture{};
    if (number > Count()) {
        m_error = {MediaError::Code::kEnd, ""};
        return false;
    }
    m_nCurrent = number;
    const YuvLayout& l = m_file.m_layout;
    picture.number = number;
    picture.seconds = static_cast<double>(number - 1) * m_pace.period;
    picture.width = l.width;
    picture.height = l.height;
    picture.chromaWidth = m_nChromaWidth;
    picture.chromaHeight = m_nChromaHeight;
    picture.range = m_file.m_strRange == "FULL"      ? MediaRange::kFull
                    : m_file.m_strRange == "LIMITED" ? MediaRange::kLimited
                                                     : MediaRange::kUnknown;
    const size_t luma = static_cast<size_t>(l.width) * l.height;
    const size_t chroma = static_cast<size_t>(m_nChromaWidth) * m_nChromaHeight;
    const size_t offsets[3] = {0, luma, luma + chroma};
    const size_t sample = static_cast<size_t>(l.SampleBytes());
    uint8_t* planes = Direct() ? m_samples.data() : m_planes.data();
    for (int c = 0; c < 3; ++c) {
        picture.planes[c] = planes + offsets[c];
        picture.stride[c] = static_cast<size_t>(c ? m_nChromaWidth : l.width);
    }
    if (!Direct()) {
        // What the 8-bit planes are made from: the samples as stored.
        picture.decoded.format = m_strFormat.c_str();
        for (int c = 0; c < (l.mono ? 1 : 3); ++c) {
            picture.decoded.planes[c] = m_samples.data() + offsets[c] * sample;
            picture.decoded.stride[c] = static_cast<int>((c ? m_nChromaWidth : l.width) * sample);
        }
    }
    if (!whole) return Luma(first, last);
    if (!ReadSamples(0, m_samples.size())) return false;
    if (Direct()) return true;
    const size_t stored = l.mono ? luma : luma + 2 * chroma;
    if (l.depth == 8) std::copy_n(m_samples.data(), stored, m_planes.data());
    else ShiftDown(m_samples.data(), stored, l.depth, m_planes.data());
    return true;
}

}  // namespace

std::unique_ptr<IPictureSource> OpenYuvSource(const std::string& name, const YuvLayout* layout,
                                              const std::string& rate, MediaError& error)
{
    auto source = std::make_unique<CYuvPictureSource>();
    if (!source->Open(name, layout, rate, error)) return nullptr;
    return source;
}
