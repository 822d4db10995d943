#pragma once
// Pictures played out as a stream: encoded (or left raw where the codec is
// rawvideo) and written to a network URL (MPEG-TS over UDP, SRT, RIST, TCP,
// or in RTP), a pipe ("-") or a file, one picture as soon as it is given, so
// that the caller's pacing is the stream's.
#include <memory>
#include <string>

#include "media/picture_source.h"

class IPlayout {
public:
    virtual ~IPlayout() = default;
    // Encodes and sends the picture; its planes must be whole. False on
    // failure, with the reason in error.
    virtual bool Send(const MediaPicture& picture, MediaError& error) = 0;
    // Sends what the encoder still holds and ends the stream.
    virtual bool Finish(MediaError& error) = 0;
    // The muxer used ("mpegts", "rtp_mpegts", "matroska", ...).
    virtual std::string Container() const = 0;
};

// codec: an encoder's name ("libx264") or a codec's ("h264", "mpeg2video",
// "rawvideo"); rate: pictures per second; width, height: of every picture.
std::unique_ptr<IPlayout> OpenPlayout(const std::string& url, const std::string& codec, double rate, int width,
                                      int height, MediaError& error);
