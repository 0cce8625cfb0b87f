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

// Registers a window class of `className` for `procedure` and makes its one top-level window at
// (0, 0); nullptr when either fails.
HWND CreateStandinWindow(HINSTANCE instance, WNDPROC procedure, LPCWSTR className, LPCWSTR title, DWORD style,
                         int width, int height);

// What a stand-in's window procedure leaves to the end: WM_DESTROY ends the message loop, the
// rest goes to DefWindowProcW.
LRESULT StandinDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the message loop until WM_QUIT; returns its exit code.
int RunMessageLoop();
