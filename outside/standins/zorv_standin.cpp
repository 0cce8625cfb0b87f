// Stand-in for the head unit's navigation program: a full-screen window under the program's
// title that shows its own file version and leaves on the registered run or end message, as the
// upgrader and installer expect of it. DEVICE/.state/device.conf can make it slow to leave
// (zorv-exit-delay) or make it ignore both (zorv-stubborn).
#include "standin.h"

#include "common/device_config.h"
#include "contract/outside.h"

#ifndef _WIN32
#include "host/host_device.h"
#endif

#include <cwchar>
#include <string>

namespace {

DeviceConfig g_config;
std::wstring g_version;
UINT g_run = 0;
UINT g_end = 0;

DeviceConfig LoadConfig()
{
#ifdef _WIN32
    // The device's state folder on the current drive, as the Windows test runs lay it out.
    return ReadDeviceConfig("\\.state\\device.conf");
#else
    return ReadDeviceConfig(zhost::StateFilePath("device.conf"));
#endif
}

// "FileVersion" of the first translation of our own executable; "?" when it has none.
std::wstring OwnFileVersion()
{
    WCHAR path[MAX_PATH] = {};
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return L"?";
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return L"?";
    std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
    if (!GetFileVersionInfoW(path, 0, size, &block[0])) return L"?";
    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                        &length) ||
        length < 4)
        return L"?";
    WCHAR key[64];
    wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
    WCHAR* value = nullptr;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<LPVOID*>(&value), &length) || !value) return L"?";
    return std::wstring(value);
}

void Paint(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    rect = {0, 0, width, height};
    // Drawn off screen and copied in one go; a new bitmap starts black, which is our fill.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    LOGFONTW font{};
    font.lfHeight = 40;
    font.lfWeight = FW_BOLD;
    std::wcsncpy(font.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    HFONT textFont = CreateFontIndirectW(&font);
    HGDIOBJ oldFont = SelectObject(memory, textFont);
    SetTextColor(memory, RGB(255, 255, 255));
    SetBkMode(memory, TRANSPARENT);
    std::wstring text = std::wstring(kZorvWindowTitle) + L" " + g_version;
    DrawTextW(memory, text.c_str(), -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldFont);
    SelectObject(memory, oldBitmap);
    DeleteObject(textFont);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &paint);
}

LRESULT CALLBACK ZorvProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LogRegisteredMessage(window, message, wParam, lParam);
    if ((message == g_run || message == g_end) && !g_config.zorvStubborn) {
        if (g_config.zorvExitDelayMs > 0) Sleep(static_cast<DWORD>(g_config.zorvExitDelayMs));
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_PAINT) {
        Paint(window);
        return 0;
    }
    return StandinDefaultProc(window, message, wParam, lParam);
}

} // namespace

int StandinMain(HINSTANCE instance)
{
    g_config = LoadConfig();
    g_version = OwnFileVersion();
    g_run = RegisterWindowMessageW(kRunMessage);
    g_end = RegisterWindowMessageW(kEndMessage);

    HWND window =
        CreateStandinWindow(instance, ZorvProc, L"ZorvStandin", kZorvWindowTitle, WS_POPUP | WS_VISIBLE,
                            GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    if (!window) return 1;
    UpdateWindow(window);
    return RunMessageLoop();
}
