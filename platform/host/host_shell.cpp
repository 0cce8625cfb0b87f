// Host build: the shell's file operation (SHFileOperationW), delete only.
#include "host_api.h"

#include "host_device.h"
#include "host_files_internal.h"

#include <cwchar>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// FO_DELETE only (the other operations are not used): every entry of the double-NUL list is
// checked before anything is deleted. An entry whose last component has wildcards deletes the
// matching files and folders (with their content) and leaves the folder; a missing folder there
// or no match is not an error. A plain entry that is missing fails the whole call with
// ERROR_FILE_NOT_FOUND, or 0x7C (the shell's "invalid files") when its folder is missing, as
// Windows does. Mounted volumes are never deleted.
int SHFileOperationW(LPSHFILEOPSTRUCTW operation)
{
    if (!operation) return ERROR_INVALID_PARAMETER;
    operation->fAnyOperationsAborted = FALSE;
    if (operation->wFunc != FO_DELETE) return ERROR_INVALID_FUNCTION;
    if (!operation->pFrom) return ERROR_INVALID_PARAMETER;
    const int kInvalidFiles = 0x7C;

    std::vector<std::string> doomed;
    for (LPCWSTR item = operation->pFrom; *item; item += wcslen(item) + 1) {
        std::wstring entry = item;
        if (zhost::TakeFault(zhost::FaultCall::FileOperation, entry)) return static_cast<int>(GetLastError());
        std::wstring last;
        zhost::ResolvedPath folder;
        if (zhost::HasWildcard(zhost::LastComponent(item))) {
            if (zhost::ResolvePatternFolder(entry, &folder, &last) != ERROR_SUCCESS) continue;
            for (const zhost::FolderEntry& found : zhost::ListFolder(folder)) {
                if (!zhost::MatchesPattern(last, found.name)) continue;
                zhost::ResolvedPath volume;
                if (folder.isRoot &&
                    zhost::ResolvePath((L"\\" + found.name).c_str(), &volume) == ERROR_SUCCESS &&
                    volume.isMount)
                    continue;
                doomed.push_back(found.host);
            }
            continue;
        }
        zhost::ResolvedPath target;
        DWORD error = zhost::ResolvePath(item, &target);
        if (error == ERROR_PATH_NOT_FOUND) return kInvalidFiles;
        if (error != ERROR_SUCCESS) return static_cast<int>(error);
        if (!target.exists) return ERROR_FILE_NOT_FOUND;
        if (target.isRoot || target.isMount) return ERROR_ACCESS_DENIED;
        doomed.push_back(target.host);
    }
    int result = 0;
    for (const std::string& host : doomed) {
        std::error_code failure;
        fs::remove_all(host, failure); // removes links themselves, never what they point to
        if (failure && result == 0) result = static_cast<int>(zhost::ErrorFromErrno(failure.value()));
    }
    return result;
}
