#include "check/strip_follow.h"

#include <climits>

bool CStripFollower::Next(IPictureSource& source, bool whole, MediaPicture& picture, CStripReader::Reading& reading)
{
    reading = {};
    const bool follow = m_where.top >= 0 && !m_bSearch;
    int first = 0, last = INT_MAX;
    if (follow) CStripReader::DecodeLines(m_where, m_nHeight, first, last);
    if (!(whole ? source.Next(picture) : source.NextLuma(first, last, picture))) return false;
    // No picture to look at: a chunk of another format, or nothing decoded.
    if (!picture.planes[0]) return true;
    // What a decoder makes of a damaged picture changes with its threads and
    // may be another picture's strip: not looked at, nor followed.
    if (picture.damaged) return true;
    if (follow && picture.height == m_nHeight)
        reading = m_reader.Decode(picture.planes[0], picture.width, picture.height, picture.stride[0], m_where);
    if (reading.result != CStripReader::Result::kRead) {
        if (!whole && follow && !source.MoreLuma(0, picture.height - 1, picture)) return false;
        // The search also looks where the strip was: never less than following it.
        const bool seen = m_where.top >= 0 && picture.height == m_nHeight;
        reading = m_reader.Find(picture.planes[0], picture.width, picture.height, picture.stride[0], m_nPrevious,
                                seen ? &m_where : nullptr);
    }
    if (reading.result == CStripReader::Result::kRead) m_nPrevious = reading.number;
    if (reading.top >= 0) {
        m_where = reading;
        m_nHeight = picture.height;
    }
    return true;
}
