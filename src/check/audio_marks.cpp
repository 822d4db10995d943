#include "check/audio_marks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "avi/audio_mark.h"

namespace {

// A burst's mean power may fall this far below the burned level (10 dB)
// and still be looked at.
constexpr double kFloor = 0.1 * kMarkLevel * kMarkLevel / 2;
// The least normalized correlation with the burst as burned: speech, music
// and noise stay far below it.
constexpr double kLeastMatch = 0.7;
// After a burst comes silence: the block after it holds at most this share
// of the burst's power, which a steady tone does not.
constexpr double kTailShare = 0.25;
// The highest sample rate looked at, and the lowest picture rate (burn's).
constexpr uint32_t kMostRate = 768000;
constexpr double kLeastPictureRate = 0.5;
// Samples are looked through once this many have come beyond what is held back.
constexpr size_t kPiece = size_t{1} << 16;

}  // namespace

CMarkFinder::CMarkFinder(uint32_t rate, double start, double pictureRate) : m_nRate(rate), m_start(start)
{
    // The burst's length as burn makes it: one picture period. Rates beyond
    // any sound's, or below the pictures burn marks, find nothing: what is
    // held stays a few bursts of a real rate, whatever a header claims.
    const bool usable = rate <= kMostRate && pictureRate >= kLeastPictureRate;
    m_nBurst = usable ? std::llround(rate / pictureRate) : 0;
    m_nBlock = std::max<int64_t>(1, std::min<int64_t>(m_nBurst / 16, std::llround(0.0025 * rate)));
    m_nBlocks = std::max<int64_t>(1, m_nBurst / m_nBlock);
    m_nSearch = 3 * m_nBlock;
    // The onset is in the burst's first 40 ms: a long burst need not be matched whole.
    m_nMatch = std::min<int64_t>(m_nBurst, std::llround(0.04 * rate));
    for (int pitch = 0; pitch < static_cast<int>(kMarkFrequencies.size()); ++pitch) {
        std::vector<float> t(static_cast<size_t>(m_nMatch));
        for (int64_t i = 0; i < m_nMatch; ++i)
            t[static_cast<size_t>(i)] = static_cast<float>(MarkSample(pitch, i, m_nBurst, rate));
        m_templates.push_back(std::move(t));
    }
}

void CMarkFinder::Add(const float* samples, size_t count)
{
    if (m_nBurst < 2) return;
    m_samples.insert(m_samples.end(), samples, samples + count);
    // What a candidate onset needs after it: the envelope's peak test and
    // the silence after the burst, and the matched filter.
    const int64_t ahead = std::max((3 * m_nBlocks + 2) * m_nBlock, m_nSearch + m_nMatch) + m_nBlock;
    const int64_t behind = std::max(m_nBlocks * m_nBlock, m_nSearch) + m_nBlock;
    if (m_samples.size() < static_cast<size_t>(ahead + behind) + kPiece) return;
    const int64_t until = m_nBase + static_cast<int64_t>(m_samples.size()) - ahead;
    Scan(until);
    m_nNext = std::max(m_nNext, until);
    // Blocks start at multiples of m_nBlock from the first sample, whatever is dropped.
    const int64_t keep = (m_nNext - behind) / m_nBlock * m_nBlock;
    if (keep > m_nBase) {
        m_samples.erase(m_samples.begin(), m_samples.begin() + (keep - m_nBase));
        m_nBase = keep;
    }
}

std::vector<AudioBurst> CMarkFinder::Finish()
{
    if (m_nBurst >= 2) Scan(m_nBase + static_cast<int64_t>(m_samples.size()));
    m_nNext = m_nBase + static_cast<int64_t>(m_samples.size());
    return std::move(m_bursts);
}

