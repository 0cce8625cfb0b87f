// printf-style formatting with the Windows conventions for wide strings: in a wide format
// "%s" and "%c" take wide arguments, "%S"/"%hs" narrow ones; "%ls" is wide too.
// Shared by both builds so that debug lines, file records and framework strings format alike.
#pragma once

#include <cstdarg>
#include <string>

std::wstring FormatWideV(const wchar_t* format, va_list args);
std::wstring FormatWide(const wchar_t* format, ...);

// UTF-8 and wide-string conversion at the edges (files, host paths, terminal output).
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
