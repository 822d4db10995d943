/*
 * Compares pairs of pictures by sending them through an FFmpeg filter graph with two sources, a
 * psnr and an ssim filter, and one sink. Measure builds the graph for the shapes of the pair,
 * pushes both pictures in as frames and calls Drain, which turns finished frames into results for
 * Take. Tags wait in a queue beside the graph and meet their results by order. A changed shape or
 * a flush ends a graph; the next Measure builds another and carries over the untaken results.
 * Since filters may hold pairs back, the last ones need Flush before Take.
 */
#include "quality/quality_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <climits>
#include <deque>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_util.h"

namespace {

// Freeing the graph also frees the filter contexts created in it.
struct GraphFree {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct InOutFree {
    void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutFree>;

// The planar 8-bit format whose chroma planes have the picture's chroma size.
AVPixelFormat PixelFormatOf(const MediaPicture& picture)
{
    // Without both chroma planes a picture counts as grey. Build accepts that for the test, which
    // is then converted, but not for the reference.
    if (!picture.planes[1] || !picture.planes[2]) return AV_PIX_FMT_GRAY8;
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                       AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV410P}) {
        int shiftX = 0, shiftY = 0;
        av_pix_fmt_get_chroma_sub_sample(format, &shiftX, &shiftY);
        // Negating before and after the shift rounds up, as chroma sizes do: a width of 1919 with
        // shift 1 gives 960, where a plain shift gives 959. The first format that fits both sizes
        // wins.
        if (-((-picture.width) >> shiftX) == picture.chromaWidth && -((-picture.height) >> shiftY) == picture.chromaHeight)
            return format;
    }
    return AV_PIX_FMT_NONE;
}

// A picture as the filters take it: from the decoded samples when there are
// any, so that a conversion goes from them in one step.
struct Shape {
    int width = 0, height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool samples = false;  // taken from the decoded samples, not the 8-bit planes
    bool full = false;     // full range; limited when unknown, as libswscale takes it
    int matrix = AVCOL_SPC_UNSPECIFIED;
    // Measure compares whole shapes to decide whether the running graph still suits a pair, so a
    // field added here also becomes a reason to build a new one.
    bool operator==(const Shape&) const = default;
};

// The reference is measured at 8 bits, from its planes.
Shape ShapeOf(const MediaPicture& picture, bool samples)
{
    // Without a decoded format the 8-bit planes are used, even where samples were asked for.
    samples = samples && picture.decoded.format;
    return {picture.width, picture.height,
            samples ? av_get_pix_fmt(picture.decoded.format) : PixelFormatOf(picture), samples,
            picture.range == MediaRange::kFull, picture.matrix};
}

// The scale filter's name for a matrix; BT.601 when unspecified, as libswscale's default.
const char* MatrixName(int matrix)
{
    switch (matrix) {
    case AVCOL_SPC_BT709: return "bt709";
    case AVCOL_SPC_FCC: return "fcc";
    case AVCOL_SPC_SMPTE240M: return "smpte240m";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return "bt2020";
    default: return "bt601";
    }
}

// Clears found when the key is missing and leaves it alone otherwise, so one flag can cover a row
// of lookups. strtod reads "inf" too, the value for identical planes.
double Meta(const AVFrame* frame, const char* key, bool& found)
{
    const AVDictionaryEntry* entry = av_dict_get(frame->metadata, key, nullptr, 0);
    if (!entry) {
        found = false;
        return 0;
    }
    return std::strtod(entry->value, nullptr);
}

}  // namespace

// All that belongs to one pair of shapes. The three contexts are owned by graph and are not to be
// freed on their own.
struct CQualityMeter::Graph {
    std::unique_ptr<AVFilterGraph, GraphFree> graph;
    AVFilterContext* reference = nullptr;
    AVFilterContext* test = nullptr;
    AVFilterContext* sink = nullptr;
    Shape referenceShape, testShape;
    // A pool for each side, because its buffer size follows from that side's shape. FrameOf makes
    // it when it first has to copy a picture.
    PoolPtr referencePool, testPool;
    // Counts the pairs sent in; both frames of a pair carry the same value, by which the filters
    // match them.
    int64_t pts = 0;
    std::deque<int64_t> tags;  // of the pairs inside the graph, in order
    std::deque<std::pair<Quality, int64_t>> done;
    // Set once the sources were told of the end; they take no more frames after that.
    bool flushed = false;
};