void CMarkFinder::Scan(int64_t until)
{
    const float* x = m_samples.data();
    const int64_t count = static_cast<int64_t>(m_samples.size());
    const int64_t blocks = count / m_nBlock;
    // The envelope: power of each block, and of each burst-long run of blocks.
    std::vector<double> sum(static_cast<size_t>(blocks) + 1, 0.0);
    for (int64_t b = 0; b < blocks; ++b) {
        double e = 0;
        for (int64_t i = b * m_nBlock; i < (b + 1) * m_nBlock; ++i) e += static_cast<double>(x[i]) * x[i];
        sum[static_cast<size_t>(b) + 1] = sum[static_cast<size_t>(b)] + e;
    }
    const auto power = [&](int64_t from, int64_t n) {
        from = std::clamp<int64_t>(from, 0, blocks);
        return sum[static_cast<size_t>(std::min(from + n, blocks))] - sum[static_cast<size_t>(from)];
    };
    const double burstPower = kFloor * static_cast<double>(m_nBlocks * m_nBlock);
    const int64_t tail = std::max<int64_t>(1, m_nBlocks / 2);

    for (int64_t b = std::max<int64_t>(0, (m_nNext - m_nBase) / m_nBlock); b + m_nBlocks <= blocks; ++b) {
        const int64_t onset = m_nBase + b * m_nBlock;
        if (onset >= until) break;
        const double w = power(b, m_nBlocks);
        if (w < burstPower) continue;
        // The burst-long window with most power: the first of equals.
        bool peak = true;
        for (int64_t o = std::max<int64_t>(0, b - m_nBlocks); peak && o < b; ++o) peak = power(o, m_nBlocks) < w;
        for (int64_t o = b + 1; peak && o <= std::min(blocks - 1, b + m_nBlocks); ++o) peak = power(o, m_nBlocks) <= w;
        if (!peak || power(b + m_nBlocks, tail) > kTailShare * w * static_cast<double>(tail) / m_nBlocks) continue;

        // The pitch: the strongest of the eight at the envelope's onset.
        const int64_t at = b * m_nBlock;
        const int64_t span = std::min(m_nMatch, count - at);
        int pitch = 0;
        double strongest = -1;
        for (int q = 0; q < static_cast<int>(kMarkFrequencies.size()); ++q) {
            const double step = 2 * 3.14159265358979323846 * kMarkFrequencies[static_cast<size_t>(q)] / m_nRate;
            double re = 0, im = 0;
            for (int64_t i = 0; i < span; ++i) {
                re += x[at + i] * std::cos(step * static_cast<double>(i));
                im += x[at + i] * std::sin(step * static_cast<double>(i));
            }
            if (re * re + im * im > strongest) {
                strongest = re * re + im * im;
                pitch = q;
            }
        }
        // The onset to the sample: the matched filter of that pitch's burst
        // around the envelope's onset, normalized, so that only the burst's
        // own start matches it whole.
        const std::vector<float>& t = m_templates[static_cast<size_t>(pitch)];
        double tt = 0;
        for (const float v : t) tt += static_cast<double>(v) * v;
        double best = -1;
        int64_t bestAt = at;
        const int64_t from = std::max<int64_t>(0, at - m_nSearch);
        double xx = 0;
        for (int64_t i = from; i < std::min(from + m_nMatch, count); ++i) xx += static_cast<double>(x[i]) * x[i];
        for (int64_t d = from; d <= at + m_nSearch && d + m_nMatch <= count; ++d) {
            if (d > from) {
                const double in = x[d + m_nMatch - 1], out = x[d - 1];
                xx += in * in - out * out;
            }
            double c = 0;
            for (int64_t i = 0; i < m_nMatch; ++i) c += static_cast<double>(x[d + i]) * t[static_cast<size_t>(i)];
            const double match = xx > 0 && tt > 0 ? c / std::sqrt(xx * tt) : 0;
            if (match > best) {
                best = match;
                bestAt = d;
            }
        }
        const int64_t sample = m_nBase + bestAt;
        if (best < kLeastMatch) continue;
        if (!m_bursts.empty() && sample < m_bursts.back().sample + m_nBurst) continue;
        m_bursts.push_back({sample, m_start + static_cast<double>(sample) / m_nRate, pitch});
        b += m_nBlocks - 1;
    }
}

