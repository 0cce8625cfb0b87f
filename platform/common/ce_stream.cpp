#include "ce_stream.h"

#include "wide_format.h"

#include <cstdarg>
#include <string>

int CeFwprintf(FILE* stream, const wchar_t* format, ...)
{
    if (!stream || !format) return -1;
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    // The stream is binary underneath on both builds; line ends become CR LF here.
    std::string bytes;
    for (char c : WideToUtf8(text)) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) return -1;
    return static_cast<int>(text.size());
}