// The log level belongs to libavutil as a whole, so this holds for the entire process and outlasts
// the meter. A level that is already quieter stays.
CQualityMeter::CQualityMeter()
{
    // The filters print their averages when they close; the caller has its own.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
}

// Defined here, where Graph is a complete type, as the unique_ptr needs it to delete one.
CQualityMeter::~CQualityMeter() = default;

bool CQualityMeter::Build(const MediaPicture& reference, const MediaPicture& test)
{
    // Built in a local and moved to m_graph at the very end, so a failure on the way leaves no
    // half-made graph behind.
    auto g = std::make_unique<Graph>();
    g->referenceShape = ShapeOf(reference, false);
    g->testShape = ShapeOf(test, true);
    // The reference must have chroma, since Drain expects results for U and V.
    if (g->referenceShape.format == AV_PIX_FMT_NONE || g->referenceShape.format == AV_PIX_FMT_GRAY8 ||
        g->testShape.format == AV_PIX_FMT_NONE) {
        m_strError = "the pictures' colour planes have a layout that cannot be measured";
        return false;
    }
    g->graph.reset(avfilter_graph_alloc());
    if (!g->graph) {
        m_strError = "out of memory";
        return false;
    }
    const auto source = [&](const char* name, const Shape& shape, AVFilterContext*& context) {
        // The time base is nominal: pts merely counts pairs, and both sources share the base, so
        // equal counts mean equal times.
        const std::string args = "video_size=" + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                                 ":pix_fmt=" + std::to_string(shape.format) + ":time_base=1/25:pixel_aspect=1/1";
        const int rc = avfilter_graph_create_filter(&context, avfilter_get_by_name("buffer"), name, args.c_str(),
                                                    nullptr, g->graph.get());
        if (rc < 0) m_strError = "cannot set up the measuring filters: " + ErrorText(rc);
        return rc >= 0;
    };
    if (!source("reference", g->referenceShape, g->reference) || !source("test", g->testShape, g->test)) return false;
    int rc = avfilter_graph_create_filter(&g->sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                          g->graph.get());
    if (rc < 0) {
        m_strError = "cannot set up the measuring filters: " + ErrorText(rc);
        return false;
    }

    // The test is the main input: its frames come out with both filters' results attached.
    // Another size, format or range is converted to the reference's in one
    // libswscale step, as ffmpeg's scale filter does it; the matrix matters
    // only from RGB, YUV to YUV keeps it.
    const Shape& r = g->referenceShape;
    const Shape& t = g->testShape;
    // A labelled output can feed one input only, and both measuring filters need the reference,
    // hence the split.
    std::string chain = "[ref]split[r1][r2];[test]";
    if (t.width != r.width || t.height != r.height || t.format != r.format || t.full != r.full) {
        const bool rgb = (av_pix_fmt_desc_get(t.format)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        // A yuv422p10le test against a limited 1920x1080 yuv420p reference gives
        // "scale=1920:1080:flags=bicubic:out_range=tv,format=yuv420p,". The format filter pins the
        // result to the reference's format instead of leaving it to negotiation.
        chain += "scale=" + std::to_string(r.width) + ":" + std::to_string(r.height) +
                 ":flags=bicubic:out_range=" + (r.full ? "pc" : "tv") +
                 (rgb ? std::string(":out_color_matrix=") + MatrixName(r.matrix) : std::string()) +
                 ",format=" + av_get_pix_fmt_name(r.format) + ",";
        m_bScaled = true;
        // Describes the conversion for Converted(). A difference in size alone sets m_bScaled but
        // leaves this empty.
        std::string what;
        if (t.format != r.format) {
            what = std::string(av_get_pix_fmt_name(t.format)) + " to " + av_get_pix_fmt_name(r.format);
            if (rgb) what += std::string(" (") + MatrixName(r.matrix) + ")";
        }
        if (t.full != r.full)
            what += std::string(what.empty() ? "" : ", ") +
                    (t.full ? "full range to limited" : "limited range to full");
        // The search keeps a conversion already named from being listed again when a later graph
        // needs it too.
        if (!what.empty() && m_strConverted.find(what) == std::string::npos)
            m_strConverted += (m_strConverted.empty() ? "" : "; ") + what;
    }
    // null gives the test chain an end labelled t whether or not a scale went before it. psnr
    // passes on its first input with its figures attached, and ssim adds its own to the same
    // frame, so one output carries both.
    chain += "null[t];[t][r1]psnr[tp];[tp][r2]ssim[out]";

    // Named as seen from the graph outside the parsed chain: its open outputs are the two sources,
    // which feed [ref] and [test], and its open input is the sink, which takes [out].
    InOutPtr outputs(avfilter_inout_alloc()), testOutput(avfilter_inout_alloc()), inputs(avfilter_inout_alloc());
    if (!outputs || !testOutput || !inputs) {
        m_strError = "out of memory";
        return false;
    }
    outputs->name = av_strdup("ref");
    outputs->filter_ctx = g->reference;
    testOutput->name = av_strdup("test");
    testOutput->filter_ctx = g->test;
    // From here the list headed by outputs owns testOutput, and freeing the head frees both.
    outputs->next = testOutput.release();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = g->sink;
    // The parser takes the lists over and changes the pointers, so the smart pointers must let go
    // first.
    AVFilterInOut* openInputs = inputs.release();
    AVFilterInOut* openOutputs = outputs.release();
    rc = avfilter_graph_parse_ptr(g->graph.get(), chain.c_str(), &openInputs, &openOutputs, nullptr);
    // Whatever the parser left in the lists is owned again before rc is looked at, so it is freed
    // on failure as well.
    InOutPtr leftInputs(openInputs), leftOutputs(openOutputs);
    // Checks the links and settles the formats; frames can be sent only after this.
    if (rc >= 0) rc = avfilter_graph_config(g->graph.get(), nullptr);
    if (rc < 0) {
        m_strError = "cannot set up the measuring filters: " + ErrorText(rc);
        return false;
    }
    m_graph = std::move(g);
    return true;
}

namespace {

// Drops the share of a picture's owner that a wrapped plane held.
void ReleaseOwner(void* opaque, uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); }

// The planes of an owned picture as the frame's, without a copy: each plane's
// buffer holds a share of the owner for as long as the filters keep it.
// False when a plane cannot be wrapped (the frame is then to be filled anew).
bool Wrap(AVFrame& frame, const MediaPicture& picture, int planes)
{
    for (int p = 0; p < planes; ++p) {
        const size_t height = static_cast<size_t>(p ? picture.chromaHeight : picture.height);
        const size_t size = picture.stride[p] * height;
        // A frame's linesize is an int, so a larger stride cannot be expressed. Planes wrapped
        // before a false return stay in the frame, and the caller has to drop them.
        if (picture.stride[p] > INT_MAX || size > INT_MAX) return false;
        // Each plane gets its own heap copy of the shared_ptr, because the filters may release the
        // planes' buffers at different times. The pixels live until the last share is gone.
        auto* share = new std::shared_ptr<const void>(picture.owner);
        // The read-only flag makes a filter that wants to write copy the data first; the picture
        // itself is const and may be in use elsewhere.
        AVBufferRef* buffer = av_buffer_create(const_cast<uint8_t*>(picture.planes[p]), size, ReleaseOwner, share,
                                               AV_BUFFER_FLAG_READONLY);
        if (!buffer) {
            // A failed av_buffer_create does not call ReleaseOwner, so the share is still ours to
            // delete.
            delete share;
            return false;
        }
        frame.buf[p] = buffer;
        frame.data[p] = buffer->data;
        frame.linesize[p] = static_cast<int>(picture.stride[p]);
    }
    return true;
}

// Makes the frame for one side of a pair, wrapping the planes where it can and otherwise copying
// into a pooled buffer. Returns null on failure; the picture must match shape, which sized the
// pool.
FramePtr FrameOf(const MediaPicture& picture, const Shape& shape, int64_t pts, PoolPtr& pool)
{
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    const AVPixelFormat format = shape.format;
    frame->format = format;
    frame->width = picture.width;
    frame->height = picture.height;
    frame->pts = pts;
    // Shape counts an unknown range as limited, but the frame says unspecified unless the picture
    // states it.
    frame->color_range = shape.full ? AVCOL_RANGE_JPEG
                         : picture.range == MediaRange::kLimited ? AVCOL_RANGE_MPEG
                                                                 : AVCOL_RANGE_UNSPECIFIED;
    frame->colorspace = static_cast<AVColorSpace>(shape.matrix);
    // Counts the 8-bit planes. Decoded samples may have another layout and take the av_image_copy
    // path, which does not use this.
    const int planes = format == AV_PIX_FMT_GRAY8 ? 1 : 3;
    // The owner covers the 8-bit planes only; the decoded samples are copied.
    if (!shape.samples && picture.owner) {
        if (Wrap(*frame, picture, planes)) return frame;
        for (int p = 0; p < planes; ++p) {
            // Undoes a partly done Wrap. The copy below puts all planes into buf[0], so wrapped
            // buffers left here would be lost or linger beside it; unref accepts those that are
            // still null.
            av_buffer_unref(&frame->buf[p]);
            frame->data[p] = nullptr;
            frame->linesize[p] = 0;
        }
    }
    // Aligned lines, and room past the last for the filters' wide loads.
    constexpr int kAlign = 64, kPadding = 256;
    // For 1920x1080 yuv420p the lines are already multiples of 64, so this gives 1920 * 1080 + 2 *
    // 960 * 540 = 3110400 bytes, and the pool's buffers have 3110656.
    const int size = av_image_get_buffer_size(format, picture.width, picture.height, kAlign);
    if (size < 0) return nullptr;
    // A buffer returns to the pool when the filters drop the frame, which spares an allocation for
    // each picture.
    if (!pool) pool.reset(av_buffer_pool_init(static_cast<size_t>(size) + kPadding, av_buffer_alloc));
    if (!pool || !(frame->buf[0] = av_buffer_pool_get(pool.get()))) return nullptr;
    // Must use the same alignment as the size above, or the planes would not fit the buffer as
    // computed.
    if (av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, format, picture.width, picture.height,
                             kAlign) < 0)
        return nullptr;
    if (shape.samples) {
        // Arrays of the types av_image_copy takes, with four entries however many planes the
        // format has.
        const uint8_t* planes[4];
        int strides[4];
        std::copy_n(picture.decoded.planes, 4, planes);
        std::copy_n(picture.decoded.stride, 4, strides);
        av_image_copy(frame->data, frame->linesize, planes, strides, format, picture.width, picture.height);
        return frame;
    }
    for (int p = 0; p < planes; ++p) {
        // One byte per sample in these formats, so the width in samples is also the number of
        // bytes to copy in each line.
        const int width = p ? picture.chromaWidth : picture.width, height = p ? picture.chromaHeight : picture.height;
        av_image_copy_plane(frame->data[p], frame->linesize[p], picture.planes[p], static_cast<int>(picture.stride[p]),
                            width, height);
    }
    return frame;
}

}  // namespace

