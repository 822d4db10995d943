// Which way a file's sound is read: PCM in an AVI file straight from its
// chunks (no FFmpeg), anything else through FFmpeg.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "media/sources.h"

namespace {

// Bytes read from the file at a time.
constexpr size_t kPiece = size_t{1} << 18;

// One sample of format f at p, of -1 ... 1.
double SampleAt(const PcmFormat& f, const unsigned char* p)
{
    switch (f.bytesPerSample) {
    // 8-bit samples are unsigned with 128 as silence: 0 gives -1 and 255 gives about 0.992.
    case 1: return (p[0] - 128) / 128.0;
    case 2: return static_cast<int16_t>(p[0] | p[1] << 8) / 32768.0;
    // The three bytes go to the upper end of 32 bits, so that the sample's sign bit becomes the
    // integer's. Bytes 00 00 80 give 0x80000000, which is -1 after the division.
    case 3: return static_cast<int32_t>(static_cast<uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) / 2147483648.0;
    case 4: {
        uint32_t v = 0;
        // Built from the last byte down, as the file stores the lowest byte first; the result does
        // not depend on the machine's byte order.
        for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
        return f.isFloat ? std::bit_cast<float>(v) : static_cast<int32_t>(v) / 2147483648.0;
    }
    case 8: {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        return std::bit_cast<double>(v);
    }
    }
    return 0;
}

// The first audio stream of an AVI file, PCM, from its chunks in stream order.
bool ReadAviPcm(const std::string& name, const CAudioStream& audio, const MonoSink& sink, MediaError& error)
{
    CBlockReader reader;
    if (!reader.Open(name)) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name};
        return false;
    }
    const PcmFormat& f = audio.format;
    // The start is counted in units of scale / rate seconds: 50 units at scale 1 and rate 25 are 2
    // seconds. A rate of 0 would divide by zero and gives 0 instead.
    sink.begin(f.sampleRate, audio.rate > 0 ? static_cast<double>(audio.start) * audio.scale / audio.rate : 0);
    const size_t align = static_cast<size_t>(f.blockAlign);
    std::vector<unsigned char> bytes;
    std::vector<float> mono;
    size_t held = 0;  // bytes of a sample frame split between chunks
    for (const CAudioStream::Chunk& chunk : audio.chunks) {
        for (uint64_t done = 0; done < chunk.size;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kPiece, chunk.size - done));
            // Growing keeps the held bytes at the front, and the new piece is read in right behind
            // them.
            bytes.resize(held + n);
            reader.Seek(static_cast<int64_t>(chunk.pos + done));
            // Earlier pieces have already gone to the sink by now, so a false result does not mean
            // that it received nothing.
            if (reader.Read(bytes.data() + held, static_cast<int64_t>(n)) != static_cast<int64_t>(n)) {
                error = {MediaError::Code::kTruncated, "the sound of " + name + " cannot be read whole."};
                return false;
            }
            done += n;
            // With a blockAlign of 4, 2 bytes held and 9 read make 2 whole frames and leave 3
            // bytes for the next round. A very short chunk can give 0 frames, and the sink is then
            // called with a count of 0.
            const size_t frames = (held + n) / align;
            mono.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                double v = 0;
                for (int c = 0; c < f.channels; ++c)
                    v += SampleAt(f, &bytes[i * align + static_cast<size_t>(c) * f.bytesPerSample]);
                mono[i] = static_cast<float>(v / f.channels);
            }
            sink.add(mono.data(), frames);
            held = held + n - frames * align;
            // The rest is shorter than one frame and moves to the front. With 0 frames source and
            // target are the same, which memmove allows. What remains after the last chunk is
            // dropped.
            std::memmove(bytes.data(), bytes.data() + frames * align, held);
        }
    }
    return true;
}

}  // namespace

bool ReadMonoAudio(const std::string& name, const MonoSink& sink, MediaError& error)
{
    error = {};
    struct stat st;
    // Pipes, devices and directories are refused along with names that do not exist.
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = {MediaError::Code::kUnsupported, "the sound is read from files alone, not from " + name};
        return false;
    }
    if (ChooseReader(name) == MediaReader::kAvi) {
        CAVI avi;
        AviError refusal;
        const bool opened = avi.Open(name, refusal);
        if (opened && avi.m_audio.empty()) {
            error = {MediaError::Code::kEnd, name + " holds no audio stream."};
            return false;
        }
        // Only the first audio stream is considered here, and only PCM is read directly.
        if (opened && avi.m_audio.front().pcm) return ReadAviPcm(name, avi.m_audio.front(), sink, error);
        // A format of tag 0 is unknown to every decoder.
        if (opened && avi.m_audio.front().formatTag == 0) {
            error = {MediaError::Code::kUnsupported, "the sound of " + name + " is of no known format."};
            return false;
        }
    }
    // Also reached by an AVI file that CAVI refuses; its refusal is not reported, and FFmpeg's own
    // result counts.
    return ReadFfmpegAudio(name, sink, error);
}
