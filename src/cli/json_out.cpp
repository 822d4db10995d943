/*
 * Turns JSON values into one-line text and lays an object out piece by piece through a sink. Key
 * opens the object or separates its members, and two flags record whether a member or a list
 * element has been written yet. BeginList, Element and EndList must come in that order, and End
 * last.
 */
#include "cli/json_out.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "platform/messages.h"

std::string JsonText(const Json& value)
{
    const std::string compact = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // A blank after each ':' and ',' between values, as people write JSON on one line.
    std::string out;
    out.reserve(compact.size() + compact.size() / 4);
    // Marks inside a string get no blank: {"a:b":[1,2]} becomes {"a:b": [1, 2]}. After a
    // backslash, escaped keeps a quote from ending the string.
    bool inString = false, escaped = false;
    for (const char ch : compact) {
        out += ch;
        if (inString) {
            if (escaped) escaped = false;
            else if (ch == '\\') escaped = true;
            else if (ch == '"') inString = false;
        } else if (ch == '"') {
            inString = true;
        } else if (ch == ':' || ch == ',') {
            out += ' ';
        }
    }
    return out;
}

Json JsonNumber(double value, int decimals)
{
    return std::isfinite(value) ? Json(Rounded(value, decimals)) : Json(nullptr);
}

CJsonObject::CJsonObject(Sink sink) : m_sink(std::move(sink)) {}

void CJsonObject::Key(const std::string& key)
{
    m_sink(std::string(m_firstMember ? "{\n  " : ",\n  ") + JsonText(key) + ": ");
    m_firstMember = false;
}

void CJsonObject::Member(const std::string& key, const Json& value)
{
    Key(key);
    m_sink(JsonText(value));
}

void CJsonObject::BeginList(const std::string& key)
{
    Key(key);
    m_sink("[");
    m_firstElement = true;
}

void CJsonObject::Element(const Json& value)
{
    m_sink((m_firstElement ? "\n    " : ",\n    ") + JsonText(value));
    m_firstElement = false;
}

// An empty list closes at once as [], any other on a line of its own.
void CJsonObject::EndList() { m_sink(m_firstElement ? "]" : "\n  ]"); }

void CJsonObject::End() { m_sink(m_firstMember ? "{}\n" : "\n}\n"); }

CJsonObject::Sink StdoutSink()
{
    return [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
}