bool CQualityMeter::Measure(const MediaPicture& reference, const MediaPicture& test, int64_t tag)
{
    // An error is final: once m_strError is set, no further pair goes in.
    if (!m_strError.empty()) return false;
    // A flushed graph is replaced even when the shapes match, because its sources have seen their
    // end.
    if (m_graph && (m_graph->flushed || !(m_graph->referenceShape == ShapeOf(reference, false) &&
                                          m_graph->testShape == ShapeOf(test, true)))) {
        // Another size midway: let the pairs held so far out, then start a graph for the new one.
        if (!Flush()) return false;
        // Flush has emptied the old graph's tags, so the finished results are all that must move.
        // They go in ahead of the new graph's, which keeps Take in the order of Measure.
        std::deque<std::pair<Quality, int64_t>> done = std::move(m_graph->done);
        m_graph.reset();
        if (!Build(reference, test)) return false;
        m_graph->done = std::move(done);
    }
    if (!m_graph && !Build(reference, test)) return false;
    Graph& g = *m_graph;
    // Both frames get the same g.pts, which is raised only once both exist.
    FramePtr referenceFrame = FrameOf(reference, g.referenceShape, g.pts, g.referencePool);
    FramePtr testFrame = FrameOf(test, g.testShape, g.pts, g.testPool);
    if (!referenceFrame || !testFrame) {
        m_strError = "out of memory";
        return false;
    }
    ++g.pts;
    // Queued before the frames go in, since the Drain that follows may already need it.
    g.tags.push_back(tag);
    // With flags 0 the source takes over the frame's buffers and leaves an empty frame for
    // FramePtr to free.
    int rc = av_buffersrc_add_frame_flags(g.reference, referenceFrame.get(), 0);
    if (rc >= 0) rc = av_buffersrc_add_frame_flags(g.test, testFrame.get(), 0);
    if (rc < 0) {
        m_strError = "cannot measure a picture: " + ErrorText(rc);
        return false;
    }
    return Drain();
}

