// Inputs decoded by FFmpeg's libraries: the best video stream, every picture
// in stream order (no rate conversion), handed on as 8-bit planes.
//
// Times count from the first picture (an MPEG-TS file starts at 0, not at its
// 1.4 s clock offset; H.264 in AVI not at its reorder delay), from each
// picture's best-effort time stamp in the stream's time base, so variable
// frame rates stay visible.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <strings.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "media/ffmpeg_util.h"
#include "media/media_info.h"
#include "media/packet_pump.h"
#include "media/sources.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace {

// Largest width and height decoded: as for AVI files.
constexpr int kMaxSide = 16384;
// Decode errors in a row after which a stream counts as undecodable.
constexpr int kMaxErrorsInRow = 1000;
// Random access keeps the pictures it decoded last, so that stepping back and
// forth needs no new decode: as many as fit in this many bytes (16 of 1080p
// in 2 MB pages, 4 of 4K), so that memory stays the same at any size.
constexpr size_t kCacheBytes = size_t{64} << 20;

// Options for FFmpeg, which takes the ones it knows out and leaves the rest.
struct Dictionary {
    AVDictionary* entries = nullptr;
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&entries); }
};

// Which pictures a decode error reaches, in the order packets go into the
// decoder. A decoder with frame threads loses the damage flags of its frames
// now and then, and conceals differently than with one thread; but it always
// logs its errors, from the thread that decodes the packet, whose context
// carries the packet's number in reordered_opaque. So a picture is damaged
// when an error came at or before its packet and no key packet decoded
// cleanly in between (and shows no later than it): the same pictures with
// one thread or many, and also those that only refer to a damaged one.
class CDamageLog {
public:
    // Called from the decoder's threads.
    void Error(int64_t packet)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.insert(packet);
    }
    void Key(int64_t packet, int64_t pts)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_keys[packet] = pts;
        // What no picture still in the decoder can reach is let go, but for
        // the last error before it.
        constexpr int64_t kReach = 4096;
        while (m_keys.size() > 1 && m_keys.begin()->first < packet - kReach) m_keys.erase(m_keys.begin());
        while (m_errors.size() > 1 && *std::next(m_errors.begin()) < packet - kReach) m_errors.erase(m_errors.begin());
    }
    bool Damaged(int64_t packet, int64_t pts)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto error = m_errors.upper_bound(packet);
        if (error == m_errors.begin()) return false;
        --error;
        for (auto key = m_keys.upper_bound(*error); key != m_keys.end() && key->first <= packet; ++key)
            if (m_errors.count(key->first) == 0 &&
                (key->second == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || key->second <= pts))
                return false;
        return true;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_errors.clear();
        m_keys.clear();
    }

private:
    std::mutex m_mutex;
    std::set<int64_t> m_errors;       // packets the decoder failed on
    std::map<int64_t, int64_t> m_keys;  // key packets and their times
};

// The last error FFmpeg logged on this thread outside a decoder: the
// detail an error code leaves out ("Picture size 30000x30000 is invalid").
thread_local std::string t_lastLibraryError;

// FFmpeg's log: nothing is printed (the layer reports its failures as
// values), but a decoder's errors mark the packet it was decoding. Error
// concealment reports at a lower level, and is often the only sign of a
// slice that ended early without an error.
void LogToDamage(void* object, int level, const char* format, va_list arguments)
{
    if (level <= AV_LOG_ERROR && format &&
        (!object || *static_cast<const AVClass**>(object) != avcodec_get_class())) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        t_lastLibraryError = text;
        return;
    }
    const bool concealed = level <= AV_LOG_INFO && format && std::strncmp(format, "concealing ", 11) == 0;
    if ((level > AV_LOG_ERROR && !concealed) || !object || *static_cast<const AVClass**>(object) != avcodec_get_class())
        return;
    const auto* codec = static_cast<const AVCodecContext*>(object);
    if (codec->opaque && codec->codec && av_codec_is_decoder(codec->codec))
        static_cast<CDamageLog*>(codec->opaque)->Error(codec->reordered_opaque);
}


// Memory for the pictures of the cache. Every fresh 4 KB page costs a fault,
// and on virtual machines 3 MB of them cost more than a whole step; 2 MB
// pages, where the kernel gives them, cost a fraction. Kept when large enough.
class CPictureMemory {
public:
    CPictureMemory() = default;
    CPictureMemory(CPictureMemory&& other) noexcept { Swap(other); }
    CPictureMemory& operator=(CPictureMemory&& other) noexcept
    {
        Swap(other);
        return *this;
    }
    ~CPictureMemory()
    {
        if (m_pMapping) munmap(m_pMapping, m_nMapped);
    }
    void Swap(CPictureMemory& other) noexcept
    {
        std::swap(m_pMapping, other.m_pMapping);
        std::swap(m_nMapped, other.m_nMapped);
        std::swap(m_pData, other.m_pData);
        std::swap(m_nSize, other.m_nSize);
    }
    // The memory `bytes` take: whole pages. Small pictures in small pages: a
    // large one each would waste most of it.
    static size_t Rounded(size_t bytes)
    {
        const size_t unit = bytes >= kLarge ? kLarge : kSmall;
        return (bytes + unit - 1) & ~(unit - 1);
    }
    // At least `bytes` at Data(); false when there is no memory.
    bool Reserve(size_t bytes)
    {
        if (bytes <= m_nSize) return true;
        const bool large = bytes >= kLarge;
        const size_t unit = large ? kLarge : kSmall;
        const size_t size = Rounded(bytes);
        // A large page more, so that the data can start on a boundary.
        const size_t mapped = large ? size + kLarge : size;
        void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return false;
        CPictureMemory fresh;
        fresh.m_pMapping = mapping;
        fresh.m_nMapped = mapped;
        fresh.m_pData = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(mapping) + unit - 1) & ~(unit - 1));
        fresh.m_nSize = size;
#ifdef MADV_HUGEPAGE
        if (large) madvise(fresh.m_pData, size, MADV_HUGEPAGE);  // a hint: without it, small pages
#endif
        Swap(fresh);
        return true;
    }
    uint8_t* Data() const { return m_pData; }
    size_t Size() const { return m_nSize; }

private:
    static constexpr size_t kLarge = size_t{2} << 20, kSmall = 4096;
    void* m_pMapping = nullptr;
    size_t m_nMapped = 0;
    uint8_t* m_pData = nullptr;
    size_t m_nSize = 0;
};

