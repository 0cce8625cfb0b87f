// Windows build: the real API from MinGW's headers, plus shims for what only Windows CE has.
//
// Provides: <windows.h> and the shell, Toolhelp, CryptoAPI and version headers the programs need;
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
