/*
 * Finds the reference picture that belongs to a test picture by its strip number and measures the
 * quality of the pair. Follow serves the picture on screen: it builds 8-bit planes if it must,
 * unwraps the number, fetches the reference and leaves the outcome in the state that StatusText
 * puts into words. Measure does the fetching and measuring for a caller that unwraps numbers
 * itself. Both go through MeasureNow and share one meter and one reference, so Open has to succeed
 * first.
 */
#include "app/compare_pair.h"

#include <algorithm>
#include <cmath>

#include "platform/messages.h"
#include "timecode/strip_sequence.h"

bool CComparePair::Open(const std::string& referenceName, std::string& error)
{
    if (!m_reference.Open(referenceName, error)) return false;
    m_strReference = referenceName;
    // The first strip read is unwrapped from the start of the reference.
    m_nLastNumber = m_reference.First();
    return true;
}

bool CComparePair::MeasureNow(const MediaPicture& reference, const MediaPicture& test, Quality& quality,
                              std::string& error)
{
    int64_t tag = 0;
    // The filters may hold the pair back until they are flushed; the next
    // pair then starts a graph of its own.
    bool measured = m_meter->Measure(reference, test, 0);
    if (measured && !m_meter->Take(quality, tag)) measured = m_meter->Flush() && m_meter->Take(quality, tag);
    if (!measured) {
        // The text is copied before the meter that holds it is replaced. A fresh meter keeps one
        // failed pair from spoiling the next.
        error = !m_meter->m_strError.empty() ? m_meter->m_strError : "the measuring filters gave no result";
        m_meter = std::make_unique<CQualityMeter>();
    }
    return measured;
}

// A number the reference lacks returns false and leaves error untouched, so a caller can tell a
// missing pair from a failure, which fills it.
bool CComparePair::Measure(int64_t number, const MediaPicture& test, Quality& quality, std::string& error)
{
    MediaPicture reference;
    return m_reference.Has(number) && m_reference.Get(number, reference, error) &&
           MeasureNow(reference, test, quality, error);
}

