#pragma once
// CQualityMeter: PSNR and SSIM of test pictures against their reference
// pictures, computed by FFmpeg's own psnr and ssim filters, so that the
// numbers are the ones ffmpeg gives for the same pair. A test picture of
// another size, sampling, depth or range is first converted to the
// reference's in one step from its decoded samples (libswscale, bicubic, as
// ffmpeg's scale filter). No FFmpeg header here.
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
    // Planes of a picture with an owner go in as they are (the filters hold a
    // share of it); any other picture is copied.
    // False on failure (m_strError tells why); nothing is measured after that.
    bool Measure(const MediaPicture& reference, const MediaPicture& test, int64_t tag);
    // The next result, if one is ready.
    bool Take(Quality& quality, int64_t& tag);
    // Lets the held pairs out; Take gives them afterwards.
    bool Flush();
    // The test pictures went through libswscale at least once.
    bool Scaled() const { return m_bScaled; }
    // What was converted besides the size ("yuv422p10le to yuv420p", "full
    // range to limited"; "; " between kinds met); empty when nothing.
    const std::string& Converted() const { return m_strConverted; }

    std::string m_strError;

private:
    struct Graph;
    bool Build(const MediaPicture& reference, const MediaPicture& test);
    bool Drain();
    std::unique_ptr<Graph> m_graph;
    bool m_bScaled = false;
    std::string m_strConverted;
};
