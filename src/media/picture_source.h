#pragma once
// Any video input as 8-bit pictures in stream order: the seam between the
// files a chain produces and the consumers (read, compare). No FFmpeg header
// here, so consumers build without it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct MediaError {
    enum class Code { kNone, kEnd, kCannotOpen, kUnsupported, kTooLarge, kTruncated, kDecode };
    Code code = Code::kNone;
    std::string text;  // one sentence, like the AVI refusals
};

// One picture as 8-bit planes; valid until the next call on its source.
struct MediaPicture {
    const uint8_t* planes[3] = {};  // Y, Cb, Cr
    size_t stride[3] = {};
    int width = 0, height = 0;               // luma
    int chromaWidth = 0, chromaHeight = 0;   // Cb and Cr
    int64_t number = 0;                      // 1, 2, ... in stream order
    double seconds = -1;                     // -1: the input gives no time
};

class IPictureSource {
public:
    virtual ~IPictureSource() = default;
    // The next picture in stream order; false at the end or on failure,
    // Error() says which.
    virtual bool Next(MediaPicture& picture) = 0;
    // Picture `number` (1-based) by random access; false when the source
    // cannot seek (Error() code kUnsupported) or the picture cannot be had.
    virtual bool Get(int64_t number, MediaPicture& picture) = 0;
    virtual int64_t Count() const = 0;  // -1 when unknown
    virtual const MediaError& Error() const = 0;
};

// A seekable IYUV AVI goes to the own reader (no decoding); anything else,
// standard input ("-") included, to the FFmpeg decoder.
std::unique_ptr<IPictureSource> OpenPictureSource(const std::string& name, MediaError& error);
