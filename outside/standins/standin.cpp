#include "standin.h"

#include <cwctype>

#ifndef _WIN32
#include "common/command_line.h"
#include "host/host_device.h"
#include <cstdio>
#include <cstring>
#endif

std::wstring RegisteredMessageName(UINT message)
{
    if (message < 0xC000 || message > 0xFFFF) return std::wstring();
    WCHAR name[256] = {};
    // Registered messages and clipboard formats share one name table, so the clipboard call finds
    // a message's name; a failed lookup gives 0 and so an empty string.
    int length = GetClipboardFormatNameW(message, name, 256);
    return std::wstring(name, length > 0 ? length : 0);
}

void LogRegisteredMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message < 0xC000 || message > 0xFFFF) return;
    WCHAR title[128] = {};
    GetWindowTextW(window, title, 128);
    std::wstring line = std::wstring(title) + L": " + RegisteredMessageName(message) + L" " +
                        std::to_wstring(static_cast<unsigned long long>(wParam)) + L" " +
                        std::to_wstring(static_cast<long long>(lParam)) + L"\r\n";
    // The text goes in as an argument, so a percent sign in a title is not read as a format.
    NKDbgPrintfW(L"%s", line.c_str());
}

std::wstring ImageStem()
{
    WCHAR path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring stem(path, length);
    size_t slash = stem.find_last_of(L"\\/");
    if (slash != std::wstring::npos) stem.erase(0, slash + 1);
    // The folder is cut off first, so a dot in its name cannot count: "\a.b\Prog.v2.EXE" becomes
    // "Prog.v2.EXE", then "Prog.v2", and ends as "prog.v2".
    size_t dot = stem.rfind(L'.');
    if (dot != std::wstring::npos) stem.erase(dot);
    for (wchar_t& c : stem)
        c = static_cast<wchar_t>(std::towlower(c));
    return stem;
}

HWND CreateStandinWindow(HINSTANCE instance, WNDPROC procedure, LPCWSTR className, LPCWSTR title, DWORD style,
                         int width, int height)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    // Registering the same class name twice in one process fails, so a second call with it returns
    // nullptr.
    if (!RegisterClassW(&windowClass)) return nullptr;
    return CreateWindowExW(0, className, title, style, 0, 0, width, height, nullptr, nullptr, instance,
                           nullptr);
}

LRESULT StandinDefaultProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int RunMessageLoop()
{
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return static_cast<int>(message.wParam);
}

#ifdef _WIN32

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    return StandinMain(instance);
}

#else

// The host program stands for a device executable: its arguments only name the device.
int main(int argc, char** argv)
{
    if (argc == 2 && cli::IsVersion(argv[1])) {
        const char* slash = std::strrchr(argv[0], '/');
        return cli::PrintVersion(slash ? slash + 1 : argv[0]);
    }
    std::string error;
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error)) {
        std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "standin", error.c_str());
        return 2;
    }
    return StandinMain(GetModuleHandleW(nullptr));
}

#endif