// Moves every result that is ready from the sink to done. It may find none, which is no error: the
// filters can still be holding the pair. Needs an existing m_graph.
bool CQualityMeter::Drain()
{
    Graph& g = *m_graph;
    FramePtr frame(av_frame_alloc());
    if (!frame) {
        m_strError = "out of memory";
        return false;
    }
    for (;;) {
        const int rc = av_buffersink_get_frame(g.sink, frame.get());
        // EAGAIN means that the filters want more input, EOF that a flushed graph has run dry.
        // Both are normal ends of the loop.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            m_strError = "cannot measure a picture: " + ErrorText(rc);
            return false;
        }
        Quality q;
        bool found = true;
        q.psnr[0] = Meta(frame.get(), "lavfi.psnr.psnr.y", found);
        q.psnr[1] = Meta(frame.get(), "lavfi.psnr.psnr.u", found);
        q.psnr[2] = Meta(frame.get(), "lavfi.psnr.psnr.v", found);
        q.psnr[3] = Meta(frame.get(), "lavfi.psnr.psnr_avg", found);
        q.mseAvg = Meta(frame.get(), "lavfi.psnr.mse_avg", found);
        q.ssim[0] = Meta(frame.get(), "lavfi.ssim.Y", found);
        q.ssim[1] = Meta(frame.get(), "lavfi.ssim.U", found);
        q.ssim[2] = Meta(frame.get(), "lavfi.ssim.V", found);
        q.ssim[3] = Meta(frame.get(), "lavfi.ssim.All", found);
        // Has to follow the lookups, as the metadata goes with the frame; it also readies the
        // frame for the next pass.
        av_frame_unref(frame.get());
        if (!found || g.tags.empty()) {
            m_strError = "the measuring filters gave no result for a picture";
            return false;
        }
        // The filters give pairs out in the order they went in, so the oldest waiting tag belongs
        // to this result.
        g.done.emplace_back(q, g.tags.front());
        g.tags.pop_front();
    }
}

