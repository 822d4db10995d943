// vantrel-cli: the main jobs of Vantrel without a window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <unistd.h>

#include "cli/cli.h"
#include "cli/ffmpeg_module.h"
#include "platform/messages.h"
#include "vantrel_version.h"

namespace {

// Each verb's part of the help; --help shows them all, VERB --help its own.
constexpr const char* kIntro = R"(Usage: vantrel-cli VERB [OPTIONS]

Vantrel prepares video test material from uncompressed IYUV/I420 AVI files
(AVI 1.0 and OpenDML, with or without audio), Y4M files and raw .yuv
files (planar YUV of 8 to 16 bits), and reads its frame-number
strip back from whatever a chain made of it: any file FFmpeg's libraries
decode (MP4, MKV, MPEG-TS, MOV, Y4M, AVI, ...) or a pipe.

Verbs:
)";

// One row of the help table. verb is the exact word PrintHelp compares with, and text is the block
// it prints, which brings its own indent and ends with a newline.
struct VerbHelp {
    const char* verb;
    const char* text;
};

// The rows are printed in this order by the full help. They feed the help alone: RunVerb picks the
// verb by its own comparisons, so a new verb needs a row here and a branch there. Without the row
// PrintHelp shows the whole help for it, and without the branch RunVerb reports an unknown verb.
// The texts are raw strings, so quotes, backslashes and line breaks stand as typed, but a closing
// parenthesis directly followed by a double quote would end the string early.
constexpr VerbHelp kVerbs[] = {
    {"info", R"(  info FILE [--stream N] [--size WxH --pix-fmt F [--rate R]]
      Prints what the file holds as "key: value" lines. An AVI file: file,
      size (WxH), pictures, format, layout ("AVI 1.0", or "OpenDML" with the
      RIFF count), audio (yes/no, and each stream's layout: "PCM 16-bit,
      2 channels, 48000 Hz", or "not PCM, format 0xNNNN"). A Y4M file, or a raw file with the
      options as burn takes them (a raw stream on standard input or a pipe
      is described as read takes it, below): file, format (Y4M / raw), size,
      pictures, depth, sampling, colour space (Y4M), pixel format, frame
      rate ("unknown" where not given). Any other input (FILE "-" is standard
      input): file, container, stream (the one described, of how many,
      when there are several video streams; --stream N describes another;
      cover pictures are no video stream), codec, size, pixel format,
      frame rate and pictures ("unknown" where the container does not say)
      of its video stream; so also an AVI of another codec than IYUV, with "burn: refused:
      <reason>", and a named pipe, read as read reads it. "refused: <reason>"
      when the file cannot be used; for a missing file or a folder read's
      reason; for an AVI cut short (its structure runs past the end of the
      file) that it ends early.
      Exit 0 when the file has pictures that can be shown, 1 otherwise.
)"},
    {"burn", R"(  burn FILE [-o OUT] [--first N] [--last M] [--position P] [--audio-mark]
       [--size WxH --pix-fmt F [--rate R]]
      Writes a byte-exact copy of FILE in which pictures N..M carry the
      frame-number strip (41 dots, numbers 1, 2, ... in the range) with its
      centre line at P percent of the picture height. FILE is an IYUV AVI,
      a Y4M file (4:2:0 in any chroma siting, 4:2:2, 4:4:4 or mono, 8 to
      16 bits; the strip's levels scaled to the depth) or, with --size and
      --pix-fmt, a raw .yuv file. Every header and index stays valid: only
      the payloads of those pictures change, at equal size; in a Y4M or raw
      file only the strip's lines.
      Anything else FFmpeg decodes (MOV ProRes, MXF, MP4, img%04d.png) is
      burned into a new lossless file, which -o names by its extension:
      .avi IYUV (8-bit 4:2:0), .y4m or .mkv FFV1 (both in the source's
      depth and sampling; RGB as 4:4:4); the summary names the conversion.
      PCM audio is carried into .avi and .mkv (FLAC too into .mkv); other
      audio is left out, and the summary says so.
        -o, --output OUT  the copy; default "<FILE without extension and
                          trailing digits> with Time Code.avi" (.y4m, .yuv
                          for those) beside FILE; required for a new copy
        --first N         first picture with a strip (default 1)
        --last M          last picture with a strip (default: the last one)
        --position P      6 to 94 (default 94)
        --audio-mark      an AVI's PCM audio (8 to 32-bit integer, 32/64-bit
                          float, any channels and rate) gets the audio mark:
                          its sound from the start of picture N to the end
                          of picture M is replaced by silence with, at each
                          strip number 1, 1 + R, 1 + 2R, ... (R: pictures a
                          second, rounded) a tone burst one picture long in
                          every channel, its pitch one of 8 (500 to 3450 Hz)
                          by the second; placed by the audio stream's own
                          start, chunk sizes unchanged. Refused, with nothing
                          written, when an audio stream is not PCM or there
                          is none
        --size WxH        a raw file's picture size
        --pix-fmt F       a raw file's layout: yuv420p, yuv422p, yuv444p,
                          gray, or with 9, 10, 12, 14 or 16 bits
                          little-endian (yuv420p10le, gray16le, ...); the
                          pictures are counted from the file's length,
                          which must hold a whole number of them
        --rate R          a raw file's pictures per second (25, 29.97,
                          30000/1001); read and info show it
      The copy takes the target's name only when it is complete, so a failed
      or interrupted run (Ctrl+C, SIGTERM, SIGHUP) leaves nothing behind and
      an existing target is kept. A file whose structure cannot be read to
      its end is refused.
      Shows a progress bar when stderr is a terminal and a summary at the end.
      Exit 0 on success, 1 on failure.
)"},
    {"read", R"(  read FILE [--csv | --json] [--quiet] [--search] [--html REPORT.html]
       [--expect-last] [--expect-count N] [--stream N] [--freeze-ms MS]
       [--schedule S.json | --rate R] [--duration SECONDS] [--max-av-offset MS]
       [--size WxH --pix-fmt F [--rate R]] [--format NAME]
      Finds the frame-number strip in every picture, wherever it is and at
      whatever size (also after scaling or lossy coding), and checks the
      sequence of numbers. FILE is an IYUV AVI (read in place), anything
      FFmpeg's libraries decode (every picture of the best video stream in
      stream order, no rate conversion), a raw file of the layout --size,
      --pix-fmt and --rate give (as burn takes them), "-" for standard
      input, or a live stream by the URL of one of FFmpeg's protocols
      (udp://, rtp:// with an SDP file, srt://, rist://, tcp://, http(s)://
      and HLS): its packets are read on a thread of their own, the first
      second goes to FFmpeg's look at the stream, each row gains "arrival"
      (UTC microseconds at which the picture left the decoder), and Ctrl+C,
      SIGTERM or the end of --duration ends the run with its summary and
      exit code; on a terminal a status line shows the run once a second.
      Prints one row per picture (picture, number, last-picture flag, strip
      line, cell size, status: read / unreadable / no strip / damaged, time
      in seconds from the first picture, duration: seconds until the next
      picture, the last one's the nominal period), then a summary: pictures, read,
      unreadable, no strip, damaged (pictures the decoder failed on, and
      those after one until a key picture decodes cleanly, as they may
      refer to it; their strips are not looked at), dropped (numbers missing), repeated, out of
      order (the fewest pictures to move to restore the order), last flag
      seen; the timing: frame rate (declared, and measured from the median
      period), freezes (runs where one number stays on screen longer than
      --freeze-ms) with the longest, stutter (pictures whose duration is
      off the period by more than 25 %), jitter (p50 and p99 of that
      deviation) and cadence (the pattern in which the numbers come: "1:1",
      "2:3 pulldown", "25 to 30: 1 in 5 repeated", "50 to 25: every other
      dropped", ..., or "irregular"); the audio marks (burn --audio-mark):
      av marks (found of expected: the seconds the numbers read start),
      av offset (mean, min, max in ms, positive when the sound is late) and
      av drift (ms per minute, a line fitted over time), or why none was
      measured ("none found", "no audio stream", not looked for in standard
      input or a live stream). The marks are looked for in the best audio
      stream of a file (PCM in an IYUV AVI read from its chunks, any other
      sound decoded by FFmpeg), and each is paired by its pitch with the
      picture that starts its second by number, so dropped and repeated
      pictures do not move it; offsets up to 4 s either way are told
      apart. Numbers follow the wrap from 65536 back to 1. A strip counts only
      when its start and stop patterns hold and its two copies of the number
      agree, so a damaged strip is "unreadable", never a wrong number.
        --csv    rows as CSV on stdout, the summary on stderr
        --json   one object: "summary" {pictures, read, unreadable, no_strip,
                 damaged, dropped, repeated, out_of_order, last_flag_seen,
                 complete, "stopped" with the reason when the input ended
                 early or could not be read to its end, and with the
                 options below expect_count, missing_start, missing_end,
                 expect_last, frame_rate {nominal, measured}, freeze_ms,
                 freezes, longest_freeze_ms, stutter, jitter_ms {p50, p99},
                 cadence, input_errors, and with the options below
                 latency_ms or delay_ms {min, median, p99, max, measured},
                 av_marks {found, expected}, av_offset_ms {mean, min, max},
                 av_drift_ms_per_min (both null without marks, then
                 av_note says why), max_av_offset_ms when given},
                 "pictures" (the rows, "time" and "duration" null where
                 the input gives none) and "marks" ({number, video_time,
                 audio_time, offset_ms} of each mark found); with marks the
                 rows gain "av_offset_ms" at the picture that starts the
                 mark's second (CSV and table too)
        --quiet  the summary only
        --search search all of every picture; by default a picture is
                 first decoded where the strip of the picture before was,
                 and searched only when that fails
        --html REPORT.html
                 also writes a self-contained report page: the summary, the
                 strip number against the picture, the A/V offset of each
                 audio mark over time, the pictures with faults;
                 refused (exit 2, before any work) when REPORT.html is the
                 input by any name, or exists but is not a regular file
        --expect-last     a fault unless the last picture's flag is seen
        --expect-count N  numbers 1 ... N were burned: those missing before
                 the first and after the last number read ("missing start",
                 "missing end"; negative when numbers beyond N were read)
                 are faults
        --stream N        read video stream N (the container's number, as
                 ffprobe shows it) instead of the best one; with several
                 video streams the summary names the one read ("stream")
        --freeze-ms MS    the time one number may stay on screen before it
                 counts as a freeze (default two nominal periods)
        --schedule S.json the schedule play wrote: each row gains
                 "latency_ms" (arrival minus the time its number was sent;
                 a repeat counts from its first arrival), the summary
                 latency min, median, p99 and max; read when the run ends,
                 so play may write it after read starts
        --rate R          a raw file's rate; for a live stream without a
                 schedule the rate its pictures should keep from the first
                 arrival on: each row gains "delay_ms", the change of
                 latency over the run
        --duration SECONDS  ends the run after that long (a file read no
                 further stops early)
        --max-av-offset MS  a fault when an audio mark's offset is larger
                 than MS either way, or no mark was found
        --format NAME     take FILE with FFmpeg's demuxer or capture device
                 NAME (libavdevice: --format v4l2 /dev/video0); a device is
                 read live like a stream
      An input ends early when its container declares more pictures or a
      longer time than come, or an AVI's structure runs past the end of
      the file.
      Shows a progress bar when stderr is a terminal.
      Exit 0 when the sequence is complete and in order, 3 when a picture is
      unreadable or damaged, numbers were dropped, repeated or reordered, a
      picture between the first and the last code has none, no code was
      read, the input stopped or ended early (the rows read so far are
      printed), a live input lost data ("input errors"), an expectation
      is not met, or an A/V offset is beyond --max-av-offset; 1 when the file cannot be read at all (or a file's run
      is interrupted).
)"},
    {"compare", R"(  compare REFERENCE TEST [--csv | --json] [--quiet] [--html REPORT.html]
          [--min-psnr DB] [--min-ssim S] [--partial] [--stream N]
          [--max-av-offset MS]
      Reads the strip of every TEST picture and measures it against the
      REFERENCE picture (the burned copy) that carries the same number,
      whatever the chain dropped, repeated or reordered. REFERENCE is any
      file read takes but not a pipe (it is read twice); TEST also "-". A
      TEST picture of another size is scaled to the reference size, one of
      another pixel format, depth or range converted to the reference's, in
      one bicubic step as ffmpeg's scale filter; "scaled" and "converted" in
      the summary say so.
      Rows: picture, time, number, status (compared / no strip / unreadable /
      not in reference), psnr_y, psnr_u, psnr_v, psnr_avg, ssim_y, ssim_u,
      ssim_v, ssim_all, as ffmpeg's psnr and ssim filters compute them
      (PSNR "inf" for identical planes, null in JSON). Summary: pictures,
      compared, no strip, unreadable, not in reference, missing at start
      and at end (reference numbers before the lowest and after the highest
      number of the test), dropped, repeated, out of order (as read counts
      them), longest frozen run (most pictures in a row repeating the number
      before), mean, minimum and 5th
      percentile of psnr_avg (the mean from the mean squared error, as
      ffmpeg's) and of ssim_all, the pictures below each threshold, and
      the test's audio marks as read finds them (av marks, av offset, av
      drift).
        --csv    rows as CSV on stdout, the summary on stderr
        --json   one object: "reference", "test", "summary" {pictures,
                 compared, no_strip, unreadable, not_in_reference,
                 missing_start, missing_end, dropped, repeated, out_of_order,
                 longest_frozen_run, psnr_avg_mean, psnr_avg_min, psnr_avg_p5,
                 ssim_all_mean, ssim_all_min, ssim_all_p5, scaled, converted,
                 min_psnr, min_ssim, below_min_psnr, below_min_ssim,
                 complete, passed[, stopped], av_marks, av_offset_ms,
                 av_drift_ms_per_min[, av_note][, max_av_offset_ms]},
                 "pictures" and "marks"
        --quiet  the summary only
        --html REPORT.html
                 also writes a self-contained report page: the summary, the
                 strip number, PSNR and SSIM against the picture with the
                 thresholds, the A/V offset of the audio marks with its
                 limit, and the worst pictures; refused as for read
                 when it is either input or not a regular file
        --min-psnr DB   every compared picture needs psnr_avg >= DB
        --min-ssim S    every compared picture needs ssim_all >= S
        --partial       the test is a clip: the reference missing at its
                        start and end is no fault
        --stream N      measure the test's video stream N (as read does);
                        with several, the summary names the one measured
        --max-av-offset MS  as for read: a missed threshold when an audio
                        mark's offset is larger than MS either way ("A/V
                        offset beyond MS ms" after the result), or no mark
                        was found ("no audio marks to measure the A/V
                        offset")
      The reference's strips are read first; its pictures are then read by
      number as needed. An IYUV AVI reference gives them directly; any other
      is decoded twice and keeps its last pictures in 64 MB at most; one
      wanted from further back is decoded again from the key picture before
      it, reached by a seek (from the start of the file where no seek
      reaches it: pictures without times, or a seek that lands elsewhere).
      Exit 0 when the sequence is complete, every picture is in the
      reference, none of the reference is missing at the start or end
      (unless --partial) and every threshold holds, the A/V offset's
      included; 3 otherwise (faults, a picture not in the reference, the
      reference missing at the start or end, a missed threshold, nothing
      compared, or the test stopped early);
      1 when an input cannot be read.
)"},
    {"play", R"(  play FILE URL [--codec CODEC] [--rate R] [--loop N] [--schedule OUT.json]
      Plays FILE (a burned file; any input read takes but a pipe when
      --loop is more than 1) out as a live stream to URL, each picture at its
      time at the file's picture rate: MPEG-TS over udp://HOST:PORT,
      srt://HOST:PORT, rist://HOST:PORT or tcp://HOST:PORT, MPEG-TS in RTP
      over rtp://HOST:PORT, "-" (MPEG-TS on stdout) or a file (its format
      by its extension). Notes when each strip number was sent, so that
      read URL --schedule OUT.json gives each picture's latency.
        --codec CODEC   the encoder: h264 (default; libx264, ultrafast,
                        zero latency, a key picture every second),
                        mpeg2video (8 Mb/s), rawvideo (into a file whose
                        format takes it), or any encoder FFmpeg names
        --rate R        pictures per second (default: the file's)
        --loop N        play the file N times in a row
        --schedule OUT.json
                        writes {file, url, rate, start_utc_us, pictures,
                        sends: [{number, utc_us}]}: the wall-clock time in
                        microseconds (UTC) at which each picture with a
                        strip went into the encoder; also when stopped
      Ctrl+C or SIGTERM ends the stream cleanly. A summary line on stderr
      says how many pictures went out and how many left late.
      Exit 0 when the stream was played (also when stopped), 1 when the
      file cannot be read or the stream cannot be sent, 2 on bad usage.
)"},
};

// The words that RunVerb answers itself, without a verb's function. Only the full help prints this
// block; the help of a single verb leaves it out. It ends with an empty line, so PrintHelp puts no
// newline of its own between it and kCommon.
constexpr const char* kOthers = R"(  help, --help, -h
      This text; VERB --help prints the verb's part.

  --version
      Prints "vantrel-cli" and its version.

)";