AvSync PairMarks(const std::vector<AudioBurst>& bursts, const std::vector<double>& seconds,
                 const std::vector<std::optional<int64_t>>& numbers, double pictureRate)
{
    AvSync sync;
    if (pictureRate <= 0) return sync;
    const int64_t perSecond = std::max<int64_t>(1, std::llround(pictureRate));
    // Each number's first picture: a repeat shows it later, not again.
    std::map<int64_t, double> shown;
    for (size_t i = 0; i < numbers.size() && i < seconds.size(); ++i)
        if (numbers[i] && seconds[i] >= 0) shown.emplace(*numbers[i], seconds[i]);
    if (shown.empty()) return sync;
    const int64_t lowest = shown.begin()->first, highest = shown.rbegin()->first;
    const auto secondOf = [&](int64_t n, bool up) {
        const int64_t k = n - 1;
        return k >= 0 ? (up ? (k + perSecond - 1) / perSecond : k / perSecond) : (up ? 0 : -1);
    };
    sync.expected = std::max<int64_t>(0, secondOf(highest, false) - secondOf(std::max<int64_t>(lowest, 1), true) + 1);

    // A number's time; a missing one's from the nearest number shown.
    const auto timeOf = [&](int64_t n) {
        auto it = shown.lower_bound(n);
        if (it == shown.end() || (it != shown.begin() && n - std::prev(it)->first < it->first - n)) --it;
        return it->second + static_cast<double>(n - it->first) / pictureRate;
    };
    // The pictures in order of time, to find the number shown at a moment.
    std::vector<std::pair<double, int64_t>> byTime;
    for (const auto& [n, t] : shown) byTime.push_back({t, n});
    std::sort(byTime.begin(), byTime.end());

    std::map<int64_t, AvMark> marks;
    for (const AudioBurst& burst : bursts) {
        auto it = std::lower_bound(byTime.begin(), byTime.end(), std::make_pair(burst.seconds, INT64_MIN));
        // The picture nearest in time, of those either side.
        const double before = it != byTime.begin() ? burst.seconds - std::prev(it)->first : INFINITY;
        const double after = it != byTime.end() ? it->first - burst.seconds : INFINITY;
        if (before < after) --it;
        const double number = static_cast<double>(it->second) + (burst.seconds - it->first) * pictureRate;
        const double guess = (number - 1) / static_cast<double>(perSecond);
        // The second of the burst's pitch nearest to the one its time suggests.
        const int64_t k = burst.pitch + 8 * std::llround((guess - burst.pitch) / 8);
        const int64_t n = k * perSecond + 1;
        if (k < 0 || n < lowest || n > highest || marks.count(n)) continue;
        const double video = timeOf(n);
        marks[n] = {n, video, burst.seconds, (burst.seconds - video) * 1000};
    }
    for (const auto& [n, mark] : marks) sync.marks.push_back(mark);
    if (sync.marks.empty()) return sync;

    sync.minMs = sync.maxMs = sync.marks.front().offsetMs;
    double total = 0;
    for (const AvMark& m : sync.marks) {
        total += m.offsetMs;
        sync.minMs = std::min(sync.minMs, m.offsetMs);
        sync.maxMs = std::max(sync.maxMs, m.offsetMs);
    }
    const double count = static_cast<double>(sync.marks.size());
    sync.meanMs = total / count;
    // Least squares over minutes of video time.
    double meanT = 0;
    for (const AvMark& m : sync.marks) meanT += m.videoTime / 60;
    meanT /= count;
    double sxy = 0, sxx = 0;
    for (const AvMark& m : sync.marks) {
        const double dt = m.videoTime / 60 - meanT;
        sxy += dt * (m.offsetMs - sync.meanMs);
        sxx += dt * dt;
    }
    if (sync.marks.size() >= 2 && sxx > 0) sync.driftMsPerMin = sxy / sxx;
    return sync;
}