// The stream's pictures per second: its average, else the base rate FFmpeg
// guessed; 0/1 when neither is known.
AVRational StreamRate(const AVStream& stream)
{
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 1};
}

// An open input with its chosen video stream.
// How long a live input may take to show its first packets.
constexpr auto kLiveOpenTime = std::chrono::seconds(10);

// What ends a wait of FFmpeg's on a live input: a stop, or an opening that
// takes too long. Kept apart from Input, which moves.
struct Interrupt {
    std::atomic<bool> stop{false};
    std::atomic<bool> opening{false};
    std::chrono::steady_clock::time_point deadline;

    static int Asked(void* opaque)
    {
        const auto* self = static_cast<const Interrupt*>(opaque);
        return self->stop || (self->opening && std::chrono::steady_clock::now() > self->deadline);
    }
};

struct Input {
    FormatPtr format;
    AVStream* stream = nullptr;
    const AVCodec* decoder = nullptr;
    int videoStreams = 0;  // of the input, cover pictures left out
    bool live = false;
    std::unique_ptr<Interrupt> interrupt = std::make_unique<Interrupt>();
};

// Whether name is a URL of one of FFmpeg's network protocols ("udp://..."),
// not a file's name; gives the protocol.
bool IsUrl(const std::string& name, std::string& protocol)
{
    const size_t at = name.find("://");
    if (at == std::string::npos || at == 0) return false;
    protocol = name.substr(0, at);
    for (const char c : protocol)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return protocol != "file";
}

std::string TooLargeText(const std::string& name, int w, int h)
{
    return Format("%s: picture size %d x %d not supported: width and height must be 1 to %d pixels.", name.c_str(),
                  w, h, kMaxSide);
}

// A picture stream, not a cover picture attached to audio.
bool IsVideo(const AVStream& stream)
{
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

// Opens name and its video stream `wanted` (the container's number), or the
// best one when wanted is -1; with the demuxer or device and the raw layout
// given when given.
bool OpenInput(const std::string& name, int wanted, Input& input, MediaError& error, const InputFormat* given)
{
    StartLibraries();
    const InputFormat* rawVideo = given && given->width > 0 ? given : nullptr;
    const std::string formatName = given && !given->format.empty() ? given->format : rawVideo ? "rawvideo" : "";
    const AVInputFormat* format = formatName.empty() ? nullptr : av_find_input_format(formatName.c_str());
    if (!formatName.empty() && !format) {
        error = {MediaError::Code::kUnsupported, "FFmpeg knows no input format or device named " + formatName + "."};
        return false;
    }
    const bool device = format && format->priv_class && AV_IS_INPUT_DEVICE(format->priv_class->category);
    // An SDP file describes RTP streams to receive: a live input too.
    const bool sdp = formatName == "sdp" || (formatName.empty() && name.size() > 4 &&
                                            strcasecmp(name.c_str() + name.size() - 4, ".sdp") == 0);
    // A capture device comes as it is captured, like a network stream.
    std::string protocol;
    const bool named = device || IsUrl(name, protocol);
    input.live = named || sdp;
    // "file:" keeps a colon in a name from being taken for a protocol; a
    // device takes its own names ("/dev/video0", ":0.0").
    const std::string url = name == "-" ? "pipe:0" : named ? name : "file:" + name;
    Dictionary options;
    int ret = 0;
    if (rawVideo) {
        const std::string size = std::to_string(rawVideo->width) + "x" + std::to_string(rawVideo->height);
        ret = av_dict_set(&options.entries, "video_size", size.c_str(), 0);
        if (ret >= 0) ret = av_dict_set(&options.entries, "pixel_format", rawVideo->pixelFormat.c_str(), 0);
        if (ret >= 0 && !rawVideo->rate.empty())
            ret = av_dict_set(&options.entries, "framerate", rawVideo->rate.c_str(), 0);
        if (ret < 0) {
            error = {MediaError::Code::kCannotOpen, "can't open " + name + " as raw video: " + ErrorText(ret)};
            return false;
        }
    }
    // A live input's packets that the opening looks at are not held back for
    // the decoder: they would leave it late by the time the look took.
    if (input.live) ret = av_dict_set(&options.entries, "fflags", "nobuffer", 0);
    // Opening the streams an SDP file names is the job; FFmpeg asks for the
    // protocols it may use to be named.
    if (ret >= 0 && sdp) ret = av_dict_set(&options.entries, "protocol_whitelist", "file,udp,rtp,srtp,crypto", 0);
    if (ret < 0) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(ret)};
        return false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(AVERROR(ENOMEM))};
        return false;
    }
    raw->interrupt_callback = {Interrupt::Asked, input.interrupt.get()};
    input.interrupt->deadline = std::chrono::steady_clock::now() + kLiveOpenTime;
    input.interrupt->opening = input.live;
    t_lastLibraryError.clear();
    ret = avformat_open_input(&raw, url.c_str(), format, &options.entries);  // frees raw on failure
    if (ret >= 0) input.format.reset(raw);
    if (ret == AVERROR_EXIT && input.live) {
        error = {MediaError::Code::kCannotOpen,
                 Format("can't open %s: nothing came from it within %d s.", name.c_str(),
                        static_cast<int>(kLiveOpenTime.count()))};
        return false;
    }
    if (ret >= 0 && rawVideo && options.entries) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + " as raw video: an option was not taken"};
        return false;
    }
    if (ret < 0) {
        unsigned w = 0, h = 0;
        if (std::sscanf(t_lastLibraryError.c_str(), "Picture size %ux%u is invalid", &w, &h) == 2)
            error = {MediaError::Code::kTooLarge,
                     TooLargeText(name, static_cast<int>(std::min(w, 0x7FFFFFFFu)),
                                  static_cast<int>(std::min(h, 0x7FFFFFFFu)))};
        else if (ret == AVERROR_INVALIDDATA)
            error = {MediaError::Code::kUnsupported,
                     name + " is in no format FFmpeg knows, or its headers are damaged."};
        else
            error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(ret)};
        return false;
    }
    ret = avformat_find_stream_info(raw, nullptr);
    input.interrupt->opening = false;
    if (ret < 0) {
        error = {MediaError::Code::kDecode, name + " cannot be read: " + ErrorText(ret) + "."};
        return false;
    }
    int best = -1;
    input.videoStreams = 0;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (!IsVideo(*raw->streams[i])) continue;
        ++input.videoStreams;
        if (best < 0) best = static_cast<int>(i);
    }
    if (wanted >= 0) {
        if (wanted >= static_cast<int>(raw->nb_streams) || !IsVideo(*raw->streams[wanted])) {
            error = {MediaError::Code::kUnsupported, Format("%s holds no video stream %d.", name.c_str(), wanted)};
            return false;
        }
        ret = wanted;
        input.decoder = avcodec_find_decoder(raw->streams[ret]->codecpar->codec_id);
    } else {
        ret = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &input.decoder, 0);
        // FFmpeg's choice may be a cover picture; the first picture stream then.
        if (ret >= 0 && !IsVideo(*raw->streams[ret])) {
            ret = best;
            input.decoder = best >= 0 ? avcodec_find_decoder(raw->streams[best]->codecpar->codec_id) : nullptr;
        }
        if (best < 0) ret = AVERROR_STREAM_NOT_FOUND;
    }
    if (ret == AVERROR_STREAM_NOT_FOUND) {
        error = {MediaError::Code::kUnsupported, name + " holds no video stream."};
        return false;
    }
    if (ret < 0 || !input.decoder) {
        const AVStream* any = ret >= 0 ? raw->streams[ret] : nullptr;
        error = {MediaError::Code::kUnsupported,
                 name + ": no decoder for its video" +
                     (any ? std::string(" (") + avcodec_get_name(any->codecpar->codec_id) + ")" : std::string()) +
                     "."};
        return false;
    }
    input.stream = raw->streams[ret];
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i] != input.stream) raw->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

