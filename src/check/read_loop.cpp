/*
 * Drives a strip follower over a source, one picture at a time, and gathers what it reads into one
 * result. Each picture is added to the sequence and the lists before the callback sees it, and the
 * totals are worked out once the loop has ended, also after an interruption.
 */
#include "check/read_loop.h"

#include <algorithm>

#include "check/strip_follow.h"

void ReadStrips(IPictureSource& source, const ReadOptions& options, const ReadGoingOn& goingOn, ReadResult& result)
{
    result = {};
    const int64_t count = source.Count();
    // The cap of 1,048,576 rows keeps a huge count from claiming memory up front; beyond it the
    // vector simply grows.
    if (options.keepRows && count > 0) result.rows.reserve(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
    CStripFollower follower(options.search);
    MediaPicture p;
    for (;;) {
        ReadRow row;
        CStripReader::Reading& r = row.reading;
        if (!follower.Next(source, options.whole, p, r)) break;
        row.seconds = p.seconds;
        row.arrival = p.arrival;
        // The decoder failed on the picture: a strip in it may be concealment
        // copied from another picture, and the picture may hold the next number.
        // Unreadable to the sequence.
        row.damaged = p.damaged;
        if (row.damaged) {
            ++result.damaged;
            r.result = CStripReader::Result::kUnreadable;
        }
        result.sequence.Add(r);
        result.times.push_back(row.seconds);
        result.arrivals.push_back(row.arrival);
        result.strips.push_back(r.result == CStripReader::Result::kRead ? std::optional<int>(r.number)
                                                                        : std::nullopt);
        if (options.keepRows) result.rows.push_back(row);
        if (!goingOn(p, row)) {
            result.interrupted = true;
            break;
        }
    }
    // The source's error explains the end only when Next failed; after an interruption it says
    // nothing about why the loop stopped.
    if (!result.interrupted && source.Error().code != MediaError::Code::kEnd) result.stopped = source.Error().text;
    result.summary = result.sequence.Tally();
    result.steps = result.sequence.Steps();
    result.numbers = result.sequence.Numbers();
    result.timing = MeasureTiming(result.times, result.numbers, source.Rate(), options.freezeMs);
}
