#pragma once
// The JSON that read and compare print and play writes. nlohmann-json
// serialises every value; the object around them is laid out here, one
// member a line and a long list one element a line, so that line tools and
// diffs work on it and a list of a million pictures is never held whole.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;  // the members keep the order they were set in

// value as JSON text on one line, a blank after each ':' and ','. Bytes that are not UTF-8 (a file name may
// hold any) become U+FFFD, so the text is valid JSON whatever it holds.
std::string JsonText(const Json& value);
// value rounded to decimals places, as far as the measurement goes; null
// when it is not finite (PSNR of identical pictures).
Json JsonNumber(double value, int decimals);

// One object written piece by piece to a sink:
// {
//   "key": value,
//   "list": [
//     element,
//     element
//   ]
// }
class CJsonObject {
public:
    using Sink = std::function<void(const std::string&)>;
    explicit CJsonObject(Sink sink);
    void Member(const std::string& key, const Json& value);
    // A list member whose elements come one by one until EndList.
    void BeginList(const std::string& key);
    void Element(const Json& value);
    void EndList();
    // The closing brace and a newline; nothing may follow.
    void End();

private:
    void Key(const std::string& key);

    Sink m_sink;
    bool m_firstMember = true;
    bool m_firstElement = true;
};

// A sink that prints to stdout.
CJsonObject::Sink StdoutSink();
