// vantrel-cli read: finds the frame-number strip in every picture of a file
// and checks the sequence of numbers, for material that went through a chain.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "avi/avi.h"
#include "avi/block_reader.h"
#include "cli/cli.h"
#include "cli/progress.h"
#include "platform/messages.h"
#include "timecode/strip_reader.h"
#include "timecode/strip_sequence.h"

namespace {

enum class Style { kTable, kCsv, kJson };

const char* ResultText(CStripReader::Result result)
{
    switch (result) {
    case CStripReader::Result::kRead: return "read";
    case CStripReader::Result::kUnreadable: return "unreadable";
    case CStripReader::Result::kNoStrip: break;
    }
    return "no strip";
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

void PrintRow(Style style, int picture, const CStripReader::Reading& r, bool firstRow)
{
    const bool read = r.result == CStripReader::Result::kRead, seen = r.top >= 0;
    switch (style) {
    case Style::kTable:
        if (firstRow) std::printf("picture  number  last  line   cell  status\n");
        std::printf("%7d  %6s  %4s  %4s  %5s  %s\n", picture, read ? std::to_string(r.number).c_str() : "-",
                    read ? (r.last ? "yes" : "no") : "-", seen ? std::to_string(r.line).c_str() : "-",
                    seen ? Format("%.2f", r.cell).c_str() : "-", ResultText(r.result));
        break;
    case Style::kCsv:
        if (firstRow) std::printf("picture,number,last,line,cell,status\n");
        std::printf("%d,%s,%s,%s,%s,%s\n", picture, read ? std::to_string(r.number).c_str() : "",
                    read ? (r.last ? "1" : "0") : "", seen ? std::to_string(r.line).c_str() : "",
                    seen ? Format("%.2f", r.cell).c_str() : "", ResultText(r.result));
        break;
    case Style::kJson:
        std::printf("%s\n    {\"picture\": %d, \"status\": \"%s\", \"number\": %s, \"last\": %s, \"line\": %s, "
                    "\"cell\": %s}",
                    firstRow ? "" : ",", picture, ResultText(r.result),
                    read ? std::to_string(r.number).c_str() : "null", read ? (r.last ? "true" : "false") : "null",
                    seen ? std::to_string(r.line).c_str() : "null", seen ? Format("%.2f", r.cell).c_str() : "null");
        break;
    }
}

void PrintSummary(Style style, const CStripSequence::Summary& s)
{
    if (style == Style::kJson) {
        std::printf("  \"summary\": {\"pictures\": %d, \"read\": %d, \"unreadable\": %d, \"no_strip\": %d, "
                    "\"dropped\": %d, \"repeated\": %d, \"out_of_order\": %d, \"last_flag_seen\": %s, "
                    "\"complete\": %s}",
                    s.pictures, s.read, s.unreadable, s.noStrip, s.dropped, s.repeated, s.outOfOrder,
                    s.lastFlagSeen ? "true" : "false", s.Complete() ? "true" : "false");
        return;
    }
    // With --csv the rows alone go to stdout, so that it stays one table.
    FILE* out = style == Style::kCsv ? stderr : stdout;
    std::fprintf(out,
                 "pictures:      %d\nread:          %d\nunreadable:    %d\nno strip:      %d\ndropped:       %d\n"
                 "repeated:      %d\nout of order:  %d\nlast flag:     %s\nresult:        %s\n",
                 s.pictures, s.read, s.unreadable, s.noStrip, s.dropped, s.repeated, s.outOfOrder,
                 s.lastFlagSeen ? "seen" : "not seen",
                 s.Complete()     ? "complete"
                 : s.read == 0    ? "no code read"
                 : s.unreadInside ? "faults (and pictures without a code inside the sequence)"
                                  : "faults");
}

}  // namespace

int RunRead(const Args& args)
{
    std::string source;
    Style style = Style::kTable;
    bool quiet = false, styleGiven = false, search = false;
    for (const std::string& a : args) {
        if (a == "--csv" || a == "--json") {
            if (styleGiven) return UsageError("--csv and --json exclude each other");
            styleGiven = true;
            style = a == "--csv" ? Style::kCsv : Style::kJson;
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (a == "--search") {
            search = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError("unknown option '" + a + "'");
        } else if (source.empty()) {
            source = a;
        } else {
            return UsageError("read takes one FILE");
        }
    }
    if (source.empty()) return UsageError("read needs a FILE");

    CAVI avi;
    if (!avi.Open(source)) {
        if (avi.GetPictureCount() == 0) std::cerr << "Error: " << source << " holds no pictures to read.\n";
        return kExitFailed;
    }
    const int width = avi.m_nWidth, height = avi.m_nHeight;
    const uint64_t frameBytes = avi.FrameBytes();
    CBlockReader reader;
    if (!reader.Open(source)) {
        std::cerr << "Error: can't open " << source << "\n";
        return kExitFailed;
    }
    std::vector<uint8_t> luma(static_cast<size_t>(width) * height);
    const CStripReader stripReader;
    CStripSequence sequence;
    std::vector<CStripReader::Reading> readings;
    readings.reserve(static_cast<size_t>(avi.GetPictureCount()));
    // Reads lines first ... last of the picture's luma into their place in luma.
    const auto readLines = [&](const CPicture* record, int first, int last) {
        const int64_t count = static_cast<int64_t>(last - first + 1) * width;
        reader.Seek(static_cast<int64_t>(record->m_nFilePos) + static_cast<int64_t>(first) * width);
        return reader.Read(luma.data() + static_cast<size_t>(first) * width, count) == count;
    };

    CProgressHost progress("reading", avi.GetPictureCount());
    InstallInterruptHandler(&progress);
    CStripReader::Reading where;  // the last place a strip was seen
    int previous = 0;             // the last number read
    int picture = 1;
    for (const CPicture* record = avi.m_pFirstPicture; record; record = record->m_pNext, ++picture) {
        CStripReader::Reading r;
        // A chunk of another size is no picture of this file's format: no strip in it.
        if (record->m_nSize == frameBytes) {
            if (where.top >= 0 && !search) {
                int first = 0, last = 0;
                CStripReader::DecodeLines(where, height, first, last);
                if (!readLines(record, first, last)) break;
                r = stripReader.Decode(luma.data(), width, height, width, where);
            }
            if (r.result != CStripReader::Result::kRead) {
                if (!readLines(record, 0, height - 1)) break;
                r = stripReader.Find(luma.data(), width, height, width, previous);
            }
        }
        if (r.top >= 0) where = r;
        if (r.result == CStripReader::Result::kRead) previous = r.number;
        sequence.Add(r);
        readings.push_back(r);
        progress.RefreshTitleAndViews();
        if (progress.m_bClosing) break;
    }
    InstallInterruptHandler(nullptr);
    progress.Finish();
    if (progress.m_bClosing) {
        std::cerr << "Interrupted after " << readings.size() << " pictures.\n";
        return kExitFailed;
    }
    if (picture <= avi.GetPictureCount()) {
        std::cerr << "Error: picture " << picture << " of " << source
                  << " cannot be read whole: the file ends early or cannot be read.\n";
        return kExitFailed;
    }

    const CStripSequence::Summary summary = sequence.Tally();
    if (style == Style::kJson) {
        std::printf("{\n  \"file\": %s,\n", JsonString(source).c_str());
        PrintSummary(style, summary);
        if (!quiet) {
            std::printf(",\n  \"pictures\": [");
            for (size_t i = 0; i < readings.size(); ++i) PrintRow(style, static_cast<int>(i) + 1, readings[i], i == 0);
            std::printf("\n  ]");
        }
        std::printf("\n}\n");
    } else {
        if (!quiet)
            for (size_t i = 0; i < readings.size(); ++i) PrintRow(style, static_cast<int>(i) + 1, readings[i], i == 0);
        if (!quiet && style == Style::kTable) std::printf("\n");
        PrintSummary(style, summary);
    }
    const double seconds = progress.Seconds();
    std::fprintf(stderr, "%s: %d pictures read in %.2f s (%.0f pictures/s)\n", source.c_str(), summary.pictures,
                 seconds, seconds > 0 ? summary.pictures / seconds : 0.0);
    return summary.Complete() ? kExitOk : kExitFaults;
}
