// Host build internals: what the graphics layer asks of the window layer for window DCs.
#pragma once

#include "host_window.h"

#include <cstdint>

namespace zhost {

// Size of a window's surface: true for a window of this process (the session's screen size).
bool WindowSurfaceSize(HWND window, int* width, int* height);
// A window DC was released: what was drawn on its surface reaches the shared screen.
void WindowSurfaceDrawn(HWND window, const uint16_t* pixels, int width, int height);
// BeginPaint: sends WM_ERASEBKGND when the background is to be erased and validates the
// window; true when the background still needs erasing (the window did not erase it). `area`
// gets the bounds of what was invalid (client coordinates; empty when nothing was).
bool WindowBeginPaint(HWND window, RECT* area);

} // namespace zhost
