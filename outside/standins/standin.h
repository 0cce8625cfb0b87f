// What the stand-ins for outside components (and the test fixtures that behave like them)
// share: the platform's entry, and the debug line for each registered message they receive.
#pragma once

#include "zplatform.h"

#include <string>

// The program's own part; the shared entry opens the device first on the host build.
int StandinMain(HINSTANCE instance);

// "<title>: <name> <wParam> <lParam>" to the debug output, for messages 0xC000 and up.
void LogRegisteredMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The name of the registered message (empty for other messages).
std::wstring RegisteredMessageName(UINT message);

// The name this program was started as, without folder and extension, lower case
// (GetModuleFileNameW: the device path on the device).
std::wstring ImageStem();

// Runs the message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();
