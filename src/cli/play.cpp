// vantrel-cli play: plays a burned file out as a live stream, paced at its
// picture rate, and notes when each strip number was sent, so that read on
// the far side of a chain can tell how late each picture arrives.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "check/strip_follow.h"
#include "cli/cli.h"
#include "cli/json_out.h"
#include "cli/progress.h"
#include "media/picture_source.h"
#include "media/playout.h"
#include "platform/clock.h"
#include "platform/messages.h"

// Opens the file anew for each play, while one playout, one clock and one count of sent pictures
// run through all the plays, so the pacing carries on from the end of the file to its start.
int RunPlay(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("play", args,
                                    {{"--codec", nullptr, true},
                                     {"--rate", nullptr, true},
                                     {"--loop", nullptr, true},
                                     {"--schedule", nullptr, true}},
                                    parsed))
        return *done;
    if (parsed.files.size() != 2) return UsageError("play needs a FILE and a URL");
    const std::string& file = parsed.files[0];
    const std::string& url = parsed.files[1];
    // Has tells a missing --codec, which means h264, from an empty one, which is refused.
    const std::string codec = parsed.Has("--codec") ? parsed.Value("--codec") : "h264";
    if (codec.empty()) return UsageError("--codec needs the name of an encoder");
    // 0 means that no rate was asked for; the option itself cannot give it, as its range starts at
    // 0.1.
    double rate = 0;
    if (parsed.Has("--rate") && !ParseReal(parsed.Value("--rate"), 0.1, 1000, rate))
        return UsageError("--rate needs pictures per second, from 0.1 to 1000");
    long loops = 1;
    if (parsed.Has("--loop") && !ParseInt(parsed.Value("--loop"), 1, 1000000, loops))
        return UsageError("--loop needs a whole number of plays, 1 or more");
    const std::string schedulePath = parsed.Value("--schedule");
    if (parsed.Has("--schedule") && schedulePath.empty()) return UsageError("--schedule needs a file name");
    std::string refused;
    if (!schedulePath.empty() && !TargetAllowed("--schedule", "schedule", schedulePath, {file, url}, refused)) return UsageError(refused);

    CProgressHost progress("playing", -1);
    InstallInterruptHandler(&progress);
    std::unique_ptr<IPlayout> playout;
    std::vector<std::pair<int, int64_t>> sends;  // strip number, UTC microseconds
    int64_t start = 0, sent = 0, late = 0;
    std::chrono::steady_clock::time_point clock;
    std::chrono::duration<double> period{};
    MediaError error;
    for (long loop = 0; loop < loops && !progress.m_bClosing; ++loop) {
        const std::unique_ptr<IPictureSource> pictures = OpenPictureSource(file, error);
        if (!pictures) break;
        // The rate found in the first play holds for the later ones: due times are counted over
        // all plays and need one period.
        if (rate <= 0) rate = pictures->Rate();
        if (rate <= 0) {
            // This return skips the common ending after the loop, so the signals get their default
            // action back here, before progress goes out of scope. It can only happen in the first
            // play, before a playout is open.
            InstallInterruptHandler(nullptr);
            return UsageError(file + " declares no picture rate: give one with --rate");
        }
        period = std::chrono::duration<double>(1 / rate);
        // A new follower for each play, so that nothing it holds from the end of the file meets
        // the numbers at its start.
        CStripFollower follower(false);
        MediaPicture picture;
        CStripReader::Reading reading;
        while (!progress.m_bClosing && follower.Next(*pictures, true, picture, reading)) {
            // Leaving before sent is raised gives this place in time to the next picture, so a
            // skipped one makes no gap in the pacing.
            if (!picture.planes[0]) continue;  // nothing to show: the stream goes on without it
            if (!playout) {
                // Opened only at the first picture with data, since the playout needs its width
                // and height. The steady clock for the pacing and the UTC start for the schedule
                // are then taken together, so both mean the moment of picture 0.
                playout = OpenPlayout(url, codec, rate, picture.width, picture.height, error);
                if (!playout) break;
                clock = std::chrono::steady_clock::now();
                start = UtcMicroseconds();
            }
            // Each picture leaves at its place in the stream's time, not when
            // the one before was done, so that a slow picture does not delay the rest.
            const auto due = clock + std::chrono::duration_cast<std::chrono::steady_clock::duration>(period * sent);
            // At 25 pictures/s the period is 40 ms: with 50 pictures sent, the next is due 2 s
            // after the clock's start and counts as late past 2.04 s. It is sent all the same, as
            // sleep_until returns at once for a time gone by.
            if (std::chrono::steady_clock::now() > due + period) ++late;
            std::this_thread::sleep_until(due);
            // Taken after the wait and before Send, so that the time Send needs is not hidden from
            // the latency measured later.
            const int64_t now = UtcMicroseconds();
            if (!playout->Send(picture, error)) break;
            // A picture without a readable number is sent and counted but not listed, so
            // "pictures" can exceed the entries of "sends". With --loop the same number is listed
            // once for each time it was sent.
            if (reading.result == CStripReader::Result::kRead) sends.emplace_back(reading.number, now);
            ++sent;
            progress.RefreshTitleAndViews();
        }
        // A failed opening or Send has filled error and ends all plays. Otherwise the source tells
        // why it ran out, and only kEnd lets the next play begin.
        if (!error.text.empty()) break;
        if (pictures->Error().code != MediaError::Code::kEnd) {
            error = pictures->Error();
            break;
        }
    }
    // From here a signal has its default action again, so Ctrl+C can still end the run while the
    // playout finishes.
    InstallInterruptHandler(nullptr);
    progress.Finish();
    MediaError ending;
    // The playout is finished after an error too, but the earlier error is the one reported.
    if (playout && !playout->Finish(ending) && error.text.empty()) error = ending;
    // What was sent is the schedule, also when the run stopped early: the far
    // side may have read those pictures.
    if (!schedulePath.empty() && sent > 0) {
        std::string text;
        CJsonObject schedule([&text](const std::string& piece) { text += piece; });
        schedule.Member("file", file);
        schedule.Member("url", url);
        schedule.Member("rate", rate);
        schedule.Member("start_utc_us", start);
        schedule.Member("pictures", sent);
        schedule.BeginList("sends");
        for (const auto& [number, utc] : sends) schedule.Element({{"number", number}, {"utc_us", utc}});
        schedule.EndList();
        schedule.End();
        std::string failure;
        if (!WriteWholeFile(schedulePath, text, failure)) {
            PrintError(failure);
            return kExitFailed;
        }
    }
    if (!error.text.empty()) {
        PrintError(error.text);
        return kExitFailed;
    }
    if (sent == 0) {
        PrintError(file + " holds no pictures to play.");
        return kExitFailed;
    }
    std::fprintf(stderr, "%s: %lld pictures played to %s in %.2f s at %.3f pictures/s (%lld late by more than a period)%s\n",
                 PrintableText(file).c_str(), static_cast<long long>(sent), PrintableText(url).c_str(),
                 progress.Seconds(), rate, static_cast<long long>(late), progress.m_bClosing ? ", stopped" : "");
    return kExitOk;
}
