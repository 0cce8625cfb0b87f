#include "json_text.h"

#include <cstdio>

std::string JsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The unsigned loop variable matters: as signed char, bytes from 0x80 up would be
            // negative and be escaped here.
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    return out + "\"";
}

void JsonWriter::Next()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (open_.empty()) return;
    Open& open = open_.back();
    if (open.layout == Layout::Lines)
        out_ += (open.any ? ",\n" : "\n") + std::string(2 * open_.size(), ' ');
    else if (open.any)
        out_ += ", ";
    open.any = true;
}

JsonWriter& JsonWriter::BeginObject(Layout layout)
{
    Next();
    out_ += '{';
    open_.push_back({'}', layout, false});
    return *this;
}

JsonWriter& JsonWriter::BeginArray(Layout layout)
{
    Next();
    out_ += '[';
    open_.push_back({']', layout, false});
    return *this;
}

JsonWriter& JsonWriter::End()
{
    const Open open = open_.back();
    open_.pop_back();
    if (open.layout == Layout::Lines && open.any) out_ += "\n" + std::string(2 * open_.size(), ' ');
    out_ += open.close;
    return *this;
}

JsonWriter& JsonWriter::Key(const char* key)
{
    Next();
    out_ += JsonString(key) + ": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& utf8)
{
    Next();
    out_ += JsonString(utf8);
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(const std::string& utf8)
{
    return utf8.empty() ? Null() : String(utf8);
}

JsonWriter& JsonWriter::StringList(const std::vector<std::string>& utf8Items)
{
    BeginArray();
    for (const std::string& item : utf8Items)
        String(item);
    return End();
}

JsonWriter& JsonWriter::Number(int64_t value)
{
    Next();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Real(double value, int decimals)
{
    Next();
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out_ += text;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value)
{
    Next();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    Next();
    out_ += "null";
    return *this;
}

std::string JsonWriter::Text() const
{
    return open_.empty() ? out_ + "\n" : out_;
}