void CComparePair::Follow(int picture, const CDib& test, int chromaWidth, int chromaHeight,
                          const CStripReader::Reading& reading, const MediaPicture* shown)
{
    const int w = test.m_nWidth, h = test.m_nHeight;
    // A repeated call for the same picture at the same size keeps the result, failed ones
    // included, and emits nothing.
    if (picture == m_nTestPicture && m_state != State::kNone && w == m_nTestWidth && h == m_nTestHeight) return;
    m_nTestPicture = picture;
    m_nTestWidth = w;
    m_nTestHeight = h;
    m_nNumber = m_nReferencePicture = 0;
    m_nStrip = 0;
    m_referencePicture = {};
    m_testPicture = {};
    m_strError.clear();
    // Failure is the starting assumption: each way out below either sets another state or leaves
    // this one with its reason in m_strError.
    m_state = State::kFailed;
    if (!test.HasYCbCrPlanes() || w < 1 || h < 1 || chromaWidth < 1 || chromaHeight < 1) {
        m_strError = "the picture has no YCbCr planes";
        emit Changed();
        return;
    }
    // The test picture as its source gave it: shared when it can be, else
    // 8-bit planes with the chroma back at its own size from the samples
    // spread over the pixels they cover.
    MediaPicture tested;
    // Sharing needs an owner that keeps the planes alive, and sizes that match the loaded picture;
    // otherwise the planes are rebuilt from it.
    if (shown && shown->owner && shown->planes[0] && shown->planes[1] && shown->planes[2] && shown->width == w &&
        shown->height == h && shown->chromaWidth == chromaWidth && shown->chromaHeight == chromaHeight) {
        tested = *shown;
    } else {
        const size_t n = static_cast<size_t>(w) * h;
        m_testPlanes[0].resize(n);
        for (size_t i = 0; i < n; ++i) m_testPlanes[0][i] = static_cast<uint8_t>(test.m_pY[i] >> 8);
        // The first pixel of pixels that a chroma sample covers.
        const auto firstPixel = [](int sample, int pixels, int samples) {
            // Rounds up to the first pixel at or after the sample's start: 4 samples over 7 pixels
            // give pixels 0, 2, 4 and 6. The minimum keeps the index inside the picture.
            return std::min(pixels - 1,
                            static_cast<int>((static_cast<int64_t>(sample) * pixels + samples - 1) / samples));
        };
        // The columns are the same for every row and both chroma planes, so they are worked out
        // once.
        m_columns.resize(static_cast<size_t>(chromaWidth));
        for (int cx = 0; cx < chromaWidth; ++cx) m_columns[static_cast<size_t>(cx)] = firstPixel(cx, w, chromaWidth);
        const WORD* planes[2] = {test.m_pCb, test.m_pCr};
        for (int p = 0; p < 2; ++p) {
            std::vector<uint8_t>& chroma = m_testPlanes[p + 1];
            chroma.resize(static_cast<size_t>(chromaWidth) * chromaHeight);
            for (int cy = 0; cy < chromaHeight; ++cy) {
                const WORD* row = planes[p] + static_cast<size_t>(firstPixel(cy, h, chromaHeight)) * w;
                uint8_t* out = chroma.data() + static_cast<size_t>(cy) * chromaWidth;
                for (int cx = 0; cx < chromaWidth; ++cx) out[cx] = static_cast<uint8_t>(row[m_columns[cx]] >> 8);
            }
        }
        for (int p = 0; p < 3; ++p) {
            tested.planes[p] = m_testPlanes[p].data();
            tested.stride[p] = static_cast<size_t>(p ? chromaWidth : w);
        }
        tested.width = w;
        tested.height = h;
        tested.chromaWidth = chromaWidth;
        tested.chromaHeight = chromaHeight;
    }
    tested.number = picture;
    // The member is a copy: tested still has its decoded samples for the measurement further down.
    m_testPicture = tested;
    // Deeper samples last only until the source's next picture.
    m_testPicture.decoded = {};
    if (reading.result != CStripReader::Result::kRead) {
        m_state = State::kNoStrip;
        emit Changed();
        return;
    }
    m_nStrip = reading.number;
    // The unwrapped number is remembered even if the reference lacks it, so the next strip is
    // unwrapped from here. m_nStrip keeps the number as read, for the status text.
    m_nNumber = m_nLastNumber = CStripSequence::Unwrap(m_nLastNumber, reading.number);
    if (!m_reference.Has(m_nNumber)) {
        m_state = State::kNotInReference;
        emit Changed();
        return;
    }
    MediaPicture reference;
    // If the fetch or the measurement fails, the state stays kFailed and m_strError says why.
    if (m_reference.Get(m_nNumber, reference, m_strError)) {
        m_nReferencePicture = m_reference.PictureOf(m_nNumber);
        if (MeasureNow(reference, tested, m_quality, m_strError)) {
            m_state = State::kPaired;
            // Kept for the views: a picture without an owner lasts only until
            // its source's next.
            m_referencePicture = reference;
            m_referencePicture.decoded = {};
            if (!reference.owner) {
                for (int p = 0; p < 3; ++p) {
                    const int pw = p ? reference.chromaWidth : reference.width;
                    const int ph = p ? reference.chromaHeight : reference.height;
                    m_referencePlanes[p].resize(static_cast<size_t>(pw) * ph);
                    for (int y = 0; y < ph; ++y)
                        std::copy_n(reference.planes[p] + static_cast<size_t>(y) * reference.stride[p], pw,
                                    m_referencePlanes[p].begin() + static_cast<ptrdiff_t>(y) * pw);
                    m_referencePicture.planes[p] = m_referencePlanes[p].data();
                    m_referencePicture.stride[p] = static_cast<size_t>(pw);
                }
            }
        }
    }
    emit Changed();
}

void CComparePair::DecodeAhead()
{
    if (m_state != State::kPaired || !m_reference.Has(m_nNumber + 1)) return;
    // A failure shows when the picture is needed.
    MediaPicture ahead;
    // A local error, so that a failed look ahead does not touch the state or text of the pair on
    // show.
    std::string error;
    m_reference.Get(m_nNumber + 1, ahead, error);
}

QString CComparePair::StatusText() const
{
    switch (m_state) {
    case State::kNone: return QString();
    case State::kPaired: {
        const double psnr = m_quality.psnr[3];
        // Identical pictures have an infinite PSNR, which is shown as plain "inf" without a unit.
        return QString::fromUtf8("Reference picture %1 \u00b7 psnr_avg %2 \u00b7 ssim_all %3")
            .arg(m_nReferencePicture)
            .arg(std::isinf(psnr) ? QString("inf") : QString::asprintf("%.3f dB", psnr))
            .arg(QString::asprintf("%.6f", m_quality.ssim[3]));
    }
    case State::kNoStrip: return "No strip: no reference picture";
    case State::kNotInReference: return QString("Strip %1 is not in the reference").arg(m_nStrip);
    case State::kFailed: break;
    }
    return QString::fromStdString("Cannot compare: " + m_strError);
}