// Printed in both forms of the help, since these rules hold for each verb. It ends with a single
// newline, which is why PrintHelp adds another one after it to get an empty line before the exit
// codes.
constexpr const char* kCommon = R"(Every verb takes --help (or -h), and "--" to end the options so that a
file name may start with a dash. An option may be given once; numbers are
decimal ("0x10" is refused).
)";

// The last block of both forms of the help. The figures are typed into the text and not taken from
// the kExit constants that the code returns, so a change to a constant has to be made here as
// well.
constexpr const char* kExitCodes = R"(Exit codes: 0 success, 1 failure (message on stderr; also when the output
cannot be written), 2 bad usage, 3 faults found by read or compare.
)";

}  // namespace

// Prints the reason on stderr and returns kExitUsage, so that a caller can report and leave in one
// statement, as RunVerb, main and RunInfo do. Nothing goes to stdout, where a caller may be
// collecting rows or JSON. The text can quote what was typed, such as an unknown verb, and
// therefore passes through PrintableText.
int UsageError(const std::string& text)
{
    std::cerr << "vantrel-cli: " << PrintableText(text) << "\nTry 'vantrel-cli --help'.\n";
    return kExitUsage;
}

// For failures that are not a matter of usage: it gives no hint at --help and returns no code. The
// caller chooses the exit code itself, as RunVerb does with kExitFailed when the FFmpeg module
// cannot be loaded.
void PrintError(const std::string& text) { std::cerr << "Error: " << PrintableText(text) << "\n"; }

