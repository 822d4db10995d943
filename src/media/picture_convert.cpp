/*
 * Brings a decoded frame to 8-bit YUV planes by one of three routes: pointing at the frame's own
 * memory, shifting deeper samples down into m_planes, or a libswscale conversion into m_planes.
 * Present picks the route from the pixel format's descriptor and leaves its choice in m_pDirect
 * and m_nShift, which MoreLuma consults later. m_lumaDone records the luma lines shifted so far,
 * so that partial requests for one frame add up without repeated work. MoreLuma therefore has to
 * get the same frame as the Present before it.
 */
#include "media/picture_convert.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "media/ffmpeg_input.h"

namespace {

// The levels of a frame's YUV samples; the yuvj formats are full by name.
MediaRange RangeOf(const AVFrame& f, const AVPixFmtDescriptor& desc)
{
    // The name counts as well as the tag: a yuvj420p frame tagged limited is still full.
    if (f.color_range == AVCOL_RANGE_JPEG || std::strncmp(desc.name, "yuvj", 4) == 0) return MediaRange::kFull;
    return f.color_range == AVCOL_RANGE_MPEG ? MediaRange::kLimited : MediaRange::kUnknown;
}

}  // namespace

bool CPictureConverter::Present(const AVFrame& f, bool whole, int first, int last, MediaPicture& picture,
                                const std::string& name, MediaError& error)
{
    const auto fail = [&](MediaError::Code code, const std::string& text) {
        error = {code, text};
        return false;
    };
    if (f.width < 1 || f.height < 1 || f.width > kMaxSide || f.height > kMaxSide)
        return fail(MediaError::Code::kTooLarge, TooLargeText(name, f.width, f.height));
    const auto* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
    if (!desc) return fail(MediaError::Code::kUnsupported, name + ": the decoder gives no known pixel format.");
    picture.width = f.width;
    picture.height = f.height;
    // RGB becomes limited BT.601 below, what libswscale makes of it by default.
    const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
    picture.range = rgb ? MediaRange::kLimited : RangeOf(f, *desc);
    picture.matrix = rgb ? AVCOL_SPC_UNSPECIFIED : f.colorspace;
    // What the 8-bit planes are made from, unless they are the frame's own.
    picture.decoded.format = desc->name;
    // Only pointers are taken: the samples stay in the frame's buffers.
    for (int c = 0; c < 4; ++c) {
        picture.decoded.planes[c] = f.data[c];
        picture.decoded.stride[c] = f.linesize[c];
    }
    // Planar YUV, 8 bits or more in native little-endian words, is used directly.
    const bool planarYuv = (desc->flags & (AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL |
                                           AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT |
                                           AV_PIX_FMT_FLAG_BITSTREAM)) == AV_PIX_FMT_FLAG_PLANAR &&
                           desc->nb_components >= 3;
    // The flags leave the word layout open, so the first three components must each sit in their
    // own plane, in order, at bit 0, with nothing between samples. yuv420p10le passes (depth 10,
    // step 2, shift 0); p010le fails on its shift of 6 and goes to libswscale. A fourth component
    // is not looked at, so yuva420p passes and its alpha stays out of the 8-bit planes.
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
        // Rounded up, so that an odd width keeps its last chroma column: 1921 wide at 4:2:0 gives
        // 961.
        picture.chromaWidth = AV_CEIL_RSHIFT(f.width, desc->log2_chroma_w);
        picture.chromaHeight = AV_CEIL_RSHIFT(f.height, desc->log2_chroma_h);
        // A negative line size could not be handed on: the strides in MediaPicture are unsigned.
        for (int c = 0; c < 3; ++c)
            if (f.linesize[c] <= 0)
                return fail(MediaError::Code::kUnsupported,
                            name + ": pictures stored bottom-up are not supported.");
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
        // The buffer may still hold lines of an earlier picture; a line is this frame's once its
        // mark is 1.
        m_lumaDone.assign(static_cast<size_t>(f.height), 0);
        picture.planes[0] = m_planes[0].data();
        picture.stride[0] = m_nStride[0];
        if (whole) {
            ShiftLuma(f, 0, f.height - 1);
            for (int c = 1; c < 3; ++c) {
                ShiftPlane(f, c, picture.chromaWidth, picture.chromaHeight);
                picture.planes[c] = m_planes[c].data();
                picture.stride[c] = m_nStride[c];
            }
        } else {
            ShiftLuma(f, first, last);
        }
        return true;
    }

    // Anything else through libswscale to 8-bit 4:2:0, at the same size.
    m_pDirect = nullptr;
    // sws_getCachedContext gives the old context back when the parameters match and frees it
    // otherwise, so ownership is released to it first and whatever returns is taken again.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), f.width, f.height, static_cast<AVPixelFormat>(f.format),
                                        f.width, f.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND,
                                        nullptr, nullptr, nullptr));
    if (!m_scaler)
        return fail(MediaError::Code::kUnsupported,
                    name + ": pixel format " + desc->name + " cannot be converted to YUV.");
    picture.chromaWidth = (f.width + 1) / 2;
    picture.chromaHeight = (f.height + 1) / 2;
    // Strides go up to the next multiple of 32: 1920 stays 1920, 1082 becomes 1088.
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
        return fail(MediaError::Code::kDecode, name + ": a picture cannot be converted to YUV.");
    return true;
}

void CPictureConverter::ShiftLuma(const AVFrame& f, int first, int last)
{
    // Lines outside the picture are cut off, so a caller may ask for a margin around what it
    // needs.
    first = std::max(first, 0);
    last = std::min(last, f.height - 1);
    for (int y = first; y <= last; ++y) {
        if (m_lumaDone[static_cast<size_t>(y)]) continue;
        const auto* src = reinterpret_cast<const uint16_t*>(f.data[0] + static_cast<ptrdiff_t>(y) * f.linesize[0]);
        uint8_t* dst = m_planes[0].data() + static_cast<size_t>(y) * m_nStride[0];
        // The cap matters when a word has bits above its depth: at 10 bits 1023 >> 2 is 255, but
        // 1024 >> 2 is 256 and would wrap to 0.
        for (int x = 0; x < f.width; ++x) dst[x] = static_cast<uint8_t>(std::min<unsigned>(src[x] >> m_nShift, 255));
        m_lumaDone[static_cast<size_t>(y)] = 1;
    }
}

void CPictureConverter::ShiftPlane(const AVFrame& f, int plane, int width, int height)
{
    m_planes[plane].resize(m_nStride[plane] * height);
    for (int y = 0; y < height; ++y) {
        // Line sizes count bytes, so the line is found before the cast to 16-bit words.
        const auto* src =
            reinterpret_cast<const uint16_t*>(f.data[plane] + static_cast<ptrdiff_t>(y) * f.linesize[plane]);
        uint8_t* dst = m_planes[plane].data() + static_cast<size_t>(y) * m_nStride[plane];
        for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(std::min<unsigned>(src[x] >> m_nShift, 255));
    }
}

// m_nShift alone would not do: after a libswscale picture it still has the value of an earlier
// frame, and the null m_pDirect is what stops the shift.
void CPictureConverter::MoreLuma(const AVFrame& frame, int first, int last)
{
    // Only shifted frames are ever handed on in part.
    if (m_pDirect && m_nShift > 0) ShiftLuma(frame, first, last);
}
