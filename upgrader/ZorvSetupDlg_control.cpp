// Control of the running Zorv program: the end notice, termination by image name, the start of
// the installed program and the upgrade-done notice to the head unit's shell.
#include "ZorvSetupDlg.h"

#include "contract/outside.h"

#include <cwchar>

// Asks the program to end and gives it time, up to 1100 ms in all (100 + 500 + 500). Nothing is
// returned, so the caller continues whether or not the window has gone.
void CZorvSetupDlg::SendEndNotice()
{
    HWND zorv = FindWindowW(nullptr, kZorvWindowTitle);
    if (zorv) {
        Sleep(100);
        PostMessageW(zorv, RegisterWindowMessageW(kRunMessage), kRunWParam, kRunLParam);
    }
    // Posting does not wait for the receivers, hence the sleep before the window is looked for
    // again. The broadcast also reaches this program's own top-level window, where WindowProc logs
    // it.
    PostMessageW(HWND_BROADCAST, g_nEndMessage, kEndWParam, kEndLParam);
    NKDbgPrintfW(L"Send msg End %d, %d\r\n", static_cast<int>(kEndWParam), static_cast<int>(kEndLParam));
    Sleep(500);
    if (FindWindowW(nullptr, kZorvWindowTitle)) {
        NKDbgPrintfW(L"ZORV  is still alive, so try again !!!\r\n");
        Sleep(500);
        if (FindWindowW(nullptr, kZorvWindowTitle))
            NKDbgPrintfW(L"ZORV  is still alive, but file Copy Start \r\n");
    }
}

// Compares the whole image name without regard to case and ends at the first match it can open.
// Returns 0 when none was found or the termination failed.
int CZorvSetupDlg::KillProcessByName(LPCWSTR name)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE || snapshot == nullptr) return 0;
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    if (Process32First(snapshot, &entry)) {
        do {
            CString exe(entry.szExeFile);
            NKDbgPrintfW(L"Process name=%s\r\n", static_cast<const wchar_t*>(exe));
            // In a do-while loop, continue jumps to the condition, so Process32Next still advances
            // to the next entry.
            if (lstrcmpiW(exe, name) != 0) continue;
            NKDbgPrintfW(L"Find Process =%s\r\n", static_cast<const wchar_t*>(exe));
            HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, entry.th32ProcessID);
            if (process == INVALID_HANDLE_VALUE || process == nullptr) continue;
            // TerminateProcess starts the termination without waiting for it, so the process may
            // briefly exist after this returns.
            BOOL terminated = TerminateProcess(process, 0);
            if (terminated) NKDbgPrintfW(L"Kill Process %s success\r\n", static_cast<const wchar_t*>(exe));
            CloseHandle(process);
            CloseToolhelp32Snapshot(snapshot);
            return terminated;
        } while (Process32Next(snapshot, &entry));
    }
    CloseToolhelp32Snapshot(snapshot);
    return 0;
}

// The result tells whether the file was found, not whether the program started.
int CZorvSetupDlg::LaunchProgram(CWnd* pOwner, LPCWSTR path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);

    WCHAR file[1024] = {};
    // Copying at most 1023 characters into the zeroed buffer keeps the terminator; a longer path
    // is cut.
    wcsncpy(file, path, 1023);
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = 0;
    info.hwnd = pOwner ? pOwner->GetSafeHwnd() : nullptr;
    info.lpVerb = nullptr;
    info.lpFile = file;
    info.lpParameters = nullptr;
    info.lpDirectory = nullptr;
    info.nShow = SW_SHOWNORMAL;
    info.hInstApp = AfxGetInstanceHandle();
    ShellExecuteEx(&info);
    return 1;
}

void CZorvSetupDlg::NotifyUpgradeDone()
{
    // Registering again is harmless: the same string yields the same number.
    PostMessageW(FindWindowW(nullptr, kShellWindowTitle), RegisterWindowMessageW(kUpgradeDoneMessage),
                 kUpgradeDoneWParam, kUpgradeDoneLParam);
}
