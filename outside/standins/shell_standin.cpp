// Stand-in for the head unit's shell (shell.exe): its top-level window "menu", which the
// upgrader posts to. Hidden, so that it never covers the programs' screens; it stays until
// it is closed or its process is ended.
#include "standin.h"

namespace {

LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LogRegisteredMessage(window, message, wParam, lParam);
    return StandinDefaultProc(window, message, wParam, lParam);
}

} // namespace

int StandinMain(HINSTANCE instance)
{
    if (!CreateStandinWindow(instance, MenuProc, L"ShellStandin", L"menu", WS_POPUP,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)))
        return 1;
    return RunMessageLoop();
}