// Looks verb up in kVerbs by exact comparison. A match prints that row with the common rules and
// the exit codes; a word that matches no row gets the whole help, without an error. The text goes
// to stdout, as help that was asked for is the output of the run, and so it is covered by the
// check in OutputWritten.
void PrintHelp(const std::string& verb)
{
    for (const VerbHelp& v : kVerbs)
        if (verb == v.verb) {
            // The heading is written here because the usage line in kIntro belongs to the full
            // help only; the row's text then starts directly with the verb's own syntax.
            std::cout << "Usage:\n" << v.text << "\n" << kCommon << "\n" << kExitCodes;
            return;
        }
    std::cout << kIntro;
    // Each text already ends its last line, so the extra newline makes an empty line between one
    // verb and the next.
    for (const VerbHelp& v : kVerbs) std::cout << v.text << "\n";
    std::cout << kOthers << kCommon << "\n" << kExitCodes;
}

namespace {
// Zero means that no flush has failed so far. FlushOutput sets it and OutputWritten reads it at
// the end of the run, when errno itself may long have been overwritten by other calls.
int g_outputError = 0;  // errno of the first failed flush of stdout
}  // namespace

// Pushes out what stdio holds for stdout. It lies outside the unnamed namespace, so a verb in
// another file can call it in the middle of a run. It returns nothing: a failure is kept in
// g_outputError, and OutputWritten turns it into a message and an exit code once the verb is done.
// Text written through std::cout is covered too, as long as the standard streams stay synchronised
// with stdio, which is their default.
void FlushOutput()
{
    // A successful call need not reset errno, so a value left by some earlier call, such as ENOENT
    // from a file that was looked for, could otherwise be recorded as the reason why the output
    // failed.
    errno = 0;
    // The first failure is kept: after ENOSPC from one flush, EIO from a later one does not
    // replace it. If fflush fails and errno is still 0, EIO stands in, so g_outputError is nonzero
    // after each failed flush, and OutputWritten can use it as a yes or no.
    if (std::fflush(stdout) != 0 && !g_outputError) g_outputError = errno ? errno : EIO;
}

