/*
 * Turns the arrival times of pictures into latencies in milliseconds, with a few statistics over
 * them. LoadSchedule fills and sorts the send times that SendOf later searches, and MeasureLatency
 * asks SendOf about each picture when it is given a schedule. Without one it takes the first
 * usable picture as an anchor and measures the others against a steady rate from there. A picture
 * that can't be measured keeps an empty entry, so the result stays aligned with the input.
 */
#include "check/latency.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "check/strip_timing.h"

bool LoadSchedule(const std::string& path, Schedule& schedule, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "can't open the schedule " + path;
        return false;
    }
    // With exceptions turned off, broken JSON comes back as a discarded value, which the check
    // below turns into an error.
    const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    const auto number = [&](const char* key) { return j.is_object() && j.contains(key) && j[key].is_number(); };
    if (j.is_discarded() || !number("rate") || !number("start_utc_us") || !j.contains("sends") ||
        !j["sends"].is_array()) {
        error = path + " is no schedule of play: it needs rate, start_utc_us and sends.";
        return false;
    }
    schedule = {};
    schedule.rate = j["rate"].get<double>();
    schedule.start = j["start_utc_us"].get<int64_t>();
    for (const nlohmann::json& send : j["sends"]) {
        // The order matters: each test guards the next, and the range is checked on 64 bits before
        // the number is narrowed to int below.
        if (!send.is_object() || !send.contains("number") || !send["number"].is_number_integer() ||
            !send.contains("utc_us") || !send["utc_us"].is_number_integer() || send["number"].get<int64_t>() < 1 ||
            send["number"].get<int64_t>() > 65536) {
            error = path + " holds a send that is no strip number (1 to 65536) with its utc_us.";
            return false;
        }
        schedule.sends[send["number"].get<int>()].push_back(send["utc_us"].get<int64_t>());
    }
    // SendOf does a binary search, so each list must be ascending whatever order the file had.
    for (auto& [n, times] : schedule.sends) std::sort(times.begin(), times.end());
    return true;
}

std::optional<int64_t> SendOf(const Schedule& schedule, int number, int64_t arrival)
{
    const auto sent = schedule.sends.find(number);
    if (sent == schedule.sends.end()) return std::nullopt;
    const std::vector<int64_t>& times = sent->second;
    // With sends at 100, 200 and 300, an arrival at 250 or exactly 200 gives 200; one at 50
    // precedes them all and gives 100, hence a negative latency.
    const auto after = std::upper_bound(times.begin(), times.end(), arrival);
    return after == times.begin() ? times.front() : *std::prev(after);
}

Latency MeasureLatency(const std::vector<std::optional<int>>& strip,
                       const std::vector<std::optional<int64_t>>& unwrapped, const std::vector<int64_t>& arrivals,
                       const Schedule* schedule, double rate)
{
    Latency l;
    l.ms.resize(strip.size());
    std::vector<double> firsts;
    // The latency at the first arrival of each send (with a schedule: a
    // number sent again in a later round is a new one) or each number.
    std::unordered_map<int64_t, double> first;
    std::optional<int64_t> anchorNumber;
    int64_t anchorTime = 0;
    for (size_t i = 0; i < strip.size() && i < unwrapped.size() && i < arrivals.size(); ++i) {
        if (!strip[i] || !unwrapped[i] || arrivals[i] == 0) continue;
        double ms = 0;
        int64_t key = *unwrapped[i];
        if (schedule) {
            const std::optional<int64_t> sent = SendOf(*schedule, *strip[i], arrivals[i]);
            if (!sent) continue;
            key = *sent;
            ms = static_cast<double>(arrivals[i] - key) / 1000;
        }
        const auto seen = first.find(key);
        // A repeat takes the latency of the first arrival and stays out of firsts, so it doesn't
        // weigh on the statistics.
        if (seen != first.end()) {
            l.ms[i] = seen->second;
            continue;
        }
        if (!schedule) {
            if (rate <= 0) continue;
            if (!anchorNumber) {
                anchorNumber = unwrapped[i];
                anchorTime = arrivals[i];
            }
            // At 25 pictures a second, with number 10 anchored at 1,000,000 us, number 15 is due
            // at 1,200,000; arriving at 1,230,000 it is 30 ms late. The anchor itself always gets
            // 0.
            const double due =
                static_cast<double>(anchorTime) + static_cast<double>(*unwrapped[i] - *anchorNumber) * 1e6 / rate;
            ms = (static_cast<double>(arrivals[i]) - due) / 1000;
        }
        l.ms[i] = ms;
        first[key] = ms;
        firsts.push_back(ms);
    }
    l.measured = static_cast<int>(firsts.size());
    if (!firsts.empty()) {
        l.min = *std::min_element(firsts.begin(), firsts.end());
        l.max = *std::max_element(firsts.begin(), firsts.end());
        l.median = Percentile(firsts, 0.5);
        l.p99 = Percentile(firsts, 0.99);
    }
    return l;
}
