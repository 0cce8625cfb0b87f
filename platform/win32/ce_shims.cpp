// Windows build: the few calls that only Windows CE has.
#include "zplatform.h"

#include "common/wide_format.h"

#include <cstdarg>
#include <string>

// The shim itself needs the runtime's own _wfopen.
#undef _wfopen

FILE* CeWfopen(const wchar_t* path, const wchar_t* mode)
{
    std::wstring binaryMode = mode ? mode : L"r";
    if (binaryMode.find(L'b') == std::wstring::npos) binaryMode += L'b';
    CeHostPath host(path);
    if (!host.ok()) {
        SetLastError(host.error());
        return nullptr;
    }
    return ::_wfopen(host.get(), binaryMode.c_str());
}

#undef FindFirstFileW
#undef FindNextFileW

namespace {
bool IsDotEntry(const WIN32_FIND_DATAW& data)
{
    return wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0;
}
} // namespace

HANDLE CeFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    CeHostPath host(pattern);
    if (!host.ok()) {
        SetLastError(host.error());
        return INVALID_HANDLE_VALUE;
    }
    HANDLE find = ::FindFirstFileW(host.get(), data);
    if (find == INVALID_HANDLE_VALUE || !IsDotEntry(*data)) return find;
    if (CeFindNextFileW(find, data)) return find;
    // Only "." and "..": an empty folder, reported as a search that found nothing.
    ::FindClose(find);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

BOOL CeFindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    while (::FindNextFileW(find, data))
        if (!IsDotEntry(*data)) return TRUE;
    return FALSE;
}

#undef RegOpenKeyExW

LONG CeRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result)
{
    LONG status = ::RegOpenKeyExW(root, subKey, options, KEY_ALL_ACCESS, result);
    if (status == ERROR_ACCESS_DENIED)
        status = ::RegOpenKeyExW(root, subKey, options, access ? access : KEY_READ, result);
    return status;
}

// The debug log sits on the device drive, as on the host build, so one test reads both. Several
// processes write it at once: Wine's FILE_APPEND_DATA is no atomic append (two writers can take
// the same end and one line is lost), so the writers take turns on a lock. The locked byte lies
// far beyond any log, so that readers of the log are never refused.
namespace {
bool keepDebugLog = true, echoDebugOutput = false;
} // namespace

void CeKeepDebugLog(bool keep)
{
    keepDebugLog = keep;
}

void CeEchoDebugOutput(bool echo)
{
    echoDebugOutput = echo;
}

void NKDbgPrintfW(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    OutputDebugStringW(text.c_str());
    if (echoDebugOutput) {
        const std::string bytes = WideToUtf8(text);
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    }
    if (!keepDebugLog) return;
    CreateDirectoryW(L"\\.state", nullptr);
    HANDLE log = CreateFileW(L"\\.state\\debug.log", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return;
    OVERLAPPED turn{};
    turn.OffsetHigh = 0x40000000;
    if (LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn)) {
        std::string bytes = WideToUtf8(text);
        LARGE_INTEGER end{};
        DWORD written = 0;
        if (SetFilePointerEx(log, end, nullptr, FILE_END))
            WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        UnlockFileEx(log, 0, 1, 0, &turn);
    }
    CloseHandle(log);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot)
{
    return CloseHandle(snapshot);
}

#undef CreateProcessW

BOOL CeCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                      LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                      LPPROCESS_INFORMATION processInformation)
{
    STARTUPINFOW empty{};
    empty.cb = sizeof(empty);
    return CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
                          creationFlags, environment, currentDirectory, startupInfo ? startupInfo : &empty,
                          processInformation);
}