namespace {

// Whatever a verb printed must have reached stdout: a full disk is a failure
// however the run went, since a caller would take the partial output as whole.
bool OutputWritten()
{
    // With the large buffer set in main, a short output may not have met the file at all until
    // this flush, so a full disk can show up here for the first time. It has to come before the
    // test below, which reads the error that it may record.
    FlushOutput();
    // Two tests, because output can be lost in two ways. A flush through FlushOutput leaves its
    // reason in g_outputError. A write that stdio makes on its own when the buffer is full leaves
    // only the stream's error flag, which stays set even when a later flush succeeds.
    if (!g_outputError && !std::ferror(stdout)) return true;
    // When only the stream's error flag is set, no errno was kept for it, and the message falls
    // back to the text for EIO. It goes to stderr, since stdout is the stream that has just
    // failed.
    std::cerr << "Error: cannot write the output: " << std::strerror(g_outputError ? g_outputError : EIO) << "\n";
    return false;
}

// Picks the job by the first word of the command line and hands back its exit code. It returns
// instead of ending the process, so that main can still check the output after the verb. args
// holds only the words behind the verb. info, burn and read are called directly, while compare and
// play are reached through the FFmpeg module's table.
int RunVerb(const std::string& verb, const Args& args)
{
    // These words count as a request for help only in the verb's place. In "burn --help" the verb
    // is burn, and --help reaches RunBurn inside args. Words that follow help itself are not
    // looked at.
    if (verb == "help" || verb == "--help" || verb == "-h") {
        PrintHelp("");
        return kExitOk;
    }
    if (verb == "--version") {
        std::cout << "vantrel-cli " << kVantrelVersion << "\n";
        return kExitOk;
    }
    // These three are part of the program, so they start without loading the module. info, for
    // one, reaches FFmpeg only when its input calls for it, through DescribeMedia, which loads the
    // module at that point.
    if (verb == "info") return RunInfo(args);
    if (verb == "burn") return RunBurn(args);
    if (verb == "read") return RunRead(args);
    // Both verbs live in the module, and it is loaded before anything looks at args. When it
    // cannot be loaded, the run therefore ends with the loader's reason and kExitFailed, whatever
    // options were given.
    if (verb == "compare" || verb == "play") {
        std::string error;
        // The loader keeps the outcome of its first call, a table or a reason, so a later call
        // from the program gets the same answer without opening the module again.
        const FfmpegModule* module = LoadFfmpegModule(error);
        if (!module) {
            PrintError(error);
            return kExitFailed;
        }
        // Only compare and play get this far, so whatever is not compare is play. The pointers can
        // be called because the loader has already compared the table's size and version with the
        // program's own.
        return verb == "compare" ? module->runCompare(args) : module->runPlay(args);
    }
    // The comparisons above are exact, case included: "Burn" ends here just as "brun" does, with
    // the word quoted in the message and kExitUsage as the result.
    return UsageError("unknown verb '" + verb + "'");
}

}  // namespace

