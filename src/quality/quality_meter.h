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

// What a loop needs of a meter: the check takes it through this, so that it
// links without FFmpeg's filters.
class IQualityMeter {
public:
    virtual ~IQualityMeter() = default;
    // Measures one pair. The filters may hold a pair back: the results come
    // out of Take in the order of Measure, tagged with the tag given here.
    // False on failure (Error() tells why); nothing is measured after that.
    virtual bool Measure(const MediaPicture& reference, const MediaPicture& test, int64_t tag) = 0;
    // The next result, if one is ready.
    virtual bool Take(Quality& quality, int64_t& tag) = 0;
    // Lets the held pairs out; Take gives them afterwards.
    virtual bool Flush() = 0;
    // What was converted besides the size ("yuv422p10le to yuv420p", "full
    // range to limited"; "; " between kinds met); empty when nothing.
    virtual const std::string& Converted() const = 0;
    virtual const std::string& Error() const = 0;
};

class CQualityMeter : public IQualityMeter {
public:
    CQualityMeter();
    ~CQualityMeter() override;
    CQualityMeter(const CQualityMeter&) = delete;
    CQualityMeter& operator=(const CQualityMeter&) = delete;

    // Planes of a picture with an owner go in as they are (the filters hold a
    // share of it); any other picture is copied.
    bool Measure(const MediaPicture& reference, const MediaPicture& test, int64_t tag) override;
    bool Take(Quality& quality, int64_t& tag) override;
    bool Flush() override;
    // The test pictures went through libswscale at least once.
    bool Scaled() const { return m_bScaled; }
    const std::string& Converted() const override { return m_strConverted; }
    const std::string& Error() const override { return m_strError; }

    std::string m_strError;

private:
    struct Graph;
    bool Build(const MediaPicture& reference, const MediaPicture& test);
    bool Drain();
    std::unique_ptr<Graph> m_graph;
    bool m_bScaled = false;
    std::string m_strConverted;
};
