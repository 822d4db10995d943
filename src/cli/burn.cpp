#include <algorithm>
#include <cstdio>
#include <iostream>

#include "avi/avi.h"
#include "cli/cli.h"
#include "cli/progress.h"
#include "image/filenames.h"
#include "platform/file.h"
#include "platform/messages.h"

int RunBurn(const Args& args)
{
    std::string source, output;
    long first = 1, last = -1, position = 94;
    bool outputGiven = false, options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        if (!options) {
            if (!source.empty()) return UsageError("burn takes one FILE");
            source = a;
            continue;
        }
        const auto value = [&](const char* what) -> const std::string* {
            if (i + 1 >= args.size()) {
                UsageError(std::string(what) + " needs a value");
                return nullptr;
            }
            return &args[++i];
        };
        if (a == "-o" || a == "--output") {
            const std::string* v = value("-o");
            if (!v) return kExitUsage;
            if (v->empty()) return UsageError("-o needs a file name");
            output = *v;
            outputGiven = true;
        } else if (a == "--first" || a == "--last") {
            const std::string* v = value(a.c_str());
            if (!v) return kExitUsage;
            if (!ParseInt(*v, 1, 0x7FFFFFFF, a == "--first" ? first : last))
                return UsageError(a + " needs a picture number of 1 or more");
        } else if (a == "--position") {
            const std::string* v = value("--position");
            if (!v) return kExitUsage;
            if (!ParseInt(*v, 6, 94, position)) return UsageError("--position needs a whole number from 6 to 94");
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else if (source.empty()) {
            source = a;
        } else {
            return UsageError("burn takes one FILE");
        }
    }
    if (source.empty()) return UsageError("burn needs a FILE");
    if (!outputGiven) output = ProposeTimecodeName(source);

    CAVI avi;
    if (!avi.Open(source)) {
        if (avi.GetPictureCount() == 0) std::cerr << "Error: " << source << " holds no pictures to burn into.\n";
        return kExitFailed;
    }
    const int count = avi.GetPictureCount();
    if (first > count)
        return UsageError(Format("--first %ld is past the last picture: %s holds %d pictures", first, source.c_str(),
                                 count));
    if (last >= 0 && first > last)
        return UsageError(Format("--first %ld comes after --last %ld (%s holds %d pictures)", first, last,
                                 source.c_str(), count));
    if (last < 0) last = count;
    CProgressHost progress("burning", count);
    InstallInterruptHandler(&progress);
    const bool ok = avi.SequenzTimecodeEinblenden(output, static_cast<int>(position), static_cast<int>(first),
                                                  static_cast<int>(last), &progress);
    InstallInterruptHandler(nullptr);
    progress.Finish();
    if (!ok) {
        std::cerr << (progress.m_bClosing ? "Interrupted" : "Failed") << ": nothing was written to " << output << "\n";
        return kExitFailed;
    }
    const long to = std::min(last, static_cast<long>(count));
    const double seconds = progress.Seconds();
    std::fprintf(stderr, "%s: strips 1..%ld in pictures %ld..%ld of %d at %ld %%, %.2f s (%.0f pictures/s)\n",
                 output.c_str(), to - first + 1, first, to, count, position, seconds,
                 seconds > 0 ? count / seconds : 0.0);
    return kExitOk;
}