// Sets up the output buffer, runs the verb and then checks that its output arrived, in that order.
// The process ends with the verb's code only when the output was written. If it was not,
// kExitFailed takes its place, so a read that found faults and would end with 3 ends with 1 on a
// full disk.
int main(int argc, char** argv)
{
    // Must come before argv[1] is used as the verb. With the program's name alone argc is 1; the
    // test also covers an argc of 0, where not even the name is given.
    if (argc < 2) return UsageError("a verb is missing");
    // Output that stays in the buffer fails where its error is caught and
    // named; a write stdio makes on its own loses the reason (a full disk
    // would read "Input/output error"). A terminal keeps its lines.
    static char buffer[1 << 20];  // glibc takes the size only with a buffer
    // setvbuf has to be called before anything else is done with the stream, so it stands ahead of
    // RunVerb, which may print at once. The buffer holds 1 << 20, that is 1,048,576 bytes. It is
    // static because stdio still uses it when it closes stdout at exit, after main has returned;
    // an array on main's stack would be gone by then.
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
    // Args is built from the range behind the verb. For "vantrel-cli burn a.avi -o b.avi" argc is
    // 5, and the range from argv + 2 to argv + 5 gives the three words a.avi, -o and b.avi. With a
    // verb alone argc is 2, both ends are equal and args is empty, which each verb has to cope
    // with.
    const int code = RunVerb(argv[1], Args(argv + 2, argv + argc));
    // The check runs whatever code the verb returned, so a usage error or a failed run also has
    // its remaining output flushed and tested here.
    return OutputWritten() ? code : kExitFailed;
}
