#pragma once
// Any video input as 8-bit pictures in stream order: the seam between the
// files a chain produces and the consumers (read, compare). No FFmpeg header
// here, so consumers build without it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CYuvFile;

struct MediaError {
    enum class Code { kNone, kEnd, kCannotOpen, kUnsupported, kTooLarge, kTruncated, kDecode };
    Code code = Code::kNone;
    std::string text;  // one sentence, like the AVI refusals
};

// The levels of YUV samples: limited (16-235 at 8 bits) or full (0-255).
enum class MediaRange { kUnknown, kLimited, kFull };

// The samples a picture was decoded to, when its 8-bit planes were made from
// them (more than 8 bits, or another layout): a conversion that starts here
// loses nothing to the 8-bit step.
struct MediaSamples {
    const char* format = nullptr;  // FFmpeg's name of their pixel format ("yuv422p10le"); null: none
    const uint8_t* planes[4] = {};
    int stride[4] = {};
};

// One picture as 8-bit planes; valid until the next call on its source,
// unless it has an owner.
struct MediaPicture {
    const uint8_t* planes[3] = {};  // Y, Cb, Cr; Cb and Cr null when not read
    size_t stride[3] = {};
    int width = 0, height = 0;               // luma
    int chromaWidth = 0, chromaHeight = 0;   // Cb and Cr
    int64_t number = 0;                      // 1, 2, ... in stream order
    double seconds = -1;                     // -1: the input gives no time
    int64_t arrival = 0;                     // of a live input: UTC microseconds at which it was decoded; 0: not known
    // The decoder reported an error in this picture. With a null Y plane the
    // picture could not be decoded at all; otherwise it holds what the
    // decoder made of it.
    bool damaged = false;
    // A null Y plane without damage: the stream holds a chunk at this place
    // that is no picture of its format.

    // The colour of the planes as the stream tags it: their range, and the
    // matrix by its ITU-T H.273 code (1 BT.709, 5 and 6 BT.601, 9 BT.2020;
    // 2 unspecified).
    MediaRange range = MediaRange::kUnknown;
    int matrix = 2;
    MediaSamples decoded;  // valid until the next call on its source, owner or not
    // Keeps the 8-bit planes valid while any copy of it lives, also after the
    // source moved on or closed; null: valid until the next call on the source.
    std::shared_ptr<const void> owner;
};

// The reader that takes an input: the own ones read IYUV AVI, Y4M and raw
// pictures in place, with no decoding; FFmpeg's decodes everything else.
enum class MediaReader { kAvi, kY4m, kRaw, kFfmpeg };

// What a source is and can do, so that no caller looks at the file again.
struct SourceTraits {
    MediaReader reader = MediaReader::kFfmpeg;
    // The input can be gone back on (Get to an earlier picture, its sound
    // read after its pictures): not standard input, a pipe or a live stream.
    bool seekable = false;
    // As FFmpeg names them ("h264", "yuv420p10le"); the own readers say
    // "IYUV", "Y4M" or "raw" for the codec.
    std::string codec, pixelFormat;
};

// Which video stream of its input a source reads.
struct StreamChoice {
    int index = -1;        // the container's number; -1 for an input of one stream
    int videoStreams = 1;  // in the input, cover pictures left out
};

class IPictureSource {
public:
    virtual ~IPictureSource() = default;
    // The next picture in stream order; false at the end or on failure,
    // Error() says which.
    virtual bool Next(MediaPicture& picture) = 0;
    // Picture `number` (1-based) by random access; false when the source
    // cannot seek (Error() code kUnsupported) or the picture cannot be had.
    // Next then goes on after it.
    virtual bool Get(int64_t number, MediaPicture& picture) = 0;
    virtual int64_t Count() const = 0;  // -1 when unknown
    virtual StreamChoice Chosen() const { return {}; }
    // Pictures per second as the input declares them; 0 when it does not.
    virtual double Rate() const { return 0; }
    // The time on the file's clock, in seconds, that picture times count
    // from (known once a picture was given): where its sound lines up.
    virtual double Origin() const { return 0; }
    // A stream that comes as it is sent (a network URL, a capture device):
    // read on a thread of its own, never seeked, and ended by its reader.
    virtual bool Live() const { return false; }
    // A live input's wait for its next picture ends when stopped() turns
    // true: Next then gives false with kEnd, as at the end of a file.
    virtual void StopWhen(std::function<bool()> stopped) { (void)stopped; }
    // Losses of the input that the demuxer saw (packets it flagged corrupt,
    // an MPEG-TS continuity error) or that a reader behind lost.
    virtual int64_t InputErrors() const { return 0; }
    virtual const MediaError& Error() const = 0;
    virtual SourceTraits Traits() const = 0;
    // The file behind a source whose copy with the strip is burned in place
    // by the core (Y4M, raw pictures); null for any other.
    virtual CYuvFile* InPlaceFile() { return nullptr; }

    // The cheap way to follow a strip: like Next, but only luma lines
    // first ... last (0-based) need be valid and chroma may be left out.
    // Sources that decode whole pictures give them whole.
    virtual bool NextLuma(int first, int last, MediaPicture& picture)
    {
        (void)first;
        (void)last;
        return Next(picture);
    }
    // Makes luma lines first ... last of the picture last given valid too.
    virtual bool MoreLuma(int first, int last, MediaPicture& picture)
    {
        (void)first;
        (void)last;
        (void)picture;
        return true;
    }
};

// What an input cannot tell of itself: the demuxer or capture device to
// take it with, by FFmpeg's name, and the layout of raw pictures back to
// back, as FFmpeg's rawvideo demuxer takes it.
struct InputFormat {
    std::string format;       // "v4l2", "mpegts"; empty: FFmpeg's guess, or rawvideo for a layout
    int width = 0, height = 0;  // of raw pictures; 0: not raw
    std::string pixelFormat;  // FFmpeg's name ("yuv420p10le")
    std::string rate;         // "25", "30000/1001"; empty: FFmpeg's default
};

// The one place that decides which reader an input goes to, by its name, its
// first bytes and what the caller gives: a RIFF AVI, a Y4M file and a file of
// raw pictures of a planar YUV layout go to the own readers; anything else,
// standard input ("-"), pipes, devices and URLs of FFmpeg's protocols
// ("udp://...", "srt://...") included, to FFmpeg. stream: the container's
// number of the video stream to read (FFmpeg's), -1 the best; a stream named
// is FFmpeg's to find. format: how to take an input that cannot tell (a
// capture device, raw video).
MediaReader ChooseReader(const std::string& name, int stream = -1, const InputFormat* format = nullptr);

// Opens the input with the reader ChooseReader names. An AVI file the own
// reader refuses (compressed, cut short, another layout) goes to FFmpeg,
// which decodes what it can; when it cannot either, the own reader's reason
// is the one given. The source's Traits() say which reader took it.
std::unique_ptr<IPictureSource> OpenPictureSource(const std::string& name, MediaError& error, int stream = -1,
                                                  const InputFormat* format = nullptr);