// The levels of a frame's YUV samples; the yuvj formats are full by name.
MediaRange RangeOf(const AVFrame& f, const AVPixFmtDescriptor& desc)
{
    if (f.color_range == AVCOL_RANGE_JPEG || std::strncmp(desc.name, "yuvj", 4) == 0) return MediaRange::kFull;
    return f.color_range == AVCOL_RANGE_MPEG ? MediaRange::kLimited : MediaRange::kUnknown;
}

class CFfmpegPictureSource : public IPictureSource {
public:
    CFfmpegPictureSource(std::string name, int stream, const InputFormat* format)
        : m_strName(std::move(name)), m_nStream(stream),
          m_format(format ? std::optional<InputFormat>(*format) : std::nullopt)
    {
    }
    bool Open(MediaError& error);

    bool Next(MediaPicture& picture) override;
    bool Get(int64_t number, MediaPicture& picture) override;
    int64_t Count() const override { return m_nCount; }
    StreamChoice Chosen() const override { return {m_nStream, m_input.videoStreams}; }
    double Rate() const override { return av_q2d(StreamRate(*m_input.stream)); }
    double Origin() const override
    {
        return m_nStart != AV_NOPTS_VALUE ? static_cast<double>(m_nStart) * av_q2d(m_input.stream->time_base) : 0;
    }
    bool Live() const override { return m_input.live; }
    void StopWhen(std::function<bool()> stopped) override { m_stopped = std::move(stopped); }
    int64_t InputErrors() const override { return m_nCorrupt + (m_pump ? m_pump->Overflowed() : 0); }
    const MediaError& Error() const override { return m_error; }
    bool NextLuma(int first, int last, MediaPicture& picture) override;
    bool MoreLuma(int first, int last, MediaPicture& picture) override;

private:
    // Decodes the next picture; whole: all planes, else luma lines first ... last.
    bool Advance(bool whole, int first, int last, MediaPicture& picture);
    // The next decoded frame in m_frame, or a picture that failed to decode
    // (false in decoded); false at the end or on failure.
    bool Decode(bool& decoded);
    bool Fail(MediaError::Code code, const std::string& text)
    {
        m_error = {code, text};
        return false;
    }
    // Hands the frame in m_frame on as 8-bit planes.
    bool Present(bool whole, int first, int last, MediaPicture& picture);
    // Shifts luma lines first ... last of a high bit depth frame to 8 bits.
    void ShiftLuma(int first, int last);
    void ShiftPlane(int plane, int width, int height);
    double Seconds(int64_t timestamp);
    // Random access: the presentation times of all pictures from one pass
    // over the packets; false when the input does not allow it (a pipe, a
    // packet without time, two pictures at one time).
    bool BuildIndex();
    // Decodes forward to picture `number`, found by its time, after a seek to
    // the key picture at or before it when `seek`; keeps the `kept` pictures
    // before it in the cache. False when the decode does not meet the
    // picture's time.
    bool DecodeTo(int64_t number, bool seek, int64_t kept, MediaPicture& picture);
    // Seeks so that decoding starts at key picture m_keys[index] or an
    // earlier one; false when no way lands there.
    bool SeekToKey(size_t index);
    // Decodes afresh from the start of the file.
    bool Restart();
    void Store(const MediaPicture& picture);
    bool Recall(int64_t number, MediaPicture& picture);
    // The number of the picture with presentation time pts, or 0.
    int64_t NumberAt(int64_t pts) const;

    // Starts a decoder for the stream of m_input.
    bool OpenDecoder(MediaError& error);
    // Gives the packet in m_packet, read for the decoder, its number, which
    // reaches its frame and the decoder's log.
    void NumberPacket();
    // The next packet of the input into m_packet, from the pump for a live one.
    int ReadPacket();
    // Whether the frame in m_frame counts as damaged.
    bool FrameDamaged();
    // The decoder gave its last picture: the end, or an early one when the
    // container declares more pictures or a longer time than came. False.
    bool Ended();

    std::string m_strName;
    int m_nStream;  // the container's number of the stream read; -1 until chosen
    std::optional<InputFormat> m_format;  // how to take an input that cannot tell
    const InputFormat* GivenFormat() const { return m_format ? &*m_format : nullptr; }
    Input m_input;
    CDamageLog m_damage;  // outlives the decoder's threads, which write to it
    CodecPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame;
    ScalerPtr m_scaler;
    MediaError m_error;
    std::unique_ptr<CPacketPump> m_pump;  // reads a live input; stops before m_input closes
    std::function<bool()> m_stopped;
    // Stopped by its reader: the pictures the decoder still gives came out
    // only because of the stop, at no time that tells when they arrived.
    bool m_bStopped = false;
    bool m_bJoined = false;  // a key packet of the live input came
    int64_t m_nCorrupt = 0;  // packets of the stream the demuxer flagged corrupt
    int64_t m_nCount = -1;
    int64_t m_nCurrent = 0;       // the number last given
    int64_t m_nStart = AV_NOPTS_VALUE;  // time stamp of the first picture
    int64_t m_nLast = AV_NOPTS_VALUE;   // and of the last one
    bool m_bDraining = false;
    bool m_bPacketHeld = false;  // m_packet waits for the decoder to take it
    int64_t m_nPacket = 0;       // packets of the stream read, in decode order
    int m_nErrorsInRow = 0;

