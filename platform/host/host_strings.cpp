// Host build: the API's wide string calls (wsprintfW, lstrcmpiW, lstrlenW).
#include "host_api.h"

#include "host_paths.h"

#include "common/wide_format.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cwchar>
#include <string>

// The platform formats into at most 1024 characters: longer output keeps its first 1023 and
// the terminator, and the result is then 1024.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    if (!buffer || !format) return 0;
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    const size_t kLimit = 1024;
    size_t kept = std::min(text.size(), kLimit - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept), buffer);
    buffer[kept] = L'\0';
    return text.size() >= kLimit - 1 ? static_cast<int>(kLimit) : static_cast<int>(kept);
}

// Case-insensitive and ordinal on the simple lower case of each character; the programs use
// it for equality. A null string sorts before every other string.
int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    auto lower = [](wchar_t c) {
        wchar_t folded = zhost::FoldCase(c);
        return static_cast<uint32_t>(folded >= L'A' && folded <= L'Z' ? folded + 0x20 : folded);
    };
    for (;; ++a, ++b) {
        uint32_t x = lower(*a), y = lower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!*a) return 0;
    }
}

int lstrlenW(LPCWSTR s)
{
    return s ? static_cast<int>(wcslen(s)) : 0;
}
