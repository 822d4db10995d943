/*
 * Routes messages to one replaceable sink and provides the text helpers around it. ShowMessage
 * passes its arguments to whatever g_sink points at, which is the console sink until
 * SetMessageSink installs another. The console sink cleans its output with PrintableText, which
 * walks the text by Utf8Sequence and escapes through Format. The parsers accept a narrow syntax
 * and leave the caller's value untouched when they return false.
 */
#include "platform/messages.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
CConsoleMessageSink g_console;
IMessageSink* g_sink = &g_console;
}  // namespace

void CConsoleMessageSink::Show(const std::string& caption, const std::string& text, MessageIcon)
{
    std::string lines;
    // PrintableText would escape a newline as well, so the text is split first and the breaks are
    // put back. With "a\nb" the passes start at 0 and 2, and the third start, 4, ends the loop.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        lines += PrintableText(text.substr(at, end - at)) + (end < text.size() ? "\n" : "");
        at = end + 1;
    }
    std::cerr << PrintableText(caption) << ": " << lines << std::endl;
}

void CRecordingMessageSink::Show(const std::string& caption, const std::string& text, MessageIcon icon)
{
    m_messages.push_back({caption, text, icon});
}

std::vector<std::string> CRecordingMessageSink::Texts() const
{
    std::vector<std::string> texts;
    for (const auto& m : m_messages) texts.push_back(m.text);
    return texts;
}

IMessageSink* SetMessageSink(IMessageSink* sink)
{
    IMessageSink* previous = g_sink;
    // The pointer is stored without ownership: a sink must outlive its time as the installed one.
    g_sink = sink ? sink : &g_console;
    return previous;
}

void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon)
{
    g_sink->Show(caption, text, icon);
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf uses up the va_list it is given, so the measuring pass gets a copy and the writing
    // pass the original.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        // The size plus one lets vsnprintf put its terminator on the string's own.
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}

size_t Utf8Sequence(const std::string& text, size_t at, char32_t& cp)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    // C0, C1 and anything above F4 cannot start a valid sequence, nor can a continuation byte.
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return 0;
    // The mask keeps the lead's payload bits, 0x1F for two bytes. C3 A9 gives 3, then 3 << 6 |
    // 0x29 = 0xE9.
    char32_t value = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(at + i) & 0x3F);
    }
    // The smallest code point that needs each length; a lower value is an overlong form.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    cp = value;
    return length;
}

std::string PrintableText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        char32_t cp = 0;
        size_t length = Utf8Sequence(text, at, cp);
        if (length == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            // Each byte of the character, so that the text can be told back.
            length = std::max<size_t>(length, 1);
            for (size_t i = 0; i < length; ++i)
                out += Format("\\x%02x", static_cast<unsigned char>(text[at + i]));
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out;
}

bool ParseInt(const std::string& text, long lo, long hi, long& value)
{
    // Twelve digits at most keep v far from overflowing a 64-bit long.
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

double Rounded(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    // Rounded(-0.04, 1) comes to -0 here, which compares equal to 0 and is replaced.
    return rounded == 0 ? 0.0 : rounded;
}

bool ParseReal(const std::string& text, double lo, double hi, double& value)
{
    // strtod alone would also take hexadecimal, "inf", "nan", exponents and blanks.
    if (text.empty() || text.size() > 24) return false;
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.') ++points;
        else if (c != '-' || i != 0) return false;
    }
    if (digits == 0 || points > 1) return false;
    const double v = std::strtod(text.c_str(), nullptr);
    // Written as a negation so that a NaN bound also fails.
    if (!(v >= lo && v <= hi)) return false;
    value = v;
    return true;
}
