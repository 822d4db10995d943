/*
 * Measures how far the audio marks of a source lie from the pictures they belong to, and presents
 * the outcome as text, JSON and report data. FindAvMarks comes first: it leaves either paired
 * marks or, in none, the reason there are none. The output functions then work from that AvCheck,
 * and AvFault turns a broken limit into a message.
 */
#include "cli/av_marks.h"

#include <algorithm>
#include <cmath>

#include "cli/cli.h"
#include "media/audio_source.h"
#include "platform/messages.h"

std::string Fixed(double value, int decimals) { return Format("%.*f", decimals, Rounded(value, decimals)); }

bool AvCheck::OverLimit() const
{
    // A negative limit means no check. With a limit set, finding no marks counts as over it;
    // otherwise the larger distance from zero decides: min -30 and max 12 give 30, which breaks a
    // limit of 25.
    return limitMs >= 0 && (sync.marks.empty() || std::max(std::fabs(sync.minMs), std::fabs(sync.maxMs)) > limitMs);
}

std::optional<int> ParseAvLimit(const ParsedArgs& parsed, double& limitMs)
{
    const char* name = kMaxAvOffsetOption.name;
    // Without the option limitMs is left as the caller set it. The upper bound is one day in
    // milliseconds.
    if (parsed.Has(name) && !ParseReal(parsed.Value(name), 0, 86400e3, limitMs))
        return UsageError("--max-av-offset needs a time in milliseconds, 0 or more");
    return std::nullopt;
}

std::string AvFault(const AvCheck& av)
{
    if (!av.OverLimit()) return "";
    return av.sync.marks.empty() ? "no audio marks to measure the A/V offset"
                                 : Format("A/V offset beyond %g ms", av.limitMs);
}

AvCheck FindAvMarks(const std::string& source, bool readOnce, double origin, double rate,
                    const std::vector<double>& seconds, const std::vector<std::optional<int64_t>>& numbers,
                    double limitMs)
{
    AvCheck av;
    av.limitMs = limitMs;
    if (readOnce) {
        av.none = "not looked for in a stream read once";
        return av;
    }
    if (rate <= 0) {
        av.none = "not looked for without a picture rate";
        return av;
    }
    // The finder can't exist before the sample rate is known, so the sink's first callback creates
    // it and must run before any samples arrive. Subtracting origin shifts the audio's start: 10.5
    // with an origin of 10 becomes 0.5. If the callback never runs, the list of bursts is empty.
    std::optional<CMarkFinder> finder;
    const MonoSink sink{[&](uint32_t sampleRate, double start) { finder.emplace(sampleRate, start - origin, rate); },
                        [&](const float* samples, size_t count) { finder->Add(samples, count); }};
    MediaError error;
    const bool heard = ReadMonoAudio(source, sink, error);
    // What was decoded before a failure still holds marks.
    const std::vector<AudioBurst> bursts = finder ? finder->Finish() : std::vector<AudioBurst>{};
    av.sync = PairMarks(bursts, seconds, numbers, rate);
    if (!av.sync.marks.empty()) return av;
    // Reached only without paired marks. Audio read through means none were found; a failure with
    // code kEnd is reported as a missing audio stream, and any other adds its own text.
    if (heard) av.none = "none found";
    else if (error.code == MediaError::Code::kEnd) av.none = "no audio stream";
    else av.none = "none found: " + error.text;
    return av;
}

std::vector<std::pair<std::string, std::string>> AvLines(const AvCheck& av)
{
    const AvSync& sync = av.sync;
    // Without marks the offsets have no meaning, so the reason stands alone in place of the three
    // lines.
    if (sync.marks.empty()) return {{"av marks", av.none}};
    return {{"av marks", Format("%zu of %lld", sync.marks.size(), static_cast<long long>(sync.expected))},
            {"av offset", "mean " + Fixed(sync.meanMs, 1) + " ms, min " + Fixed(sync.minMs, 1) + " ms, max " +
                              Fixed(sync.maxMs, 1) + " ms"},
            {"av drift", sync.driftMsPerMin ? Fixed(*sync.driftMsPerMin, 2) + " ms/min" : "-"}};
}

void AvJsonMembers(const AvCheck& av, Json& summary)
{
    const AvSync& sync = av.sync;
    summary["av_marks"] = {{"found", sync.marks.size()}, {"expected", sync.expected}};
    // The offset and drift keys are written as null rather than left out, so a reader of the JSON
    // finds them in both cases; av_note appears only here.
    if (sync.marks.empty()) {
        summary["av_offset_ms"] = nullptr;
        summary["av_drift_ms_per_min"] = nullptr;
        summary["av_note"] = av.none;
    } else {
        summary["av_offset_ms"] = {{"mean", JsonNumber(sync.meanMs, 3)},
                                   {"min", JsonNumber(sync.minMs, 3)},
                                   {"max", JsonNumber(sync.maxMs, 3)}};
        summary["av_drift_ms_per_min"] = sync.driftMsPerMin ? JsonNumber(*sync.driftMsPerMin, 3) : Json(nullptr);
    }
    if (av.limitMs >= 0) summary["max_av_offset_ms"] = av.limitMs;
}

void AvJsonMarks(const AvCheck& av, CJsonObject& out)
{
    // The list is written even when there are no marks, and is then empty.
    out.BeginList("marks");
    for (const AvMark& m : av.sync.marks)
        out.Element({{"number", m.number},
                     {"video_time", JsonNumber(m.videoTime, 6)},
                     {"audio_time", JsonNumber(m.audioTime, 6)},
                     {"offset_ms", JsonNumber(m.offsetMs, 3)}});
    out.EndList();
}

void AvReport(const AvCheck& av, ReportPage& page)
{
    for (const AvMark& m : av.sync.marks) page.avOffsets.push_back({m.videoTime, m.offsetMs});
    // A negative limit is not passed on, so the page keeps its own default.
    if (av.limitMs >= 0) page.maxAvOffsetMs = av.limitMs;
}
