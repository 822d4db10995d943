#pragma once
// The audio mark: once a second of the strip numbering, a short tone burst in
// every channel of a PCM stream, its pitch telling the second (mod 8), so that
// the sound can be lined up with the pictures after a video chain.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The eight pitches, far enough apart to stay distinct after lossy audio
// codecs and resampling to 32 kHz, and well inside the band they keep.
inline constexpr std::array<double, 8> kMarkFrequencies = {500, 660, 870, 1150, 1500, 1980, 2610, 3450};
// Peak level of a burst, of full scale.
inline constexpr double kMarkLevel = 0.5;
// Length of each raised-cosine ramp.
inline constexpr double kMarkRampSeconds = 0.002;

// Sample i (0-based) of a burst of length samples at the pitch of second
// index second, at rate samples per second; 0 outside the burst.
double MarkSample(int64_t second, int64_t i, int64_t length, uint32_t rate);

// A PCM sample layout read from a WAVEFORMAT(EX/EXTENSIBLE) header.
struct PcmFormat {
    bool isFloat = false;
    int bytesPerSample = 0;  // of the container: 1, 2, 3, 4 or 8
    int channels = 0;
    uint32_t sampleRate = 0;
    int blockAlign = 0;
};

// The audio stream of an AVI file as its headers give it, with the place of
// its data chunks.
struct CAudioStream {
    int number = 0;                    // stream number in the chunk ids
    uint32_t scale = 0, rate = 0;      // strh: time unit scale / rate seconds
    // strh dwStart, in that unit. dwInitialFrames is only the interleave's
    // skew and moves no sample (FFmpeg plays it so too).
    uint32_t start = 0;
    uint16_t formatTag = 0;            // strf wFormatTag (of the subformat for EXTENSIBLE)
    bool pcm = false;                  // a layout the mark can be written in
    PcmFormat format;
    struct Chunk {
        uint64_t pos = 0;
        uint32_t size = 0;
    };
    std::vector<Chunk> chunks;

    // "PCM 16-bit, 2 channels, 48000 Hz", or why the stream is not one.
    std::string Text() const;
};

// Reads a strf payload of an audio stream into stream (formatTag, pcm, format).
void ReadAudioFormat(const unsigned char* strf, size_t size, CAudioStream& stream);

// Where the marks go in one audio stream: the pictures first..last (1-based)
// of a video stream at vrate / vscale pictures per second starting at vstart
// (its dwStart), the strip numbering 1 at picture first.
class CAudioMarker {
public:
    CAudioMarker(const CAudioStream& stream, uint32_t vrate, uint32_t vscale, uint32_t vstart, int first, int last);

    // The stream's data bytes [begin, begin + count) of the marked span
    // clipped to them, as offsets into the stream's data; count 0 if none.
    void Overlap(uint64_t begin, uint64_t count, uint64_t& from, uint64_t& to) const;
    // The bytes of the marked stream data [from, to) into out.
    void Fill(uint64_t from, uint64_t to, unsigned char* out) const;

private:
    // Stream sample index at the start of picture p.
    int64_t SampleOf(int64_t p) const;
    // The burst starting last at or before sample s: its second (-1: none)
    // and onset, and the onset of the next one (INT64_MAX: none).
    void Locate(int64_t s, int64_t& second, int64_t& onset, int64_t& next) const;
    void Encode(double v, unsigned char* out) const;

    PcmFormat m_format;
    double m_vrate, m_vscale, m_vstart, m_startSeconds;
    int m_nFirst, m_nLast;
    int64_t m_nPerSecond;   // pictures per strip second
    int64_t m_nBurst;       // samples of one burst
    int64_t m_nSpanBegin, m_nSpanEnd;  // marked samples of the stream
};
