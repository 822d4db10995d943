#pragma once
// What every user of FFmpeg's libraries here needs: frames owned by RAII and
// error codes as text. Only for code that links FFmpeg itself.
extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

inline std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
