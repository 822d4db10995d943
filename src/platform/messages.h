#pragma once
// The one place where the core shows a message box. The host installs a sink:
// the desktop shows a modal box, the command line prints, tests record.
#include <string>
#include <vector>

enum class MessageIcon { None, Error, Warning, Information };

class IMessageSink {
public:
    virtual ~IMessageSink() = default;
    // Shows the text and returns once the user has acknowledged it.
    virtual void Show(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// Prints "caption: text" to stderr, each line as PrintableText.
class CConsoleMessageSink : public IMessageSink {
public:
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;
};

// Keeps every message for inspection.
class CRecordingMessageSink : public IMessageSink {
public:
    struct Message {
        std::string caption, text;
        MessageIcon icon;
    };
    std::vector<Message> m_messages;
    void Show(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // The texts alone, in order.
    std::vector<std::string> Texts() const;
};

// Installs a sink (null restores the console sink) and returns the previous one.
IMessageSink* SetMessageSink(IMessageSink* sink);
void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon);

// Caption of the plain boxes that bear the application's title.
inline constexpr const char* kApplicationTitle = "Vantrel";

// printf-style formatting into a std::string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Parses a whole decimal integer within [lo, hi]: plain digits only, no
// sign, blank or other base.
bool ParseInt(const std::string& text, long lo, long hi, long& value);
// Parses a decimal number ("-0.5", "40", ".25"; no exponent, no other base)
// within [lo, hi].
bool ParseReal(const std::string& text, double lo, double hi, double& value);
// value rounded to decimals places; one that rounds to zero is 0, never -0.
double Rounded(double value, int decimals);

// The length (1 to 4) of the UTF-8 sequence at text[at] with its code point
// in cp; 0 when the bytes there are not valid UTF-8 (overlong forms and
// surrogates included).
size_t Utf8Sequence(const std::string& text, size_t at, char32_t& cp);
// text for a terminal: control characters (C0, DEL, C1) and bytes that are
// not UTF-8 as \xNN, so that a file name cannot move the cursor or clear
// the screen. Everything printable, any script, stays as it is.
std::string PrintableText(const std::string& text);