    // The frame's format, when its planes are used as they are or shifted.
    const AVPixFmtDescriptor* m_pDirect = nullptr;
    int m_nShift = 0;                    // bits to drop: depth - 8
    std::vector<uint8_t> m_planes[3];    // shifted or converted planes
    size_t m_nStride[3] = {};
    std::vector<uint8_t> m_lumaDone;     // per luma line: shifted already

    // While seeking: packets before this time may skip the pictures no other refers to.
    int64_t m_nSkipBefore = AV_NOPTS_VALUE;
    int64_t m_nGiven = 0;         // the number last handed on (Get may answer from the cache)
    bool m_bIndexed = false;      // BuildIndex has run
    bool m_bSeekable = false;     // and found the times usable
    std::vector<int64_t> m_pts;   // presentation time of picture n at n - 1
    std::vector<int64_t> m_keys;  // numbers of the key pictures, ascending
    std::vector<int64_t> m_keyPos;  // and their places in the file, -1 when unknown
    // A copy: the decoder's frames stay few, so its own memory is reused.
    struct CachedPicture {
        MediaPicture picture;
        CPictureMemory memory;  // its planes, one after another
        size_t bytes = 0;       // of its memory
    };
    std::deque<CachedPicture> m_cache;  // the most recently used last
    size_t m_nCacheBytes = 0;
    size_t m_nPictureBytes = 0;  // of the memory of the last picture stored
    // How many pictures of this input the cache holds.
    int64_t CachePictures() const;
};

bool CFfmpegPictureSource::Open(MediaError& error)
{
    if (!OpenInput(m_strName, m_nStream, m_input, error, GivenFormat())) return false;
    m_nStream = m_input.stream->index;
    const AVCodecParameters* par = m_input.stream->codecpar;
    if (par->width > kMaxSide || par->height > kMaxSide) {
        error = {MediaError::Code::kTooLarge, TooLargeText(m_strName, par->width, par->height)};
        return false;
    }
    if (!OpenDecoder(error)) return false;
    if (m_input.stream->nb_frames > 0) m_nCount = m_input.stream->nb_frames;
    if (m_input.live) m_pump = std::make_unique<CPacketPump>(m_input.format.get(), m_nStream, m_input.interrupt->stop);
    return true;
}

int CFfmpegPictureSource::ReadPacket()
{
    // Stopped by its reader: the end of a live input, whose decoder then
    // gives the pictures it holds.
    if (m_pump && m_stopped && m_stopped()) {
        m_bStopped = true;
        return AVERROR_EOF;
    }
    const int ret = m_pump ? m_pump->Next(m_packet.get(), m_stopped) : av_read_frame(m_input.format.get(), m_packet.get());
    if (ret == AVERROR_EXIT) {
        m_bStopped = true;
        return AVERROR_EOF;
    }
    return ret;
}

bool CFfmpegPictureSource::OpenDecoder(MediaError& error)
{
    const AVCodecParameters* par = m_input.stream->codecpar;
    m_codec.reset();
    m_damage.Clear();
    m_codec.reset(avcodec_alloc_context3(m_input.decoder));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_codec || !m_packet || !m_frame) {
        error = {MediaError::Code::kTooLarge, "Not enough memory!"};
        return false;
    }
    int ret = avcodec_parameters_to_context(m_codec.get(), par);
    if (ret >= 0) {
        m_codec->pkt_timebase = m_input.stream->time_base;
        m_codec->thread_count = 0;  // as many as the machine has
        // Frame threads hold a picture back for each thread: a live input's
        // pictures must leave the decoder as soon as their data came.
        m_codec->thread_type = m_input.live ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        m_codec->opaque = &m_damage;
        ret = avcodec_open2(m_codec.get(), m_input.decoder, nullptr);
    }
    if (ret < 0) {
        error = {MediaError::Code::kUnsupported,
                 m_strName + ": the " + avcodec_get_name(par->codec_id) + " decoder cannot start: " + ErrorText(ret) +
                     "."};
        return false;
    }
    return true;
}

