#include "platform/messages.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>

namespace {
CConsoleMessageSink g_console;
IMessageSink* g_sink = &g_console;
}  // namespace

void CConsoleMessageSink::Show(const std::string& caption, const std::string& text, MessageIcon)
{
    std::cerr << caption << ": " << text << std::endl;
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
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, args);
    }
    va_end(args);
    return out;
}
