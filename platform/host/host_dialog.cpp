// Host build: the dialog manager (see host_window.h): dialogs made from the program's
// templates (compiled in from its .rc by resources.cmake), their default procedure, the
// modal DialogBoxParamW, and message boxes. Built on the public window API only.
//
// Dialog units become pixels with fixed base units, those of 8-point "MS Shell Dlg" at 96
// dpi (6 pixels across, 13 down; a dialog unit is a quarter of the one, an eighth of the
// other), whatever font the template names: the programs move, size or hide their dialogs
// themselves. Controls get no font and draw nothing.
#include "zplatform.h"

#include "host_errors.h"

#include <map>
#include <vector>

namespace zhost {
namespace {

constexpr int kBaseUnitX = 6;
constexpr int kBaseUnitY = 13;
const wchar_t kDialogClass[] = L"#32770";

std::vector<const DialogTemplateEntry*>& Templates()
{
    static auto* templates = new std::vector<const DialogTemplateEntry*>;
    return *templates;
}

// What the dialog manager keeps per dialog besides its extra bytes.
struct DialogState {
    bool ended = false;
    INT_PTR result = 0;
};
std::map<HWND, DialogState>& Dialogs()
{
    static auto* dialogs = new std::map<HWND, DialogState>;
    return *dialogs;
}

// units * base / divisor, rounded half away from zero as MulDiv rounds.
int ToPixels(int units, int base, int divisor)
{
    long long scaled = static_cast<long long>(units) * base * 2;
    long long rounded =
        scaled >= 0 ? (scaled + divisor) / (2 * divisor) : -((-scaled + divisor) / (2 * divisor));
    return static_cast<int>(rounded);
}
int PixelsX(int units)
{
    return ToPixels(units, kBaseUnitX, 4);
}
int PixelsY(int units)
{
    return ToPixels(units, kBaseUnitY, 8);
}

const DialogTemplateEntry* FindTemplate(HINSTANCE instance, LPCWSTR name)
{
    if (instance && instance != GetModuleHandleW(nullptr)) return nullptr;
    if (!name || !IS_INTRESOURCE(name)) return nullptr; // the programs name templates by number
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (const DialogTemplateEntry* entry : Templates())
        if (entry->id == id) return entry;
    return nullptr;
}

bool RegisterDialogClass()
{
    static bool registered = false;
    if (registered) return true;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefDlgProcW;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.lpszClassName = kDialogClass;
    registered = RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

bool Ended(HWND dialog)
{
    auto found = Dialogs().find(dialog);
    return found == Dialogs().end() || found->second.ended;
}

} // namespace

void RegisterDialogTemplates(const DialogTemplateEntry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        Templates().push_back(&entries[i]);
}

} // namespace zhost

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param)
{
    using namespace zhost;
    const DialogTemplateEntry* dialogTemplate = FindTemplate(instance, templateName);
    if (!dialogTemplate) return zhost::Fail(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    if (!RegisterDialogClass()) return nullptr;

    // A popup's position counts from its owner's origin; a child's from its parent's.
    int originX = 0, originY = 0;
    RECT ownerRect;
    if (parent && !(dialogTemplate->style & WS_CHILD) && GetWindowRect(parent, &ownerRect)) {
        originX = ownerRect.left;
        originY = ownerRect.top;
    }
    // Shown only once initialised, and only when the template says so.
    HWND dialog = CreateWindowExW(dialogTemplate->exStyle, kDialogClass, dialogTemplate->caption,
                                  dialogTemplate->style & ~static_cast<DWORD>(WS_VISIBLE),
                                  originX + PixelsX(dialogTemplate->x), originY + PixelsY(dialogTemplate->y),
                                  PixelsX(dialogTemplate->cx), PixelsY(dialogTemplate->cy), parent, nullptr,
                                  instance, nullptr);
    if (!dialog) return nullptr;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    Dialogs()[dialog] = DialogState();

    HWND focus = nullptr;
    for (size_t i = 0; i < dialogTemplate->controlCount; ++i) {
        const DialogControlEntry& control = dialogTemplate->controls[i];
        HWND child = CreateWindowExW(
            control.exStyle, control.className, control.text ? control.text : L"", control.style,
            PixelsX(control.x), PixelsY(control.y), PixelsX(control.cx), PixelsY(control.cy), dialog,
            reinterpret_cast<HMENU>(static_cast<uintptr_t>(control.id)), instance, nullptr);
        if (!child) {
            // As on the platform: a dialog whose control cannot be made is not made.
            DWORD error = GetLastError();
            DestroyWindow(dialog);
            return zhost::Fail(error, nullptr);
        }
        SetWindowLongPtrW(child, GWLP_ID, control.id);
        if (!focus && (control.style & WS_TABSTOP) && !(control.style & WS_DISABLED)) focus = child;
    }

    SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), param);
    if (!IsWindow(dialog)) return nullptr; // destroyed by its own initialisation
    if ((dialogTemplate->style & WS_VISIBLE) && !Ended(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM param)
{
    using namespace zhost;
    HWND dialog = CreateDialogParamW(instance, templateName, parent, procedure, param);
    if (!dialog) return -1;
    if (!Ended(dialog) && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
    MSG msg;
    while (!Ended(dialog)) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: its own loop must see the quit too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    auto found = Dialogs().find(dialog);
    INT_PTR result = found != Dialogs().end() ? found->second.result : 0;
    if (IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    using namespace zhost;
    auto found = Dialogs().find(dialog);
    if (found == Dialogs().end() || !IsWindow(dialog)) return zhost::Fail(ERROR_INVALID_WINDOW_HANDLE);
    found->second.ended = true;
    found->second.result = result;
    // Ended, not destroyed: the window goes away with whoever runs it.
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace zhost;
    LRESULT result = 0;
    bool handled = false;
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (procedure) {
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR answer = procedure(dialog, message, wParam, lParam);
        if (message == WM_INITDIALOG) {
            // Its answer is the result itself (whether the focus is to be set).
            result = answer;
            handled = true;
        } else if (answer) {
            result = IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
            handled = true;
        }
    }
    if (!handled) {
        switch (message) {
        case WM_INITDIALOG:
            result = 0;
            break;
        case WM_CLOSE:
            // A dialog closes as if its Cancel button was pressed.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
            result = 0;
            break;
        default:
            result = DefWindowProcW(dialog, message, wParam, lParam);
            break;
        }
    }
    if (message == WM_NCDESTROY) Dialogs().erase(dialog);
    return result;
}

// No one can answer a message box on the host: the text goes to the debug output and the
// call answers IDOK at once, whatever buttons were asked for.
int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT)
{
    NKDbgPrintfW(L"MessageBox: %s: %s\r\n", caption ? caption : L"", text ? text : L"");
    return IDOK;
}
