// Windows build: the real API from MinGW's headers, plus shims for what only Windows CE has.
//
// Provides: <windows.h> and the shell, Toolhelp, CryptoAPI and version headers the programs need;
// the card tool's device folders (device paths in folders of its choice, for the file calls);
// CE-only calls (NKDbgPrintfW in ce_extras.h); Sleep and GetTickCount on the tests' virtual clock
// (common/virtual_clock.h); CE text streams (_wfopen/fwprintf write UTF-8
// with CR LF, as on the device). Leaves out: nothing the programs call is emulated here
// beyond those shims; everything else is the real Windows API.
#pragma once

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <winver.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/device_options.h"

// The card tool's device folders. The tool works on any folder or drive: device paths
// ("\NAND\ZORV\x", "\Storage Card\ZORV\x") then resolve in `root` and in the volumes mounted
// from elsewhere, as the host build's device folder and mounts do, instead of on the current
// drive. The programs never open any: the calls below pass their paths to the API as they are.
// False with a message when a folder is not there.
bool CeOpenDeviceFolders(const std::string& root, const std::vector<DeviceMount>& mounts, std::string* error);
// A path argument as the API gets it: a device path in the device folders once they are open,
// any other path (a drive, a relative or UNC name) unchanged. Not ok() for a device path with
// "." or ".." components, which would leave its volume: the calls fail as on a missing folder.
class CeHostPath {
  public:
    explicit CeHostPath(LPCWSTR path);
    LPCWSTR get() const { return mapped_ ? text_.c_str() : path_; }
    bool ok() const { return error_ == ERROR_SUCCESS; }
    // Why not: ERROR_PATH_NOT_FOUND, or ERROR_FILE_NOT_FOUND for "." or ".." at the end.
    DWORD error() const { return error_; }

  private:
    LPCWSTR path_;
    std::wstring text_;
    bool mapped_ = false;
    DWORD error_ = ERROR_SUCCESS;
};
// The debug output (NKDbgPrintfW) goes to "\.state\debug.log" on the device; the card tool keeps
// none where it only looks, and echoes it on stderr for --echo-debug, as the host build does.
void CeKeepDebugLog(bool keep);
void CeEchoDebugOutput(bool echo);
// The file calls the programs make, through the device folders.
HANDLE WINAPI CeCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI CeDeleteFileW(LPCWSTR name);
DWORD WINAPI CeGetFileAttributesW(LPCWSTR name);
BOOL WINAPI CeMoveFileW(LPCWSTR from, LPCWSTR to);
BOOL WINAPI CeCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL WINAPI CeCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI CeRemoveDirectoryW(LPCWSTR name);
int WINAPI CeSHFileOperationW(LPSHFILEOPSTRUCTW operation);
DWORD WINAPI CeGetFileVersionInfoSizeW(LPCWSTR name, LPDWORD handle);
BOOL WINAPI CeGetFileVersionInfoW(LPCWSTR name, DWORD handle, DWORD size, LPVOID data);
BOOL WINAPI CeGetDiskFreeSpaceExW(LPCWSTR name, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                  PULARGE_INTEGER free);
#define CreateFileW CeCreateFileW
#define DeleteFileW CeDeleteFileW
#define GetFileAttributesW CeGetFileAttributesW
#define MoveFileW CeMoveFileW
#define CopyFileW CeCopyFileW
#define CreateDirectoryW CeCreateDirectoryW
#define RemoveDirectoryW CeRemoveDirectoryW
#define SHFileOperationW CeSHFileOperationW
#define GetFileVersionInfoSizeW CeGetFileVersionInfoSizeW
#define GetFileVersionInfoW CeGetFileVersionInfoW
#define GetDiskFreeSpaceExW CeGetDiskFreeSpaceExW

// CE's streams write wide text as UTF-8; opening binary keeps the desktop runtime out of it.
FILE* CeWfopen(const wchar_t* path, const wchar_t* mode);
#define _wfopen CeWfopen

// CE's searches list a folder's content only; desktop Windows adds "." and "..", which the
// shim drops so that both builds see the device's listing.
HANDLE CeFindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL CeFindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
#define FindFirstFileW CeFindFirstFileW
#define FindNextFileW CeFindNextFileW

// CE ignores the access argument of RegOpenKeyExW (its programs pass 0); desktop Windows
// enforces it, so the shim opens with full access, or with what was asked where that is refused.
LONG CeRegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
#define RegOpenKeyExW CeRegOpenKeyExW
// CE takes no startup information (its programs pass NULL); desktop Windows requires one, so
// the shim passes an empty one in its place.
BOOL CeCreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                      LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                      LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                      LPPROCESS_INFORMATION processInformation);
#define CreateProcessW CeCreateProcessW
// Real waits, unless a unit test switched the virtual clock on (common/virtual_clock.h), as the
// host build does: the programs' fixed waits then pass at once and are added up.
void CeSleep(DWORD milliseconds);
DWORD CeGetTickCount();
#define Sleep CeSleep
#define GetTickCount CeGetTickCount
#include "../common/ce_stream.h"
