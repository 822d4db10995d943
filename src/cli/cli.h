#pragma once
// The verbs of vantrel-cli. Each gets the arguments after its name and
// returns the process exit code.
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "media/picture_source.h"
#include "yuv/yuv_file.h"

using Args = std::vector<std::string>;

// Exit codes shared by the verbs.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitFaults = 3 };

int RunInfo(const Args& args);
int RunBurn(const Args& args);
int RunRead(const Args& args);
// In the FFmpeg module (cli/ffmpeg_module.h), reached through it.
int RunCompare(const Args& args);
int RunPlay(const Args& args);

// One option a verb takes.
struct OptionSpec {
    const char* name;             // "--output": the key in ParsedArgs
    const char* alias = nullptr;  // "-o"
    bool takesValue = false;      // the next argument is its value, whatever it looks like
};

// A verb's arguments: the options by name (a flag holds ""), the rest in order.
struct ParsedArgs {
    std::map<std::string, std::string> options;
    std::vector<std::string> files;
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The option's value; empty when not given.
    std::string Value(const std::string& name) const;
};

// Splits a verb's arguments by its table of options. Each option may come
// once, anywhere; "--" ends the options; "-" alone is a file (standard input);
// --help (or -h) prints the verb's help. Gives nothing when the verb goes on,
// else the exit code to return: 0 after the help, kExitUsage after a usage
// error (already printed).
std::optional<int> ParseArgs(const std::string& verb, const Args& args, std::initializer_list<OptionSpec> table,
                             ParsedArgs& parsed);
// Whether path may take what an option writes (its name and what it is:
// "--html", "report"), checked before any work: not when it is one of the
// inputs ("-" is standard input), also through links or other names, nor when
// it exists as anything but a regular file (a device, a FIFO, a folder),
// which the output would replace. false with the reason in error.
bool TargetAllowed(const std::string& option, const std::string& what, const std::string& path,
                   const std::vector<std::string>& inputs, std::string& error);
// Writes text to path through an unnamed file beside it that takes the name
// only when complete, so that a failure leaves nothing partial; false with
// the reason in error.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& error);
// Prints "Error: text" on stderr, the text as PrintableText.
void PrintError(const std::string& text);
// Flushes stdout; a failure is reported when the verb ends (exit 1).
void FlushOutput();
// Prints "vantrel-cli: text" and a hint to --help on stderr; gives kExitUsage.
int UsageError(const std::string& text);
// Prints a verb's part of the help ("" for all of it) on stdout.
void PrintHelp(const std::string& verb);

// A raw .yuv input as --size WxH, --pix-fmt and --rate describe it (burn,
// read and info take them).
struct RawOptions {
    bool given = false;  // --size or --pix-fmt
    YuvLayout layout;
    std::string rate;  // as given; empty when not
    double rateValue = 0;
};
// Checks the raw options of parsed; gives kExitUsage after a message when
// they are wrong or incomplete, or a raw .yuv name comes without them.
// rateAlone: --rate may come without a raw layout (read: the rate at which
// a live stream's pictures should arrive).
std::optional<int> ParseRawOptions(const ParsedArgs& parsed, const std::string& file, RawOptions& raw,
                                   bool rateAlone = false);
// How a picture source is to take the input: the raw layout and rate when
// given, the demuxer or device as --format names it.
InputFormat InputFormatOf(const RawOptions& raw, const std::string& demuxer = "");
// Y4M and raw inputs, which burn takes without FFmpeg.
bool IsYuvInput(const std::string& file, const RawOptions& raw);
// Pictures per second as info prints them ("25", "29.97").
std::string RateText(double rate);
int DescribeYuv(const std::string& name, const RawOptions& raw);
