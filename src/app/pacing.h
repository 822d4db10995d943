#pragma once
// When a loop over pictures lets the screen see one: a save shows a picture
// only now and then, a Real Time play shows each at its time or skips it.
#include <algorithm>
#include <cstdint>

// The view may follow a save again: at most at the screen's rate, and never
// spending more than an eighth of the time on the display.
constexpr int64_t kViewIntervalMs = 33;
inline bool ViewDue(int64_t sinceLastShownMs, int64_t lastShowCostMs)
{
    return sinceLastShownMs >= std::max<int64_t>(kViewIntervalMs, 7 * lastShowCostMs);
}

// What a Real Time play does with a picture due at dueSeconds (from the start
// of the play) when the clock reads nowSeconds; nextDueSeconds is when the
// picture after it is due (negative when there is none).
struct PaceDecision {
    enum class Kind { kShow, kSkip } kind;
    double waitSeconds;  // before showing
};
inline PaceDecision PacePicture(double dueSeconds, double nextDueSeconds, double nowSeconds)
{
    if (nowSeconds < dueSeconds) return {PaceDecision::Kind::kShow, dueSeconds - nowSeconds};
    // Late: shown only while the next is not due yet; the last one always is.
    if (nextDueSeconds >= 0 && nextDueSeconds <= nowSeconds) return {PaceDecision::Kind::kSkip, 0};
    return {PaceDecision::Kind::kShow, 0};
}
