#include "cli/av_marks.h"

#include <algorithm>
#include <cmath>

#include "cli/cli.h"
#include "media/audio_source.h"
#include "platform/messages.h"

std::string Fixed(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return Format("%.*f", decimals, rounded == 0 ? 0.0 : rounded);
}

bool AvCheck::OverLimit() const
{
    return limitMs >= 0 && (sync.marks.empty() || std::max(std::fabs(sync.minMs), std::fabs(sync.maxMs)) > limitMs);
}

AvCheck FindAvMarks(const std::string& source, bool live, double origin, double rate,
                    const std::vector<double>& seconds, const std::vector<std::optional<int64_t>>& numbers)
{
    AvCheck av;
    if (source == "-" || live) {
        av.none = "not looked for in a stream read once";
        return av;
    }
    if (rate <= 0) {
        av.none = "not looked for without a picture rate";
        return av;
    }
    std::optional<CMarkFinder> finder;
    const MonoSink sink{[&](uint32_t sampleRate, double start) { finder.emplace(sampleRate, start - origin, rate); },
                        [&](const float* samples, size_t count) { finder->Add(samples, count); }};
    MediaError error;
    const bool heard = ReadMonoAudio(source, sink, error);
    // What was decoded before a failure still holds marks.
    const std::vector<AudioBurst> bursts = finder ? finder->Finish() : std::vector<AudioBurst>{};
    av.sync = PairMarks(bursts, seconds, numbers, rate);
    if (!av.sync.marks.empty()) return av;
    if (heard) av.none = "none found";
    else if (error.code == MediaError::Code::kEnd) av.none = "no audio stream";
    else av.none = "none found: " + error.text;
    return av;
}

std::vector<std::pair<std::string, std::string>> AvLines(const AvCheck& av)
{
    const AvSync& sync = av.sync;
    if (sync.marks.empty()) return {{"av marks", av.none}};
    return {{"av marks", Format("%zu of %lld", sync.marks.size(), static_cast<long long>(sync.expected))},
            {"av offset", "mean " + Fixed(sync.meanMs, 1) + " ms, min " + Fixed(sync.minMs, 1) + " ms, max " +
                              Fixed(sync.maxMs, 1) + " ms"},
            {"av drift", sync.driftMsPerMin ? Fixed(*sync.driftMsPerMin, 2) + " ms/min" : "-"}};
}

std::string AvJsonMembers(const AvCheck& av)
{
    const AvSync& sync = av.sync;
    std::string s = Format(",\n    \"av_marks\": {\"found\": %zu, \"expected\": %lld}", sync.marks.size(),
                           static_cast<long long>(sync.expected));
    if (sync.marks.empty())
        s += ", \"av_offset_ms\": null, \"av_drift_ms_per_min\": null, \"av_note\": " + JsonString(av.none);
    else
        s += ", \"av_offset_ms\": {\"mean\": " + Fixed(sync.meanMs, 3) + ", \"min\": " + Fixed(sync.minMs, 3) +
             ", \"max\": " + Fixed(sync.maxMs, 3) +
             "}, \"av_drift_ms_per_min\": " + (sync.driftMsPerMin ? Fixed(*sync.driftMsPerMin, 3) : "null");
    if (av.limitMs >= 0) s += Format(", \"max_av_offset_ms\": %g", av.limitMs);
    return s;
}

std::string AvJsonMarks(const AvCheck& av)
{
    const std::vector<AvMark>& marks = av.sync.marks;
    std::string s = "[";
    for (size_t i = 0; i < marks.size(); ++i)
        s += Format("%s\n    {\"number\": %lld, \"video_time\": %s, \"audio_time\": %s, \"offset_ms\": %s}",
                    i ? "," : "", static_cast<long long>(marks[i].number), Fixed(marks[i].videoTime, 6).c_str(),
                    Fixed(marks[i].audioTime, 6).c_str(), Fixed(marks[i].offsetMs, 3).c_str());
    return s + (marks.empty() ? "]" : "\n  ]");
}
