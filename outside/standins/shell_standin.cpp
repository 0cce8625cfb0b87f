// Stand-in for the head unit's shell: its top-level window, which the upgrader posts to when an
// upgrade is done. Hidden, so that it never covers the programs' screens; it stays until
// it is closed or its process is ended.
#include "standin.h"

#include "contract/outside.h"

namespace {

LRESULT CALLBACK MenuProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LogRegisteredMessage(window, message, wParam, lParam);
    return StandinDefaultProc(window, message, wParam, lParam);
}

} // namespace

int StandinMain(HINSTANCE instance)
{
    if (!CreateStandinWindow(instance, MenuProc, L"ShellStandin", kShellWindowTitle, WS_POPUP,
                             GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)))
        return 1;
    return RunMessageLoop();
}
