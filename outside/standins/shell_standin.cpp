// Stand-in for the head unit's shell (shell.exe): its top-level window "menu", which the
// upgrader posts to. Hidden, so that it never covers the programs' screens; it stays until
// it is closed or its process is ended.
#include "standin.h"

namespace {

LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LogRegisteredMessage(window, message, wParam, lParam);
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int StandinMain(HINSTANCE instance)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = MenuProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"ShellStandin";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, L"ShellStandin", L"menu", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                  GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    return RunMessageLoop();
}