bool CFfmpegPictureSource::Ended()
{
    const AVStream& stream = *m_input.stream;
    const AVFormatContext& format = *m_input.format;
    // An MP4 whose index comes after its pictures gives none through a pipe:
    // the pictures went by before the index said where they are.
    if (m_nCurrent == 0 && format.pb && (format.pb->seekable & AVIO_SEEKABLE_NORMAL) == 0 &&
        std::strncmp(format.iformat->name, "mov,", 4) == 0)
        return Fail(MediaError::Code::kUnsupported,
                    m_strName + " is an MP4 whose index comes after its pictures, which cannot be read from a pipe: "
                                "give the file itself, or write it with -movflags +faststart.");
    // Writers that cannot go back to fill in their headers (into a pipe)
    // leave placeholders: a count of 2^30 or more, and a length from it.
    if (stream.nb_frames >= int64_t{1} << 30) return Fail(MediaError::Code::kEnd, "");
    // An AVI's count takes in a last empty chunk that FFmpeg's writer adds
    // and its reader skips.
    const int64_t leeway = std::strcmp(m_input.format->iformat->name, "avi") == 0 ? 1 : 0;
    if (stream.nb_frames > 0 && m_nCurrent + leeway < stream.nb_frames)
        return Fail(MediaError::Code::kTruncated,
                    Format("%s ends early: %lld of the %lld pictures its container declares came.", m_strName.c_str(),
                           static_cast<long long>(m_nCurrent), static_cast<long long>(stream.nb_frames)));
    // Without a count, the declared length: the stream's own as Matroska
    // writers tag it (FFmpeg fills AVStream.duration in from the file's when
    // missing, so that is no declaration), or the file's when the stream is
    // all it holds and the length is not a guess from the bit rate.
    double declared = -1;
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    if (tag && std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3)
        declared = hours * 3600.0 + minutes * 60.0 + seconds;
    else if (format.nb_streams == 1 && format.duration != AV_NOPTS_VALUE && format.duration > 0 &&
             format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        declared = static_cast<double>(format.duration) / AV_TIME_BASE;
    const AVRational rate = StreamRate(stream);
    if (stream.nb_frames <= 0 && declared > 0 && rate.num > 0 && m_nLast != AV_NOPTS_VALUE) {
        const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : m_nStart;
        const double period = av_q2d(av_inv_q(rate));
        const double came = static_cast<double>(m_nLast - start) * av_q2d(stream.time_base) + period;
        // Two pictures' leeway for rounding and the coder's delay.
        if (came + 2 * period < declared)
            return Fail(MediaError::Code::kTruncated,
                        Format("%s ends early: its pictures end at %.3f s of the %.3f s its container declares.",
                               m_strName.c_str(), came, declared));
    }
    return Fail(MediaError::Code::kEnd, "");
}

void CFfmpegPictureSource::NumberPacket()
{
    m_codec->reordered_opaque = ++m_nPacket;
    // Data lost on the way (an MPEG-TS continuity error): the pictures that
    // refer to this one are damaged as if the decoder had failed on it.
    if (m_packet->flags & AV_PKT_FLAG_CORRUPT) {
        ++m_nCorrupt;
        m_damage.Error(m_nPacket);
    } else if (m_packet->flags & AV_PKT_FLAG_KEY) {
        m_damage.Key(m_nPacket, m_packet->pts);
    }
}

bool CFfmpegPictureSource::FrameDamaged()
{
    const AVFrame& f = *m_frame;
    if (f.decode_error_flags != 0 || (f.flags & AV_FRAME_FLAG_CORRUPT) != 0) m_damage.Error(f.reordered_opaque);
    return m_damage.Damaged(f.reordered_opaque, f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp);
}

bool CFfmpegPictureSource::Decode(bool& decoded)
{
    for (;;) {
        int ret = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (ret == 0) {
            m_nErrorsInRow = 0;
            decoded = true;
            return true;
        }
        if (ret == AVERROR_EOF) return Ended();
        if (ret != AVERROR(EAGAIN)) {
            // A picture the decoder gave up on: counted, and the run goes on.
            m_damage.Error(m_nPacket);
            if (++m_nErrorsInRow > kMaxErrorsInRow)
                return Fail(MediaError::Code::kDecode, m_strName + " cannot be decoded: " + ErrorText(ret) + ".");
            decoded = false;
            return true;
        }
        if (m_bDraining) return Ended();
        const bool held = m_bPacketHeld;
        ret = held ? 0 : ReadPacket();
        m_bPacketHeld = false;
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) {
            // The end of the input, or as far as it can be read: the decoder
            // still gives the pictures it holds.
            if (ret != AVERROR_EOF)
                m_error = {MediaError::Code::kTruncated,
                           m_strName + " cannot be read to its end: " + ErrorText(ret) + "."};
            m_bDraining = true;
            // A decoder that cannot even drain holds no more pictures.
            if (avcodec_send_packet(m_codec.get(), nullptr) < 0) return Ended();
            continue;
        }
        // A live stream joined between key pictures: what comes before the
        // first one cannot be decoded, and is no picture the chain damaged.
        const bool unjoined = m_input.live && !m_bJoined && !(m_packet->flags & AV_PKT_FLAG_KEY);
        if (m_packet->stream_index != m_input.stream->index || unjoined) {
            av_packet_unref(m_packet.get());
            continue;
        }
        m_bJoined = true;
        if (!held) NumberPacket();
        // On the way to a picture, pictures nothing refers to are not needed
        // until close to it.
        if (m_nSkipBefore != AV_NOPTS_VALUE)
            m_codec->skip_frame = m_packet->pts != AV_NOPTS_VALUE && m_packet->pts < m_nSkipBefore ? AVDISCARD_NONREF
                                                                                                  : AVDISCARD_DEFAULT;
        ret = avcodec_send_packet(m_codec.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN)) {
            // Pictures to take first; the packet goes in after them.
            m_bPacketHeld = true;
            continue;
        }
        av_packet_unref(m_packet.get());
        if (ret < 0) {
            // A packet the decoder refuses counts as one picture it failed on.
            m_damage.Error(m_nPacket);
            if (++m_nErrorsInRow > kMaxErrorsInRow)
                return Fail(MediaError::Code::kDecode, m_strName + " cannot be decoded: " + ErrorText(ret) + ".");
            decoded = false;
            return true;
        }
    }
}

double CFfmpegPictureSource::Seconds(int64_t timestamp)
{
    if (timestamp == AV_NOPTS_VALUE) {
        // Pictures drained from a reordering decoder in a container without
        // presentation times (H.264 in AVI) have none: one picture after the last.
        const AVRational rate = m_input.stream->avg_frame_rate;
        if (m_nLast == AV_NOPTS_VALUE || rate.num <= 0 || rate.den <= 0) return -1;
        timestamp = m_nLast + std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), m_input.stream->time_base));
    }
    m_nLast = timestamp;
    if (m_nStart == AV_NOPTS_VALUE) m_nStart = timestamp;
    return static_cast<double>(timestamp - m_nStart) * av_q2d(m_input.stream->time_base);
}

bool CFfmpegPictureSource::Advance(bool whole, int first, int last, MediaPicture& picture)
{
    picture = MediaPicture{};
    // A decode that ended with a read error says so once the pictures held are out.
    MediaError pending = m_error.code == MediaError::Code::kTruncated ? m_error : MediaError{};
    av_frame_unref(m_frame.get());
    bool decoded = false;
    if (!Decode(decoded)) {
        if (m_error.code == MediaError::Code::kEnd && pending.code != MediaError::Code::kNone) m_error = pending;
        return false;
    }
    if (pending.code != MediaError::Code::kNone) m_error = pending;
    picture.number = m_nGiven = ++m_nCurrent;
    if (!decoded) {
        picture.damaged = true;
        return true;
    }
    picture.seconds = Seconds(m_frame->best_effort_timestamp);
    if (m_input.live && !m_bStopped) picture.arrival = UtcMicroseconds();
    picture.damaged = FrameDamaged();
    return Present(whole, first, last, picture);
}

