// JSON output of the tools.
#pragma once

#include <string>

// A JSON string of UTF-8 text: quoted, with the quote, the backslash and the control characters
// escaped (the common ones by letter). Other bytes pass unchanged.
std::string JsonString(const std::string& utf8);
