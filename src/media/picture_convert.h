#pragma once
// A decoded frame as 8-bit planes: its own planes when they are 8-bit planar
// YUV, shifted down from more bits, or anything else through libswscale to
// 4:2:0 at the same size. Private to media/.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/ffmpeg_util.h"
#include "media/picture_source.h"

struct AVPixFmtDescriptor;

class CPictureConverter {
public:
    // Hands frame on in picture (its size, colour, planes and the samples
    // they come from); whole: all planes, else only luma lines first ... last
    // need be valid. False with the reason in error (name: for the messages).
    // The planes last until the next Present.
    bool Present(const AVFrame& frame, bool whole, int first, int last, MediaPicture& picture,
                 const std::string& name, MediaError& error);
    // Makes luma lines first ... last of frame, the one presented last, valid too.
    void MoreLuma(const AVFrame& frame, int first, int last);

private:
    // Shifts luma lines first ... last of a high bit depth frame to 8 bits.
    void ShiftLuma(const AVFrame& frame, int first, int last);
    void ShiftPlane(const AVFrame& frame, int plane, int width, int height);

    ScalerPtr m_scaler;
    // The frame's format, when its planes are used as they are or shifted.
    const AVPixFmtDescriptor* m_pDirect = nullptr;
    int m_nShift = 0;                    // bits to drop: depth - 8
    std::vector<uint8_t> m_planes[3];    // shifted or converted planes
    size_t m_nStride[3] = {};
    std::vector<uint8_t> m_lumaDone;     // per luma line: shifted already
};
