// vantrel-cli: the main jobs of Vantrel without a window.
#include <cstdio>
#include <iostream>

#include "cli/cli.h"
#include "vantrel_version.h"

namespace {

constexpr const char* kHelp = R"(Usage: vantrel-cli VERB [OPTIONS]

Vantrel prepares video test material from uncompressed IYUV/I420 AVI files
(AVI 1.0 and OpenDML, with or without audio), and reads its frame-number
strip back from whatever a chain made of it: any file FFmpeg's libraries
decode (MP4, MKV, MPEG-TS, MOV, Y4M, AVI, ...) or a pipe.

Verbs:
  info FILE
      Prints what the file holds as "key: value" lines. An AVI file: file,
      size (WxH), pictures, format, layout ("AVI 1.0", or "OpenDML" with the
      RIFF count), audio (yes/no). Any other input (FILE "-" is standard
      input): file, container, codec, size, pixel format, frame rate and
      pictures ("unknown" where the container does not say) of its video
      stream; so also an AVI of another codec than IYUV, with "burn: refused:
      <reason>". "refused: <reason>" when the file cannot be used.
      Exit 0 when the file has pictures that can be shown, 1 otherwise.

  burn FILE [-o OUT] [--first N] [--last M] [--position P]
      Writes a byte-exact copy of FILE in which pictures N..M carry the
      frame-number strip (41 dots, numbers 1, 2, ... in the range) with its
      centre line at P percent of the picture height. Every header and index
      stays valid: only the payloads of those pictures change, at equal size.
        -o, --output OUT  the copy; default "<FILE without extension and
                          trailing digits> with Time Code.avi" beside FILE
        --first N         first picture with a strip (default 1)
        --last M          last picture with a strip (default: the last one)
        --position P      6 to 94 (default 94)
      The copy takes the target's name only when it is complete, so a failed
      or interrupted run (Ctrl+C, SIGTERM, SIGHUP) leaves nothing behind and
      an existing target is kept. A file whose structure cannot be read to
      its end is refused. "--" ends the options.
      Shows a progress bar when stderr is a terminal and a summary at the end.
      Exit 0 on success, 1 on failure.

  read FILE [--csv | --json] [--quiet] [--search] [--html REPORT.html]
      Finds the frame-number strip in every picture, wherever it is and at
      whatever size (also after scaling or lossy coding), and checks the
      sequence of numbers. FILE is an IYUV AVI (read in place), anything
      FFmpeg's libraries decode (every picture of the best video stream in
      stream order, no rate conversion), or "-" for standard input.
      Prints one row per picture (picture, number, last-picture flag, strip
      line, cell size, status: read / unreadable / no strip / damaged, time
      in seconds from the first picture), then a summary: pictures, read,
      unreadable, no strip, damaged (pictures the decoder failed on; their
      strips are not trusted), dropped (numbers missing), repeated, out of
      order (the fewest pictures to move to restore the order), last flag
      seen. Numbers follow the wrap from 65536 back to 1. A strip counts only
      when its start and stop patterns hold and its two copies of the number
      agree, so a damaged strip is "unreadable", never a wrong number.
        --csv    rows as CSV on stdout, the summary on stderr
        --json   one object: "summary" {pictures, read, unreadable, no_strip,
                 damaged, dropped, repeated, out_of_order, last_flag_seen,
                 complete, and "stopped" with the reason when the input
                 could not be read to its end} and "pictures" (the rows,
                 "time" null where the input gives none)
        --quiet  the summary only
        --search search all of every picture; by default a picture is
                 first decoded where the strip of the picture before was,
                 and searched only when that fails
        --html REPORT.html
                 also writes a self-contained report page: the summary, the
                 strip number against the picture, the pictures with faults
      Shows a progress bar when stderr is a terminal.
      Exit 0 when the sequence is complete and in order, 3 when a picture is
      unreadable or damaged, numbers were dropped, repeated or reordered, a
      picture between the first and the last code has none, no code was
      read, or the input stopped early (the rows read so far are printed);
      1 when the file cannot be read at all.

  compare REFERENCE TEST [--csv | --json] [--quiet] [--html REPORT.html]
          [--min-psnr DB] [--min-ssim S] [--partial]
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
      ffmpeg's) and of ssim_all, and the pictures below each threshold.
        --csv    rows as CSV on stdout, the summary on stderr
        --json   one object: "reference", "test", "summary" {pictures,
                 compared, no_strip, unreadable, not_in_reference,
                 missing_start, missing_end, dropped, repeated, out_of_order,
                 longest_frozen_run, psnr_avg_mean, psnr_avg_min, psnr_avg_p5,
                 ssim_all_mean, ssim_all_min, ssim_all_p5, scaled, converted,
                 min_psnr, min_ssim, below_min_psnr, below_min_ssim,
                 complete, passed[, stopped]} and "pictures"
        --quiet  the summary only
        --html REPORT.html
                 also writes a self-contained report page: the summary, the
                 strip number, PSNR and SSIM against the picture with the
                 thresholds, and the worst pictures
        --min-psnr DB   every compared picture needs psnr_avg >= DB
        --min-ssim S    every compared picture needs ssim_all >= S
        --partial       the test is a clip: the reference missing at its
                        start and end is no fault
      The reference's strips are read first; its pictures are then read by
      number as needed. An IYUV AVI reference gives them directly; any other
      is decoded twice and keeps its last pictures in 64 MB at most; one
      wanted from further back is decoded again from its key picture.
      Exit 0 when the sequence is complete, every picture is in the
      reference, none of the reference is missing at the start or end
      (unless --partial) and every threshold holds; 3 otherwise (faults, a
      picture not in the reference, the reference missing at the start or
      end, a missed threshold, nothing compared, or the test stopped early);
      1 when an input cannot be read.

  help, --help, -h
      This text.

  --version
      Prints "vantrel-cli" and its version.

Exit codes: 0 success, 1 failure (message on stderr), 2 bad usage,
3 faults found by read or compare.
)";

}  // namespace

bool ParseInt(const std::string& text, long lo, long hi, long& value)
{
    // Plain decimal digits only: no sign, no blanks, no other base.
    if (text.empty() || text.size() > 12) return false;
    long v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return false;
    value = v;
    return true;
}

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

int UsageError(const std::string& text)
{
    std::cerr << "vantrel-cli: " << text << "\nTry 'vantrel-cli --help'.\n";
    return kExitUsage;
}

int main(int argc, char** argv)
{
    if (argc < 2) return UsageError("a verb is missing");
    const std::string verb = argv[1];
    const Args args(argv + 2, argv + argc);
    if (verb == "help" || verb == "--help" || verb == "-h") {
        std::cout << kHelp;
        return kExitOk;
    }
    if (verb == "--version") {
        std::cout << "vantrel-cli " << kVantrelVersion << "\n";
        return kExitOk;
    }
    if (verb == "info") return RunInfo(args);
    if (verb == "burn") return RunBurn(args);
    if (verb == "read") return RunRead(args);
    if (verb == "compare") return RunCompare(args);
    return UsageError("unknown verb '" + verb + "'");
}
