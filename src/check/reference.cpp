/*
 * Builds an index from unwrapped strip numbers to picture numbers in one pass over the reference,
 * then fetches pictures through it. Open must succeed before Get is called, since it fills the
 * index and opens the source that Get reads from. The other lookups use the index alone.
 */
#include "check/reference.h"

#include <iterator>

#include "check/strip_follow.h"
#include "platform/messages.h"
#include "timecode/strip_sequence.h"

int64_t CUnwrapper::Next(int number)
{
    // The first number is taken as it stands; after that 65536 followed by 1 gives 65537, so the
    // numbers keep rising across the wrap.
    m_nPrevious = m_bAny ? CStripSequence::Unwrap(m_nPrevious, number) : number;
    m_bAny = true;
    return m_nPrevious;
}

bool CReference::Open(const std::string& name, std::string& error)
{
    MediaError opened;
    // Two sources on the same file: this one is read through to its end and dropped, the other
    // stays open for Get.
    std::unique_ptr<IPictureSource> pass = OpenPictureSource(name, opened);
    if (pass) m_access = OpenPictureSource(name, opened);
    if (!pass || !m_access) {
        error = opened.text;
        return false;
    }
    CStripFollower follower(false);
    CUnwrapper unwrapper;
    MediaPicture picture;
    CStripReader::Reading reading;
    while (follower.Next(*pass, false, picture, reading)) {
        if (picture.planes[0] && !m_nWidth) {
            m_nWidth = picture.width;
            m_nHeight = picture.height;
        }
        // A damaged picture's strip may be concealment copied from another.
        if (reading.result != CStripReader::Result::kRead || picture.damaged) continue;
        const int64_t number = unwrapper.Next(reading.number);
        // The first picture with a number wins, so later repeats don't move it.
        if (!m_pictureOf.count(number)) m_pictureOf[number] = picture.number;
    }
    if (pass->Error().code != MediaError::Code::kEnd) {
        error = pass->Error().text;
        return false;
    }
    if (m_pictureOf.empty()) {
        error = name + " holds no picture with a readable strip: the reference must be the burned copy.";
        return false;
    }
    return true;
}

int64_t CReference::Before(int64_t first) const
{
    // The bound itself is not counted, here or in After: with numbers 5, 6 and 8, Before(8) is 2
    // and After(6) is 1.
    return std::distance(m_pictureOf.begin(), m_pictureOf.lower_bound(first));
}

int64_t CReference::After(int64_t last) const
{
    return std::distance(m_pictureOf.upper_bound(last), m_pictureOf.end());
}

int64_t CReference::PictureOf(int64_t number) const
{
    const auto at = m_pictureOf.find(number);
    return at == m_pictureOf.end() ? 0 : at->second;
}

bool CReference::Get(int64_t number, MediaPicture& picture, std::string& error)
{
    // at() throws when the number is not in the index, so callers check Has first.
    const int64_t wanted = m_pictureOf.at(number);
    if (!m_access->Get(wanted, picture) || !picture.planes[0] || !picture.planes[1] || picture.damaged) {
        error = !m_access->Error().text.empty()
                    ? m_access->Error().text
                    : Format("picture %lld of the reference cannot be read.", static_cast<long long>(wanted));
        return false;
    }
    return true;
}
