#pragma once
// CQualityMeter: PSNR and SSIM of test pictures against their reference
// pictures, computed by FFmpeg's own psnr and ssim filters, so that the
// numbers are the ones ffmpeg gives for the same pair. A test picture of
// another size or sampling is first scaled to the reference's (libswscale,
// bicubic). No FFmpeg header here.
#include <cstdint>
#include <memory>
#include <string>

#include "media/picture_source.h"

struct Quality {
    // Y, U, V and the average over the three planes weighted by their sizes.
    // PSNR is +infinity for identical planes.
    double psnr[4] = {};
    double mseAvg = 0;  // the weighted mean squared error behind psnr[3]
    // Y, U, V and "All" (the planes weighted by their sizes).
    double ssim[4] = {};
};

class CQualityMeter {
public:
    CQualityMeter();
    ~CQualityMeter();
    CQualityMeter(const CQualityMeter&) = delete;
    CQualityMeter& operator=(const CQualityMeter&) = delete;

    // Measures one pair. The filters may hold a pair back: the results come
    // out of Take in the order of Measure, tagged with the tag given here.
    // False on failure (m_strError tells why); nothing is measured after that.
    bool Measure(const MediaPicture& reference, const MediaPicture& test, int64_t tag);
    // The next result, if one is ready.
    bool Take(Quality& quality, int64_t& tag);
    // Lets the held pairs out; Take gives them afterwards.
    bool Flush();
    // The test pictures were scaled to the reference size at least once.
    bool Scaled() const { return m_bScaled; }

    std::string m_strError;

private:
    struct Graph;
    bool Build(const MediaPicture& reference, const MediaPicture& test);
    bool Drain();
    std::unique_ptr<Graph> m_graph;
    bool m_bScaled = false;
};
