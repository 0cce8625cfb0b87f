// Calls that only Windows CE has, declared the same way for both builds.
#pragma once

// Debug output: formatted as the platform does ("%s" is a wide string) and appended to the
// device's debug log ("\.state\debug.log" on the device drive, UTF-8).
void NKDbgPrintfW(const wchar_t* format, ...);
