/*
 * Burns timecode strips into the pictures of one input and writes the result under another name.
 * RunBurn parses the options, then takes one of three ways: BurnYuv for Y4M and raw input,
 * BurnCopy for what has to be decoded into a new lossless file, or its own last part for an AVI
 * file that stays AVI. Each way hands its progress host to the interrupt handler before the
 * pictures are worked on, and a burn that got that far ends in Finish, which takes the handler
 * down and turns the outcome into an exit code. Picture numbers count from 1, and a last of -1
 * stands for "not given" until the picture count is known.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "avi/avi.h"
#include "cli/cli.h"
#include "cli/progress.h"
#include "image/filenames.h"
#include "media/lossless_copy.h"
#include "media/picture_source.h"
#include "platform/file.h"
#include "platform/huge_pages.h"
#include "platform/messages.h"
#include "yuv/yuv_file.h"

namespace {

// The range must name a picture of the file; last becomes count when not given.
std::optional<int> CheckRange(const std::string& source, int count, long first, long& last)
{
    // A first equal to count passes and burns one picture. A file with no pictures is refused here
    // too, since first is at least 1 and count is 0.
    if (first > count)
        return UsageError(Format("--first %ld is past the last picture: %s holds %d pictures", first, source.c_str(),
                                 count));
    // A last beyond the end is not refused: --last 500 on 100 pictures passes, and Finish clips it
    // for the message.
    if (last >= 0 && first > last)
        return UsageError(Format("--first %ld comes after --last %ld (%s holds %d pictures)", first, last,
                                 source.c_str(), count));
    // Callers pass last by reference and use it afterwards, so this replaces the -1 before it can
    // reach a burn call.
    if (last < 0) last = count;
    return std::nullopt;
}

// Common end of the three ways; first and last are the range as asked for, count the pictures in
// the file.
int Finish(CProgressHost& progress, bool ok, const std::string& output, int count, long first, long last,
           long position)
{
    // The handler holds a pointer to progress, which the callers destroy soon after this returns,
    // so it is cleared first.
    InstallInterruptHandler(nullptr);
    progress.Finish();
    // m_bClosing tells an interrupt from a real failure; both give the same exit code.
    if (!ok) {
        std::cerr << (progress.m_bClosing ? "Interrupted" : "Failed") << ": nothing was written to "
                  << PrintableText(output) << "\n";
        return kExitFailed;
    }
    // Strips are numbered from 1 at the first burned picture: first 10, last 500 and count 100
    // give to = 100, told as strips 1..91 in pictures 10..100.
    const long to = std::min(last, static_cast<long>(count));
    const double seconds = progress.Seconds();
    // The speed counts the whole file, not just the burned range, and is 0 when no time was
    // measured.
    std::fprintf(stderr, "%s: strips 1..%ld in pictures %ld..%ld of %d at %ld %%, %.2f s (%.0f pictures/s)\n",
                 PrintableText(output).c_str(), to - first + 1, first, to, count, position, seconds,
                 seconds > 0 ? count / seconds : 0.0);
    return kExitOk;
}

// A Y4M or raw file, burned in place of the same kind.
int BurnYuv(const std::string& source, const RawOptions& raw, std::string output, long first, long last,
            long position)
{
    CYuvFile file;
    if (!(raw.given ? file.OpenRaw(source, raw.layout) : file.OpenY4m(source))) {
        PrintError(file.m_strError);
        return kExitFailed;
    }
    if (output.empty()) output = ProposeTimecodeName(source, raw.given ? ".yuv" : ".y4m");
    const int count = file.m_nPictures;
    // The count is known only once the file is open, so the range cannot be checked earlier.
    if (const auto bad = CheckRange(source, count, first, last)) return *bad;
    CProgressHost progress("burning", count);
    InstallInterruptHandler(&progress);
    // The casts lose nothing: RunBurn parses first and last with an upper bound of 0x7FFFFFFF.
    const bool ok = file.Burn(output, static_cast<int>(position), static_cast<int>(first), static_cast<int>(last),
                              &progress);
    // After an interrupt the reader's error is left out, as Finish reports the interruption
    // itself.
    if (!ok && !progress.m_bClosing) PrintError(file.m_strError);
    return Finish(progress, ok, output, count, first, last, position);
}

// Anything FFmpeg decodes, into a new lossless file of the kind output names.
int BurnCopy(const std::string& source, const std::string& output, long first, long last, long position)
{
    // No name is proposed here as in the other ways, because the ending of the name decides the
    // format of the copy.
    if (output.empty())
        return UsageError("burn writes " + source +
                          " as a new file: name it with -o OUT.avi (IYUV), OUT.y4m or OUT.mkv (FFV1)");
    if (LosslessKind(output).empty())
        return UsageError("-o " + output + ": a burned copy is .avi (IYUV), .y4m or .mkv (FFV1)");
    // The picture count is still unknown, so just the two given numbers can be held against each
    // other; last may go on as -1.
    if (last >= 0 && first > last) return UsageError(Format("--first %ld comes after --last %ld", first, last));
    RestartWithHugePages();
    const LosslessCopy job{source, output, static_cast<int>(position), static_cast<int>(first),
                           static_cast<int>(last)};
    LosslessReport report;
    std::unique_ptr<CProgressHost> progress;
    // The copy calls back with its picture count once it has one, and the progress host is made
    // then. Until that call progress stays null, which the code below relies on.
    const bool ok = BurnLosslessCopy(job, report, [&](int pictures) {
        progress = std::make_unique<CProgressHost>("burning", pictures);
        InstallInterruptHandler(progress.get());
        return progress.get();
    });
    // Without a progress host the burning never began and Finish cannot be used. report.usage
    // decides between a usage error and a plain failure.
    if (!progress) {
        if (report.usage) return UsageError(report.error);
        PrintError(report.error);
        std::cerr << "Failed: nothing was written to " << PrintableText(output) << "\n";
        return kExitFailed;
    }
    if (!ok && !progress->m_bClosing) PrintError(report.error);
    // A last that was not given must be replaced here, or Finish would take -1 as the smaller
    // value and print pictures 1..-1.
    const int code =
        Finish(*progress, ok, output, report.pictures, first, last < 0 ? report.pictures : last, position);
    if (ok) {
        std::cerr << PrintableText(output) << ": " << report.conversion;
        if (!report.left.empty()) std::cerr << "; left out: " << report.left;
        std::cerr << "\n";
    }
    return code;
}

}  // namespace

int RunBurn(const Args& args)
{
    ParsedArgs parsed;
    if (const auto done = ParseArgs("burn", args,
                                    {{"--output", "-o", true},
                                     {"--first", nullptr, true},
                                     {"--last", nullptr, true},
                                     {"--position", nullptr, true},
                                     {"--size", nullptr, true},
                                     {"--pix-fmt", nullptr, true},
                                     {"--rate", nullptr, true},
                                     {"--audio-mark", nullptr, false}},
                                    parsed))
        return *done;
    if (parsed.files.empty()) return UsageError("burn needs a FILE");
    if (parsed.files.size() > 1) return UsageError("burn takes one FILE");
    const std::string& source = parsed.files[0];
    std::string output = parsed.Value("--output");
    long first = 1, last = -1, position = 94;
    // An empty output later means "propose a name", so an -o given with an empty value has to be
    // caught here.
    if (parsed.Has("--output") && output.empty()) return UsageError("-o needs a file name");
    if (parsed.Has("--first") && !ParseInt(parsed.Value("--first"), 1, 0x7FFFFFFF, first))
        return UsageError("--first needs a picture number of 1 or more");
    if (parsed.Has("--last") && !ParseInt(parsed.Value("--last"), 1, 0x7FFFFFFF, last))
        return UsageError("--last needs a picture number of 1 or more");
    if (parsed.Has("--position") && !ParseInt(parsed.Value("--position"), 6, 94, position))
        return UsageError("--position needs a whole number from 6 to 94");
    RawOptions raw;
    if (const auto bad = ParseRawOptions(parsed, source, raw)) return *bad;
    const std::string kind = LosslessKind(output);
    // Only the PCM audio of an AVI file burned in place can carry the mark.
    const bool audioMark = parsed.Has("--audio-mark");
    // This stands before the Y4M and raw way, which takes no audio mark and would drop the option
    // silently.
    if (audioMark && IsYuvInput(source, raw))
        return UsageError("--audio-mark needs an AVI file: " + source + " holds no audio");
    // A Y4M file is burned in place unless the copy is to be of another kind.
    if (IsYuvInput(source, raw) && (raw.given || (kind != "avi" && kind != "mkv")))
        return BurnYuv(source, raw, output, first, last, position);
    // Without -o, a name that is no file, no pipe, no URL and no numbered image
    // pattern is a missing AVI file to burn in place: the reader says so.
    std::error_code noFile;
    // The error_code overload keeps a failing lookup from throwing; such a name then counts as
    // missing.
    const bool missing = !std::filesystem::exists(source, noFile) && source != "-" &&
                         source.find('%') == std::string::npos && source.find("://") == std::string::npos;
    const bool ownAvi = ChooseReader(source) == MediaReader::kAvi;
    // The AVI way is left for an AVI file with no -o or an .avi output, and for a missing name
    // without -o. So in.avi with -o out.mkv is copied, and an existing in.mkv without -o goes to
    // BurnCopy, which asks for a name.
    if (!(missing && output.empty()) && (!ownAvi || (!output.empty() && kind != "avi"))) {
        if (audioMark) return UsageError("--audio-mark marks an IYUV AVI file burned in place, not a new copy");
        return BurnCopy(source, output, first, last, position);
    }
    if (output.empty()) output = ProposeTimecodeName(source);

    CAVI avi;
    AviError refusal;
    const bool opened = avi.Open(source, refusal);
    // A walk refused after some pictures still opens: the copy refuses it later.
    if (avi.m_walkError) PrintError(avi.m_walkError.text);
    if (!opened) {
        if (!refusal.text.empty()) PrintError(refusal.text);
        if (!missing && avi.GetPictureCount() == 0) PrintError(source + " holds no pictures to burn into.");
        return kExitFailed;
    }
    const int count = avi.GetPictureCount();
    if (const auto bad = CheckRange(source, count, first, last)) return *bad;
    // Must be set before the burn call below, which has no parameter for it.
    avi.m_bAudioMark = audioMark;
    CProgressHost progress("burning", count);
    InstallInterruptHandler(&progress);
    const bool ok = avi.SequenzTimecodeEinblenden(output, static_cast<int>(position), static_cast<int>(first),
                                                  static_cast<int>(last), &progress);
    return Finish(progress, ok, output, count, first, last, position);
}