bool CQualityMeter::Flush()
{
    if (!m_strError.empty()) return false;
    // With nothing measured, or nothing since the last flush, there is nothing to let out, and
    // this counts as success.
    if (!m_graph || m_graph->flushed) return true;
    m_graph->flushed = true;
    // A null frame tells a source that its stream has ended. Both sources need it before the
    // filters let go of what they hold.
    int rc = av_buffersrc_add_frame_flags(m_graph->reference, nullptr, 0);
    if (rc >= 0) rc = av_buffersrc_add_frame_flags(m_graph->test, nullptr, 0);
    if (rc < 0) {
        m_strError = "cannot measure a picture: " + ErrorText(rc);
        return false;
    }
    if (!Drain()) return false;
    // After the end of both streams each pair must have come out; a tag still waiting means that
    // one did not.
    if (!m_graph->tags.empty()) {
        m_strError = "the measuring filters gave no result for a picture";
        return false;
    }
    return true;
}

// Does not look at m_strError, so results finished before a failing Drain can still be fetched. On
// false, quality and tag keep their values.
bool CQualityMeter::Take(Quality& quality, int64_t& tag)
{
    if (!m_graph || m_graph->done.empty()) return false;
    quality = m_graph->done.front().first;
    tag = m_graph->done.front().second;
    m_graph->done.pop_front();
    return true;
}
