// fwprintf as the device's C runtime has it: "%s" is a wide string, and the text reaches the
// file as UTF-8 with CR LF line ends. Desktop runtimes differ on both counts, so the
// programs' fwprintf is this one on both builds.
#pragma once

#include <cstdio>
#include <cwchar> // declares the runtime's fwprintf before the macro takes its name

int CeFwprintf(FILE* stream, const wchar_t* format, ...);
#define fwprintf CeFwprintf
