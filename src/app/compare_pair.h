#pragma once
// Compare with Reference (Ctrl+R): the picture on screen beside the picture
// of the reference that carries the same strip number, and the pair's PSNR
// and SSIM as `compare` measures them. The views follow through Changed().
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "check/reference.h"
#include "image/dib.h"
#include "quality/quality_meter.h"
#include "timecode/strip_reader.h"

class CComparePair : public QObject {
    Q_OBJECT
public:
    enum class State { kNone, kPaired, kNoStrip, kNotInReference, kFailed };

    // Reads the reference's strips; false with the reason in error.
    bool Open(const std::string& referenceName, std::string& error);
    const std::string& ReferenceName() const { return m_strReference; }

    // Pairs the test picture on screen (picture number, its planes and the
    // reading of its strip) unless it is the one paired last; Changed() then.
    // chromaWidth, chromaHeight: the size of the chroma its planes spread.
    // shown: the same picture as its source gave it, taken as it is when it
    // has an owner (no conversion, no copy); null: none.
    void Follow(int picture, const CDib& test, int chromaWidth, int chromaHeight,
                const CStripReader::Reading& reading, const MediaPicture* shown = nullptr);
    // The pair of a test picture from a source, by its strip number as
    // CUnwrapper counts it (the check's loop): false when the number is not
    // in the reference, or with the reason in error when a picture cannot be
    // read or measured.
    bool Measure(int64_t number, const MediaPicture& test, Quality& quality, std::string& error);

    // Reads the reference picture of the number after the pair's, while the
    // pair is looked at: a decoded reference keeps it for the next step.
    void DecodeAhead();

    State GetState() const { return m_state; }
    int TestPicture() const { return m_nTestPicture; }
    int64_t Number() const { return m_nNumber; }  // the strip number of the pair (unwrapped)
    int64_t ReferencePicture() const { return m_nReferencePicture; }
    const Quality& GetQuality() const { return m_quality; }
    // The reference picture of the pair as 8-bit planes, held until the next
    // pair; null planes unless paired.
    const MediaPicture& Reference() const { return m_referencePicture; }
    // The test picture as 8-bit planes, held until the next pair; null planes
    // when it has no YCbCr planes.
    const MediaPicture& Test() const { return m_testPicture; }
    // "Reference 17 · psnr_avg 38.21 dB · ssim_all 0.981234", or what keeps
    // the picture from a pair.
    QString StatusText() const;

signals:
    void Changed();

private:
    // One pair measured at once: the filters' result is taken before the next.
    bool MeasureNow(const MediaPicture& reference, const MediaPicture& test, Quality& quality, std::string& error);

    std::string m_strReference;
    CReference m_reference;
    // Made afresh after a failure: one pair that cannot be measured does not stop the next.
    std::unique_ptr<CQualityMeter> m_meter = std::make_unique<CQualityMeter>();
    State m_state = State::kNone;
    int m_nTestPicture = 0;
    int64_t m_nNumber = 0, m_nReferencePicture = 0;
    int m_nStrip = 0;  // as read
    int64_t m_nLastNumber = 0;  // the wrap is undone from the last number read
    Quality m_quality;
    std::string m_strError;
    MediaPicture m_referencePicture, m_testPicture;
    // The planes of pictures without an owner, kept for the views.
    std::vector<uint8_t> m_referencePlanes[3], m_testPlanes[3];
    std::vector<int> m_columns;  // the pixel column of each chroma column
    int m_nTestWidth = 0, m_nTestHeight = 0;
};
