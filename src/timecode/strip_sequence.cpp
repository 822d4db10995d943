/*
 * Checks whether the numbers read from a run of pictures form an unbroken chain. Add takes one
 * reading per picture, in picture order, and stores either the number, unwrapped relative to the
 * code before it, or the index of a picture without one. Tally, Steps and Numbers derive their
 * answers from that store without changing it, so they can be called between Adds. The counts for
 * gaps, repeats and order are filled in only in the Summary that Tally returns, which SummaryLines
 * then turns into text.
 */
#include "timecode/strip_sequence.h"

#include <algorithm>
#include <unordered_set>

namespace {
constexpr int64_t kWrap = 65536;
}  // namespace

bool CStripSequence::Summary::Complete() const
{
    // noStrip is left out on purpose of the test: pictures without a strip before the first or
    // after the last code do not break the chain, while those in between show up in unreadInside.
    // An unreadable picture breaks it anywhere.
    return read > 0 && unreadable == 0 && dropped == 0 && repeated == 0 && outOfOrder == 0 && unreadInside == 0;
}

void CStripSequence::Add(const CStripReader::Reading& reading)
{
    const int picture = m_summary.pictures++;
    switch (reading.result) {
    case CStripReader::Result::kNoStrip:
        ++m_summary.noStrip;
        m_unread.push_back(picture);
        return;
    case CStripReader::Result::kUnreadable:
        ++m_summary.unreadable;
        m_unread.push_back(picture);
        return;
    case CStripReader::Result::kRead: break;
    }
    ++m_summary.read;
    m_summary.lastFlagSeen = m_summary.lastFlagSeen || reading.last;
    // The first code is kept as read. Later ones can unwrap to zero or below: 65536 after a first
    // code of 1 becomes 0.
    m_codes.push_back({picture, m_codes.empty() ? reading.number : Unwrap(m_codes.back().number, reading.number)});
}

int64_t CStripSequence::Unwrap(int64_t previous, int number)
{
    // The second modulo is needed because % keeps the sign of a negative difference. From 65536 to
    // 1 the step is 1 and the result 65537; from 65537 to 65536 it is 65535, which the next line
    // turns into -1.
    int64_t step = ((number - previous) % kWrap + kWrap) % kWrap;
    if (step >= kWrap / 2) step -= kWrap;
    return previous + step;
}

CStripSequence::Summary CStripSequence::Tally() const
{
    Summary s = m_summary;
    if (m_codes.empty()) return s;
    // Repeats, and the first appearance of each number in picture order.
    std::unordered_set<int64_t> seen;
    std::vector<int64_t> firsts;
    for (const Entry& e : m_codes) {
        if (seen.insert(e.number).second) firsts.push_back(e.number);
        else ++s.repeated;
    }
    // Longest strictly rising subsequence (patience sorting).
    std::vector<int64_t> tails;
    for (int64_t v : firsts) {
        // tails[i] is the smallest number that can end a rising run of i + 1 codes, so only its
        // size counts, not its content. The codes 1, 2, 5, 3, 4 leave four tails, hence one out of
        // order.
        auto it = std::lower_bound(tails.begin(), tails.end(), v);
        if (it == tails.end()) tails.push_back(v);
        else *it = v;
    }
    s.outOfOrder = static_cast<int>(firsts.size() - tails.size());

    const auto [lo, hi] = std::minmax_element(firsts.begin(), firsts.end());
    s.lowest = *lo;
    s.highest = *hi;
    const int64_t missing = (*hi - *lo + 1) - static_cast<int64_t>(firsts.size());
    const int firstPicture = m_codes.front().picture, lastPicture = m_codes.back().picture;
    s.unreadInside = static_cast<int>(std::count_if(m_unread.begin(), m_unread.end(), [&](int p) {
        return p > firstPicture && p < lastPicture;
    }));
    // Codes 10, 11, 14 lack two numbers; with one unread picture among them, one counts as
    // dropped. Unread pictures can outnumber the missing numbers, so the result is held at zero.
    s.dropped = static_cast<int>(std::max<int64_t>(0, missing - s.unreadInside));
    return s;
}

std::vector<CStripSequence::Step> CStripSequence::Steps() const
{
    std::vector<Step> steps(static_cast<size_t>(m_summary.pictures), Step::kNone);
    std::vector<int64_t> all;
    for (const Entry& e : m_codes) all.push_back(e.number);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    // Distinct numbers that come somewhere in (lo, hi).
    const auto comeBetween = [&](int64_t lo, int64_t hi) {
        // The list holds later codes too, so a number that comes late is not missing: in 1, 2, 4,
        // 3 the 4 is in order and the 3 is back. hi must be above lo.
        return std::lower_bound(all.begin(), all.end(), hi) - std::upper_bound(all.begin(), all.end(), lo);
    };
    std::unordered_set<int64_t> seen;
    int64_t highest = 0;
    int previous = -1;  // the picture of the code before
    for (const Entry& e : m_codes) {
        const int64_t n = e.number;
        const bool first = seen.empty();
        // Numbers above the highest that never come, less the pictures
        // without a code since the one before (they may hold them).
        const int64_t missing = first || n <= highest ? 0 : n - highest - 1 - comeBetween(highest, n);
        // The order of the tests matters: a number equal to the highest is already caught as a
        // repeat. If 5 is in picture 3 and 8 in picture 5, two numbers are missing with one
        // picture between, so 8 comes after a gap.
        steps[static_cast<size_t>(e.picture)] = seen.count(n)                        ? Step::kRepeat
                                                : first                              ? Step::kInOrder
                                                : n < highest                        ? Step::kBack
                                                : missing > e.picture - previous - 1 ? Step::kAfterGap
                                                                                     : Step::kInOrder;
        seen.insert(n);
        highest = first ? n : std::max(highest, n);
        previous = e.picture;
    }
    return steps;
}

std::vector<std::optional<int64_t>> CStripSequence::Numbers() const
{
    std::vector<std::optional<int64_t>> numbers(static_cast<size_t>(m_summary.pictures));
    for (const Entry& e : m_codes) numbers[static_cast<size_t>(e.picture)] = e.number;
    return numbers;
}

std::vector<std::pair<std::string, std::string>> SummaryLines(const CStripSequence::Summary& s, int damaged,
                                                              bool stopped)
{
    // The first result that applies wins, so a stopped input is not called complete even with an
    // unbroken chain. Complete still sees the damaged pictures in s.unreadable, although the
    // printed count leaves them out.
    return {{"pictures", std::to_string(s.pictures)},
            {"read", std::to_string(s.read)},
            {"unreadable", std::to_string(s.unreadable - damaged)},
            {"no strip", std::to_string(s.noStrip)},
            {"damaged", std::to_string(damaged)},
            {"dropped", std::to_string(s.dropped)},
            {"repeated", std::to_string(s.repeated)},
            {"out of order", std::to_string(s.outOfOrder)},
            {"last flag", s.lastFlagSeen ? "seen" : "not seen"},
            {"result", stopped          ? "stopped early"
                       : s.Complete()   ? "complete"
                       : s.read == 0    ? "no code read"
                       : s.unreadInside ? "faults (and pictures without a code inside the sequence)"
                                        : "faults"}};
}
