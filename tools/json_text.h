// JSON output of the tools: every JSON text they print is written through JsonWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A JSON string of UTF-8 text: quoted, with the quote, the backslash and the control characters
// escaped (the common ones by letter). Other bytes pass unchanged.
std::string JsonString(const std::string& utf8);

// Builds one JSON value. A container is laid out on one line ({"a": 1, "b": 2}) or one member
// per line, indented two spaces a level; an empty one is {} or [] either way.
class JsonWriter {
  public:
    enum class Layout { Inline, Lines };
    JsonWriter& BeginObject(Layout layout = Layout::Inline);
    JsonWriter& BeginArray(Layout layout = Layout::Inline);
    JsonWriter& End();
    // The name of the object member whose value comes next.
    JsonWriter& Key(const char* key);
    JsonWriter& String(const std::string& utf8);
    JsonWriter& StringOrNull(const std::string& utf8); // null when empty
    JsonWriter& StringList(const std::vector<std::string>& utf8Items);
    JsonWriter& Number(int64_t value);
    // A number with `decimals` digits after the point ("12.5").
    JsonWriter& Real(double value, int decimals);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();
    // The value so far, ended by a line end once every container is closed.
    std::string Text() const;

  private:
    // The separator and indentation before the next member.
    void Next();
    struct Open {
        char close;
        Layout layout;
        bool any;
    };
    std::vector<Open> open_;
    bool afterKey_ = false;
    std::string out_;
};
