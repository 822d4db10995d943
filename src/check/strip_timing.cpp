#include "check/strip_timing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>

namespace {

// A picture without a number in the advances of the cadence.
constexpr int64_t kUnread = INT64_MIN;
// The longest pattern looked for, in pictures: 25 to 24 takes 24.
constexpr size_t kLongestPattern = 60;
// Share of pictures that must follow the pattern: a few faults of the chain
// leave it recognisable.
constexpr double kFollowing = 0.9;
// A longer pattern is taken only when it fits better by more than this: one
// number dropped in 25 is no 1:1 with faults.
constexpr double kBetterFit = 0.02;
// Time stamps of millisecond containers (Matroska, FLV) are rounded to it.
constexpr double kRoundingMs = 1.0;

std::string RateText(double rate)
{
    char text[32];
    if (std::fabs(rate - std::round(rate)) < 0.005) {
        std::snprintf(text, sizeof text, "%.0f", rate);
        return text;
    }
    std::snprintf(text, sizeof text, "%.3f", rate);
    std::string s = text;
    while (s.back() == '0') s.pop_back();
    return s;
}

}  // namespace

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

std::string Cadence(const std::vector<std::optional<int64_t>>& numbers, double rate)
{
    // How far the number moves at each picture after the first one read; a
    // picture without a number passes its move on to the next one read.
    std::vector<int64_t> advances;
    std::optional<int64_t> last;
    for (const std::optional<int64_t>& n : numbers) {
        if (!last) {
            last = n;
            continue;
        }
        advances.push_back(n ? *n - *last : kUnread);
        if (n) last = n;
    }
    if (std::count_if(advances.begin(), advances.end(), [](int64_t a) { return a != kUnread; }) < 2) return "";

    // How well each period fits: the share of pictures that move as the one a period before.
    std::vector<double> fits(1, 0);
    for (size_t period = 1; period <= kLongestPattern && 2 * period <= advances.size(); ++period) {
        size_t same = 0;
        for (size_t i = period; i < advances.size(); ++i) same += advances[i] == advances[i - period];
        fits.push_back(static_cast<double>(same) / static_cast<double>(advances.size() - period));
    }
    const double best = *std::max_element(fits.begin(), fits.end());
    for (size_t period = 1; period < fits.size(); ++period) {
        if (fits[period] < kFollowing || fits[period] < best - kBetterFit) continue;
        // The pattern: at each place in the period, the move seen most often there.
        std::vector<int64_t> pattern(period);
        for (size_t place = 0; place < period; ++place) {
            std::map<int64_t, size_t> seen;
            for (size_t i = place; i < advances.size(); i += period) ++seen[advances[i]];
            pattern[place] = std::max_element(seen.begin(), seen.end(), [](const auto& a, const auto& b) {
                                 return a.second < b.second;
                             })->first;
        }
        int64_t moved = 0, unread = 0, repeats = 0;
        for (int64_t a : pattern) {
            if (a == kUnread) {
                ++unread;
                continue;
            }
            if (a < 0) return "irregular";
            moved += a;
            repeats += a == 0;
        }
        const int64_t pictures = static_cast<int64_t>(period);
        if (moved == pictures && unread == 0) return "1:1";
        // Four numbers in five pictures, two of them mixed from two numbers' fields.
        if (pictures == 5 && moved == 4 && unread > 0) return "2:3 pulldown";
        if (moved == 0) return "irregular";
        const std::string rates =
            rate > 0 ? RateText(rate * static_cast<double>(moved) / static_cast<double>(pictures)) + " to " +
                           RateText(rate) + ": "
                     : "";
        if (moved < pictures && repeats > 0)
            return rates + std::to_string(repeats) + " in " + std::to_string(moved) + " repeated";
        if (moved > pictures) {
            if (pictures == 1 && moved == 2) return rates + "every other dropped";
            return rates + std::to_string(moved - pictures) + " in " + std::to_string(moved) + " dropped";
        }
        return "irregular";
    }
    return "irregular";
}

StripTiming MeasureTiming(const std::vector<double>& seconds, const std::vector<std::optional<int64_t>>& numbers,
                          double nominalRate, double freezeMs)
{
    StripTiming t;
    t.nominalRate = nominalRate;
    const size_t count = seconds.size();
    const bool timed = count > 0 && std::all_of(seconds.begin(), seconds.end(), [](double s) { return s >= 0; });
    std::vector<double> periods;
    if (timed)
        for (size_t i = 0; i + 1 < count; ++i) periods.push_back(seconds[i + 1] - seconds[i]);
    if (!periods.empty()) {
        const double median = Percentile(periods, 0.5);
        t.measuredRate = median > 0 ? 1 / median : 0;
    }
    const double period = nominalRate > 0 ? 1 / nominalRate : t.measuredRate > 0 ? 1 / t.measuredRate : 0;
    t.freezeMs = freezeMs > 0 ? freezeMs : 2000 * period;

    std::vector<std::optional<int64_t>> shown = numbers;
    if (timed && period > 0) {
        t.durations = periods;
        t.durations.push_back(period);
        std::vector<double> deviations;
        for (double d : periods) {
            deviations.push_back(std::fabs(d - period) * 1000);
            t.stutter += std::fabs(d - period) > 0.25 * period;
        }
        t.jitterP50Ms = Percentile(deviations, 0.5);
        t.jitterP99Ms = Percentile(deviations, 0.99);
        // Runs of one number; a freeze's pictures after its first are left
        // out of the cadence, so that a stop does not hide the pattern.
        for (size_t first = 0; first < count && first < numbers.size();) {
            size_t end = first + 1;
            while (numbers[first] && end < numbers.size() && numbers[end] == numbers[first]) ++end;
            double ms = 0;
            for (size_t i = first; i < end; ++i) ms += t.durations[i] * 1000;
            if (numbers[first] && ms > t.freezeMs + kRoundingMs) {
                ++t.freezes;
                t.longestFreezeMs = std::max(t.longestFreezeMs, ms);
                for (size_t i = first + 1; i < end; ++i) shown[i].reset();
            }
            first = end;
        }
        // Left out, not unread: drop them from the pattern's pictures.
        std::vector<std::optional<int64_t>> kept;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i] || !numbers[i]) kept.push_back(numbers[i]);
        shown = std::move(kept);
    }
    t.cadence = Cadence(shown, nominalRate > 0 ? nominalRate : t.measuredRate);
    return t;
}