bool CFfmpegPictureSource::Present(bool whole, int first, int last, MediaPicture& picture)
{
    const AVFrame& f = *m_frame;
    if (f.width < 1 || f.height < 1 || f.width > kMaxSide || f.height > kMaxSide)
        return Fail(MediaError::Code::kTooLarge, TooLargeText(m_strName, f.width, f.height));
    const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
    if (!desc) return Fail(MediaError::Code::kUnsupported, m_strName + ": the decoder gives no known pixel format.");
    picture.width = f.width;
    picture.height = f.height;
    // RGB becomes limited BT.601 below, what libswscale makes of it by default.
    const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    picture.range = rgb ? MediaRange::kLimited : RangeOf(f, *desc);
    picture.matrix = rgb ? AVCOL_SPC_UNSPECIFIED : f.colorspace;
    // What the 8-bit planes are made from, unless they are the frame's own.
    picture.decoded.format = desc->name;
    for (int c = 0; c < 4; ++c) {
        picture.decoded.planes[c] = f.data[c];
        picture.decoded.stride[c] = f.linesize[c];
    }
    // Planar YUV, 8 bits or more in native little-endian words, is used directly.
    const bool planarYuv = (desc->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                           AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT |
                                           AV_PIX_FMT_FLAG_BITSTREAM)) == AV_PIX_FMT_FLAG_PLANAR &&
                           desc->nb_components >= 3;
    bool direct = planarYuv;
    for (int c = 0; c < 3 && direct; ++c) {
        const AVComponentDescriptor& comp = desc->comp[c];
        direct = comp.plane == c && comp.shift == 0 && comp.offset == 0 &&
                 ((comp.depth == 8 && comp.step == 1) || (comp.depth > 8 && comp.depth <= 16 && comp.step == 2)) &&
                 comp.depth == desc->comp[0].depth;
    }
    if (direct) {
        m_pDirect = desc;
        m_nShift = desc->comp[0].depth - 8;
        picture.chromaWidth = AV_CEIL_RSHIFT(f.width, desc->log2_chroma_w);
        picture.chromaHeight = AV_CEIL_RSHIFT(f.height, desc->log2_chroma_h);
        for (int c = 0; c < 3; ++c)
            if (f.linesize[c] <= 0)
                return Fail(MediaError::Code::kUnsupported,
                            m_strName + ": pictures stored bottom-up are not supported.");
        if (m_nShift == 0) {
            picture.decoded = {};
            for (int c = 0; c < 3; ++c) {
                picture.planes[c] = f.data[c];
                picture.stride[c] = static_cast<size_t>(f.linesize[c]);
            }
            return true;
        }
        m_nStride[0] = static_cast<size_t>(f.width);
        m_nStride[1] = m_nStride[2] = static_cast<size_t>(picture.chromaWidth);
        m_planes[0].resize(m_nStride[0] * f.height);
        m_lumaDone.assign(static_cast<size_t>(f.height), 0);
        picture.planes[0] = m_planes[0].data();
        picture.stride[0] = m_nStride[0];
        if (whole) {
            ShiftLuma(0, f.height - 1);
            for (int c = 1; c < 3; ++c) {
                ShiftPlane(c, picture.chromaWidth, picture.chromaHeight);
                picture.planes[c] = m_planes[c].data();
                picture.stride[c] = m_nStride[c];
            }
        } else {
            ShiftLuma(first, last);
        }
        return true;
    }

    // Anything else through libswscale to 8-bit 4:2:0, at the same size.
    m_pDirect = nullptr;
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format),
                                        f.width, f.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                        nullptr, nullptr, nullptr));
    if (!m_scaler)
        return Fail(MediaError::Code::kUnsupported,
                    m_strName + ": pixel format " + desc->name + " cannot be converted to YUV.");
    picture.chromaWidth = (f.width + 1) / 2;
    picture.chromaHeight = (f.height + 1) / 2;
    m_nStride[0] = static_cast<size_t>(f.width + 31) & ~size_t{31};
    m_nStride[1] = m_nStride[2] = static_cast<size_t>(picture.chromaWidth + 31) & ~size_t{31};
    uint8_t* dst[4] = {};
    int dstStride[4] = {};
    for (int c = 0; c < 3; ++c) {
        m_planes[c].resize(m_nStride[c] * (c ? picture.chromaHeight : f.height));
        dst[c] = m_planes[c].data();
        dstStride[c] = static_cast<int>(m_nStride[c]);
        picture.planes[c] = dst[c];
        picture.stride[c] = m_nStride[c];
    }
    if (sws_scale(m_scaler.get(), f.data, f.linesize, 0, f.height, dst, dstStride) != f.height)
        return Fail(MediaError::Code::kDecode, m_strName + ": a picture cannot be converted to YUV.");
    return true;
}

void CFfmpegPictureSource::ShiftLuma(int first, int last)
{
    const AVFrame& f = *m_frame;
    first = std::max(first, 0);
    last = std::min(last, f.height - 1);
    for (int y = first; y <= last; ++y) {
        if (m_lumaDone[static_cast<size_t>(y)]) continue;
        const auto* src = reinterpret_cast<const uint16_t*>(f.data[0] + static_cast<ptrdiff_t>(y) * f.linesize[0]);
        uint8_t* dst = m_planes[0].data() + static_cast<size_t>(y) * m_nStride[0];
        for (int x = 0; x < f.width; ++x) dst[x] = static_cast<uint8_t>(std::min<unsigned>(src[x] >> m_nShift, 255));
        m_lumaDone[static_cast<size_t>(y)] = 1;
    }
}

void CFfmpegPictureSource::ShiftPlane(int plane, int width, int height)
{
    const AVFrame& f = *m_frame;
    m_planes[plane].resize(m_nStride[plane] * height);
    for (int y = 0; y < height; ++y) {
        const auto* src =
            reinterpret_cast<const uint16_t*>(f.data[plane] + static_cast<ptrdiff_t>(y) * f.linesize[plane]);
        uint8_t* dst = m_planes[plane].data() + static_cast<size_t>(y) * m_nStride[plane];
        for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(std::min<unsigned>(src[x] >> m_nShift, 255));
    }
}

