/*
 * Computes the tone bursts that mark each second of the strip numbering and writes them as PCM
 * samples. ReadAudioFormat decides first whether a stream's layout can be written at all; a
 * CAudioMarker built from such a stream then turns picture numbers into sample indexes. Overlap
 * tells which part of a byte range is marked, and Fill produces those bytes: Locate finds the
 * burst for a sample, MarkSample gives its value, Encode stores it. The marker's state is fixed by
 * its constructor, so ranges can be filled in any order.
 */
#include "avi/audio_mark.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "avi/riff.h"
#include "platform/messages.h"

namespace {

constexpr uint16_t kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;
// The bytes of KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT after their first two.
constexpr unsigned char kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Keeps the low bytes of v, so a negative sample cast to unsigned stays right in two's complement:
// -2 in 3 bytes gives FE FF FF.
void PutLE(uint64_t v, int bytes, unsigned char* out)
{
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

// second must not be negative, since it picks the pitch by second % 8; Fill calls this only from
// second 0 on.
double MarkSample(int64_t second, int64_t i, int64_t length, uint32_t rate)
{
    if (i < 0 || i >= length || rate == 0) return 0.0;
    const double pi = 3.14159265358979323846;
    const double f = kMarkFrequencies[static_cast<size_t>(second % 8)];
    // At 48000 Hz a ramp has 96 samples; the cap of half the length keeps the two ramps of a very
    // short burst from overlapping.
    const int64_t ramp = std::min<int64_t>(std::llround(kMarkRampSeconds * rate), length / 2);
    const int64_t edge = std::min(i, length - 1 - i);
    const double envelope = edge < ramp ? 0.5 * (1.0 - std::cos(pi * (static_cast<double>(edge) + 0.5) / ramp)) : 1.0;
    // The phase restarts with each burst, so every burst of a pitch is the same.
    return kMarkLevel * envelope * std::sin(2.0 * pi * f * static_cast<double>(i) / rate);
}

std::string CAudioStream::Text() const
{
    if (!pcm) return Format("not PCM, format 0x%04x", formatTag);
    return Format("PCM %d-bit%s, %d channel%s, %u Hz", format.bytesPerSample * 8, format.isFloat ? " float" : "",
                  format.channels, format.channels == 1 ? "" : "s", format.sampleRate);
}

// pcm is cleared first, so every early return leaves the stream marked as not writable, with
// formatTag 0 when the header is too short.
void ReadAudioFormat(const unsigned char* strf, size_t size, CAudioStream& stream)
{
    stream.pcm = false;
    stream.formatTag = 0;
    if (size < 16) return;
    uint16_t tag = ReadLE16(strf);
    if (tag == kFormatExtensible) {
        // The subformat GUID says what the samples are.
        if (size < 40 || std::memcmp(strf + 26, kSubtypeTail, sizeof kSubtypeTail) != 0) {
            stream.formatTag = tag;
            return;
        }
        tag = ReadLE16(strf + 24);
    }
    stream.formatTag = tag;
    PcmFormat f;
    f.channels = ReadLE16(strf + 2);
    f.sampleRate = ReadLE32(strf + 4);
    f.blockAlign = ReadLE16(strf + 12);
    const int bits = ReadLE16(strf + 14);
    f.isFloat = tag == kFormatFloat;
    f.bytesPerSample = bits / 8;
    const bool bitsFit = tag == kFormatPcm ? (bits == 8 || bits == 16 || bits == 24 || bits == 32)
                                           : tag == kFormatFloat && (bits == 32 || bits == 64);
    // The frame must be packed without padding, because Fill puts the channels side by side:
    // 24-bit stereo needs a blockAlign of 6, and 8 is refused.
    if (!bitsFit || f.channels < 1 || f.sampleRate == 0 || f.blockAlign != f.channels * f.bytesPerSample) return;
    stream.format = f;
    stream.pcm = true;
}

// vrate and vscale must not be 0: both are divided by here.
CAudioMarker::CAudioMarker(const CAudioStream& stream, uint32_t vrate, uint32_t vscale, uint32_t vstart, int first,
                           int last)
    : m_format(stream.format), m_vrate(vrate), m_vscale(vscale), m_vstart(vstart),
      m_startSeconds(stream.rate ? static_cast<double>(stream.start) * stream.scale / stream.rate : 0.0),
      m_nFirst(first), m_nLast(last)
{
    // 30000 / 1001 gives 30 pictures; the minimum of 1 keeps the divisor in Locate from being 0 at
    // rates below one picture in two seconds.
    m_nPerSecond = std::max<int64_t>(std::llround(m_vrate / m_vscale), 1);
    // A burst lasts one picture: 1920 samples at 25 pictures per second and 48000 Hz.
    m_nBurst = std::llround(m_vscale / m_vrate * m_format.sampleRate);
    m_nSpanBegin = std::max<int64_t>(SampleOf(first), 0);
    m_nSpanEnd = std::max<int64_t>(SampleOf(static_cast<int64_t>(last) + 1), m_nSpanBegin);
}

// Rounds from the exact time for each picture, so no error adds up: at 30000 / 1001 and 48000 Hz,
// with both starts 0, picture 31 begins at sample 48048.
int64_t CAudioMarker::SampleOf(int64_t p) const
{
    const double seconds = (static_cast<double>(p - 1) + m_vstart) * m_vscale / m_vrate;
    return std::llround((seconds - m_startSeconds) * m_format.sampleRate);
}

void CAudioMarker::Locate(int64_t s, int64_t& second, int64_t& onset, int64_t& next) const
{
    // A first guess from the picture whose time holds the sample, then exact
    // by the rounded onsets.
    const double seconds = static_cast<double>(s) / m_format.sampleRate + m_startSeconds;
    const int64_t p = static_cast<int64_t>(std::floor(seconds * m_vrate / m_vscale - m_vstart)) + 1;
    // A last, incomplete second has its burst too: pictures 1 to 60 at 25 per second give 3, at
    // pictures 1, 26 and 51.
    const int64_t count = m_nLast >= m_nFirst ? (m_nLast - m_nFirst) / m_nPerSecond + 1 : 0;
    const auto onsetOf = [&](int64_t k) { return SampleOf(m_nFirst + k * m_nPerSecond); };
    second = p >= m_nFirst ? std::min((p - m_nFirst) / m_nPerSecond, count - 1) : -1;
    while (second >= 0 && onsetOf(second) > s) --second;
    while (second + 1 < count && onsetOf(second + 1) <= s) ++second;
    onset = second >= 0 ? onsetOf(second) : 0;
    next = second + 1 < count ? onsetOf(second + 1) : INT64_MAX;
}

void CAudioMarker::Encode(double v, unsigned char* out) const
{
    switch (m_format.bytesPerSample) {
    case 1:
        out[0] = static_cast<unsigned char>(128 + std::lround(v * 127.0));
        return;
    case 2:
    case 3:
        // Scaling by the largest positive value keeps +1.0 in range; in 16 bits, 0.5 becomes
        // 16384.
        PutLE(static_cast<uint64_t>(std::llround(v * ((int64_t{1} << (8 * m_format.bytesPerSample - 1)) - 1))),
              m_format.bytesPerSample, out);
        return;
    case 4:
        if (m_format.isFloat) PutLE(std::bit_cast<uint32_t>(static_cast<float>(v)), 4, out);
        else PutLE(static_cast<uint64_t>(std::llround(v * 2147483647.0)), 4, out);
        return;
    case 8:
        PutLE(std::bit_cast<uint64_t>(v), 8, out);
        return;
    }
}

void CAudioMarker::Overlap(uint64_t begin, uint64_t count, uint64_t& from, uint64_t& to) const
{
    const uint64_t align = static_cast<uint64_t>(m_format.blockAlign);
    from = std::max(begin, static_cast<uint64_t>(m_nSpanBegin) * align);
    to = std::min(begin + count, static_cast<uint64_t>(m_nSpanEnd) * align);
    // Without an overlap both ends are equal, and Fill then writes nothing.
    if (to < from) to = from;
}

void CAudioMarker::Fill(uint64_t from, uint64_t to, unsigned char* out) const
{
    const uint64_t align = static_cast<uint64_t>(m_format.blockAlign);
    std::vector<unsigned char> block(align);
    // next = -1 forces a lookup for the first sample.
    int64_t second = -1, onset = 0, next = -1;
    for (uint64_t b = from; b < to;) {
        const auto s = static_cast<int64_t>(b / align);
        // The range may begin or end inside a frame: with a blockAlign of 4, from = 6 starts with
        // the last 2 bytes of frame 1.
        const uint64_t within = b % align;
        // Samples come in order: the burst is looked up again only past the next onset.
        if (s >= next || s < onset) Locate(s, second, onset, next);
        // Samples between bursts are written as silence, replacing the sound that was there.
        const double v = second >= 0 ? MarkSample(second, s - onset, m_nBurst, m_format.sampleRate) : 0.0;
        for (int c = 0; c < m_format.channels; ++c) Encode(v, block.data() + static_cast<size_t>(c) * m_format.bytesPerSample);
        const uint64_t n = std::min(align - within, to - b);
        std::memcpy(out, block.data() + within, n);
        out += n;
        b += n;
    }
}
