// printf-style formatting with the Windows conventions for wide strings: in a wide format
// "%s" and "%c" take wide arguments, "%S"/"%hs" narrow ones; "%ls" is wide too.
// Shared by both builds so that debug lines, file records and framework strings format alike.
#pragma once

// Formatted text mostly leaves as UTF-8: the conversions come along.
#include "text_encoding.h"

#include <cstdarg>
#include <string>

std::wstring FormatWideV(const wchar_t* format, va_list args);
std::wstring FormatWide(const wchar_t* format, ...);