bool CFfmpegPictureSource::MoreLuma(int first, int last, MediaPicture& picture)
{
    // Only shifted frames are ever handed on in part.
    if (m_pDirect && m_nShift > 0 && picture.planes[0] && picture.number == m_nCurrent) ShiftLuma(first, last);
    return true;
}

bool CFfmpegPictureSource::Next(MediaPicture& picture)
{
    // After an answer from the cache the decoder stands elsewhere.
    if (m_nGiven != m_nCurrent) {
        if (m_nCount >= 0 && m_nGiven >= m_nCount) return Fail(MediaError::Code::kEnd, "");
        return Get(m_nGiven + 1, picture);
    }
    return Advance(true, 0, -1, picture);
}

bool CFfmpegPictureSource::NextLuma(int first, int last, MediaPicture& picture)
{
    if (m_nGiven != m_nCurrent) return Next(picture);
    return Advance(false, first, last, picture);
}

bool CFfmpegPictureSource::BuildIndex()
{
    if (m_bIndexed) return m_bSeekable;
    m_bIndexed = true;
    if (m_strName == "-" || m_input.live) return false;
    Input scan;
    MediaError error;
    if (!OpenInput(m_strName, m_nStream, scan, error, GivenFormat())) return false;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    struct Entry {
        int64_t pts;
        bool key;
        int64_t pos;  // in the file, -1 when unknown
        bool operator<(const Entry& other) const { return pts < other.pts; }
    };
    std::vector<Entry> pictures;
    int ret = 0;
    while ((ret = av_read_frame(scan.format.get(), packet.get())) >= 0) {
        // Packets the container marks for dropping (edit lists) never become pictures.
        const bool ours =
            packet->stream_index == scan.stream->index && (packet->flags & AV_PKT_FLAG_DISCARD) == 0;
        const Entry entry{packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0, packet->pos};
        av_packet_unref(packet.get());
        if (!ours) continue;
        if (entry.pts == AV_NOPTS_VALUE) return false;
        pictures.push_back(entry);
    }
    if (ret != AVERROR_EOF || pictures.empty()) return false;
    std::sort(pictures.begin(), pictures.end());
    std::vector<int64_t> pts, keys, keyPos;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i > 0 && pictures[i].pts == pictures[i - 1].pts) return false;
        pts.push_back(pictures[i].pts);
        if (pictures[i].key) {
            keys.push_back(static_cast<int64_t>(i) + 1);
            keyPos.push_back(pictures[i].pos);
        }
    }
    if (keys.empty()) return false;
    m_pts = std::move(pts);
    m_keys = std::move(keys);
    m_keyPos = std::move(keyPos);
    m_nCount = static_cast<int64_t>(m_pts.size());
    if (m_nStart == AV_NOPTS_VALUE) m_nStart = m_pts.front();
    m_bSeekable = true;
    return true;
}

int64_t CFfmpegPictureSource::NumberAt(int64_t pts) const
{
    const auto at = std::lower_bound(m_pts.begin(), m_pts.end(), pts);
    return at != m_pts.end() && *at == pts ? (at - m_pts.begin()) + 1 : 0;
}

bool CFfmpegPictureSource::SeekToKey(size_t index)
{
    AVFormatContext* format = m_input.format.get();
    const int64_t keyPts = m_pts[static_cast<size_t>(m_keys[index] - 1)];
    // Decoding may start at the first packet after the seek only when that is
    // a key picture no later than the one sought; it stays held for the decoder.
    const auto landed = [&] {
        avcodec_flush_buffers(m_codec.get());
        av_packet_unref(m_packet.get());
        m_bDraining = m_bPacketHeld = false;
        m_nErrorsInRow = 0;
        m_error = {};
        int ret = 0;
        while ((ret = av_read_frame(format, m_packet.get())) >= 0 && m_packet->stream_index != m_input.stream->index)
            av_packet_unref(m_packet.get());
        if (ret < 0) return false;
        NumberPacket();
        m_bPacketHeld = true;
        return (m_packet->flags & AV_PKT_FLAG_KEY) != 0 && m_packet->pts != AV_NOPTS_VALUE && m_packet->pts <= keyPts;
    };
    if (av_seek_frame(format, m_input.stream->index, keyPts, AVSEEK_FLAG_BACKWARD) >= 0 && landed()) return true;
    // Containers without an index of their own (MPEG-TS) land only near a
    // time; the key picture's place in the file is exact.
    const int64_t pos = m_keyPos[index];
    return pos >= 0 && (format->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
           av_seek_frame(format, m_input.stream->index, pos, AVSEEK_FLAG_BYTE) >= 0 && landed();
}

bool CFfmpegPictureSource::DecodeTo(int64_t number, bool seek, int64_t kept, MediaPicture& picture)
{
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), number);
    if (after == m_keys.begin()) return false;
    const int64_t key = *(after - 1);
    if (seek && !SeekToKey(static_cast<size_t>(after - 1 - m_keys.begin()))) return false;
    const int64_t wanted = m_pts[static_cast<size_t>(number - 1)];
    // The pictures kept for the cache are decoded whole.
    m_nSkipBefore = m_pts[static_cast<size_t>(std::max<int64_t>(1, number - kept) - 1)];
    struct Unskip {
        CFfmpegPictureSource* source;
        ~Unskip()
        {
            source->m_nSkipBefore = AV_NOPTS_VALUE;
            source->m_codec->skip_frame = AVDISCARD_DEFAULT;
        }
    } unskip{this};
    for (;;) {
        picture = MediaPicture{};
        av_frame_unref(m_frame.get());
        bool decoded = false;
        if (!Decode(decoded)) return false;
        if (!decoded) continue;
        const int64_t pts = m_frame->pts != AV_NOPTS_VALUE ? m_frame->pts : m_frame->best_effort_timestamp;
        // A picture after the wanted one: the seek landed too late.
        if (pts == AV_NOPTS_VALUE || pts > wanted) return false;
        const int64_t at = NumberAt(pts);
        if (at == 0) return false;
        picture.number = at;
        picture.seconds = Seconds(pts);
        picture.damaged = FrameDamaged();
        if (pts == wanted) {
            m_nCurrent = m_nGiven = number;
            return Present(true, 0, -1, picture);
        }
        // The pictures just before the wanted one are the likely next asks;
        // those before the key picture may lack what they refer to.
        if (number - at <= kept && at >= key) {
            if (!Present(true, 0, -1, picture)) return false;
            Store(picture);
        }
    }
}

bool CFfmpegPictureSource::Restart()
{
    if (m_strName == "-")
        return Fail(MediaError::Code::kUnsupported, "standard input cannot go back to an earlier picture.");
    m_codec.reset();  // its threads refer to the input
    Input input;
    MediaError error;
    if (!OpenInput(m_strName, m_nStream, input, error, GivenFormat())) return Fail(error.code, error.text);
    m_input = std::move(input);
    if (!OpenDecoder(error)) return Fail(error.code, error.text);
    m_nLast = AV_NOPTS_VALUE;
    if (!m_bSeekable) m_nStart = AV_NOPTS_VALUE;
    m_nCurrent = m_nGiven = 0;
    m_bDraining = m_bPacketHeld = false;
    m_nErrorsInRow = 0;
    m_error = {};
    return true;
}

void CFfmpegPictureSource::Store(const MediaPicture& picture)
{
    if (!picture.planes[0] || !picture.planes[1] || !picture.planes[2]) return;
    for (const CachedPicture& cached : m_cache)
        if (cached.picture.number == picture.number) return;
    size_t width[3], height[3], bytes = 0;
    for (int c = 0; c < 3; ++c) {
        width[c] = static_cast<size_t>(c ? picture.chromaWidth : picture.width);
        height[c] = static_cast<size_t>(c ? picture.chromaHeight : picture.height);
        bytes += width[c] * height[c];
    }
    m_nPictureBytes = CPictureMemory::Rounded(bytes);
    if (m_nPictureBytes > kCacheBytes) return;
    CachedPicture cached;
    // Room first; the copy goes into the memory of a picture let go.
    while (!m_cache.empty() && m_nCacheBytes + m_nPictureBytes > kCacheBytes) {
        m_nCacheBytes -= m_cache.front().bytes;
        cached.memory.Swap(m_cache.front().memory);
        m_cache.pop_front();
    }
    if (!cached.memory.Reserve(bytes)) return;
    cached.picture = picture;
    cached.picture.decoded = {};  // the decoder's frame moves on
    cached.bytes = cached.memory.Size();
    uint8_t* out = cached.memory.Data();
    for (int c = 0; c < 3; ++c) {
        for (size_t y = 0; y < height[c]; ++y)
            std::memcpy(out + y * width[c], picture.planes[c] + y * picture.stride[c], width[c]);
        cached.picture.planes[c] = out;
        cached.picture.stride[c] = width[c];
        out += width[c] * height[c];
    }
    m_nCacheBytes += cached.bytes;
    m_cache.push_back(std::move(cached));
}

int64_t CFfmpegPictureSource::CachePictures() const
{
    // Before the first picture stored, as many as of 4:2:0 at the stream's size.
    const size_t bytes = m_nPictureBytes ? m_nPictureBytes
                                         : CPictureMemory::Rounded(size_t{3} * static_cast<size_t>(m_codec->width) *
                                                                   static_cast<size_t>(m_codec->height) / 2);
    return static_cast<int64_t>(kCacheBytes / std::max<size_t>(bytes, 1));
}

bool CFfmpegPictureSource::Recall(int64_t number, MediaPicture& picture)
{
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->picture.number != number) continue;
        CachedPicture hit = std::move(*it);
        m_cache.erase(it);
        m_cache.push_back(std::move(hit));
        picture = m_cache.back().picture;
        m_nGiven = number;
        return true;
    }
    return false;
}

bool CFfmpegPictureSource::Get(int64_t number, MediaPicture& picture)
{
    if (number < 1 || (m_nCount >= 0 && number > m_nCount))
        return Fail(MediaError::Code::kUnsupported,
                    Format("picture %lld is not in %s.", static_cast<long long>(number), m_strName.c_str()));
    if (Recall(number, picture)) return true;
    const bool seekable = BuildIndex();
    if (seekable && number > m_nCount)
        return Fail(MediaError::Code::kUnsupported,
                    Format("picture %lld is not in %s.", static_cast<long long>(number), m_strName.c_str()));
    // Decode on from where the decoder stands when no key picture lies between.
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), number);
    const bool decodeOn = number > m_nCurrent && (!seekable || (after != m_keys.begin() && *(after - 1) <= m_nCurrent));
    if (seekable) {
        // Of the pictures decoded on the way, the last ones are kept; when
        // stepping backwards all the cache holds, as the next asks lie there.
        const int64_t kept = std::max<int64_t>(0, number < m_nGiven ? CachePictures() - 1 : CachePictures() / 2);
        if (DecodeTo(number, !decodeOn, kept, picture)) {
            Store(picture);
            return true;
        }
        // The seek missed: decode from the start, which cannot miss.
        if (!Restart()) return false;
    } else if (!decodeOn) {
        if (!Restart()) return false;
    }
    // Forward: decode up to it, converting only the pictures kept.
    while (m_nCurrent + 1 < number) {
        const bool keep = number - (m_nCurrent + 1) <= CachePictures() / 2;
        if (!Advance(keep, 0, -1, picture)) return false;
        if (keep) Store(picture);
    }
    if (!Advance(true, 0, -1, picture)) return false;
    Store(picture);
    return true;
}

}  // namespace

void StartLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(LogToDamage);
        avformat_network_init();
        avdevice_register_all();
    });
}

std::unique_ptr<IPictureSource> OpenFfmpegSource(const std::string& name, MediaError& error, int stream,
                                                 const InputFormat* format)
{
    auto source = std::make_unique<CFfmpegPictureSource>(name, stream, format);
    if (!source->Open(error)) return nullptr;
    return source;
}

bool DescribeMedia(const std::string& name, MediaInfo& info, MediaError& error, int stream)
{
    Input input;
    if (!OpenInput(name, stream, input, error, nullptr)) return false;
    info.stream = input.stream->index;
    info.videoStreams = input.videoStreams;
    const AVCodecParameters* par = input.stream->codecpar;
    info.container = input.format->iformat->name;
    info.codec = avcodec_get_name(par->codec_id);
    const char* pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format));
    info.pixelFormat = pixelFormat ? pixelFormat : "unknown";
    info.width = par->width;
    info.height = par->height;
    info.frameRate = av_q2d(StreamRate(*input.stream));
    info.pictures = input.stream->nb_frames > 0 ? input.stream->nb_frames : -1;
    return true;
}
