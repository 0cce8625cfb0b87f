// Windows build: the device folders of the card tool (win32_api.h). Device paths resolve in the
// folders the tool named instead of on the current drive; the programs name none, and their paths
// reach the API as they are.
#include "zplatform.h"

#include "common/text_encoding.h"

#include <string>
#include <vector>

namespace {

// Turns device paths into paths inside host folders before they reach the Windows file API.
// CeOpenDeviceFolders checks the root and the mounts and stores them in one state for the whole
// process. Each Ce wrapper builds a CeHostPath from its argument, which maps the path, leaves it
// alone or records an error, and then calls the real function or fails with that error. The state
// has no lock, so the folders must be set before other threads use the wrappers.
struct Folders {
    bool set = false;
    std::wstring root;
    std::vector<std::pair<std::wstring, std::wstring>> mounts; // volume, folder
};

// A local static is built on first use, so it does not depend on the initialization order of other
// files.
Folders& State()
{
    static Folders folders;
    return folders;
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// "C:\units\unit1", without a separator at the end ("E:\" keeps its own).
bool FullFolder(const std::string& utf8, std::wstring* full, std::string* error)
{
    const std::wstring wide = Utf8ToWide(utf8);
    wchar_t buffer[MAX_PATH * 4];
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, buffer, nullptr);
    // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small, so
    // both cases end here.
    if (length == 0 || length >= MAX_PATH * 4) {
        *error = utf8 + ": not a usable folder name";
        return false;
    }
    *full = buffer;
    // Stops at three characters because "E:" without its separator would mean the current folder
    // of that drive.
    while (full->size() > 3 && IsSeparator(full->back()))
        full->pop_back();
    const DWORD attributes = GetFileAttributesW(full->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = utf8 + ": no such folder";
        return false;
    }
    return true;
}

std::wstring Joined(const std::wstring& folder, const std::wstring& rest)
{
    if (rest.empty()) return folder;
    return IsSeparator(folder.back()) ? folder + rest : folder + L"\\" + rest;
}

} // namespace

// Collects everything in a local value and stores it only when every folder has passed, so a
// failure leaves the earlier folders in force. A later success replaces root and mounts together.
bool CeOpenDeviceFolders(const std::string& root, const std::vector<DeviceMount>& mounts, std::string* error)
{
    Folders folders;
    if (!FullFolder(root, &folders.root, error)) {
        *error = root + ": no such device folder";
        return false;
    }
    for (const DeviceMount& mount : mounts) {
        std::wstring folder;
        // FullFolder has put its reason in *error, which is kept as the end of the longer message.
        if (!FullFolder(mount.folder, &folder, error)) {
            *error = "--mount \"" + WideToUtf8(mount.volume) + "=" + mount.folder + "\": " + *error;
            return false;
        }
        folders.mounts.emplace_back(mount.volume, folder);
    }
    folders.set = true;
    State() = folders;
    return true;
}

CeHostPath::CeHostPath(LPCWSTR path) : path_(path)
{
    const Folders& folders = State();
    // Only device paths ("\VOLUME\..."): a drive, a relative name or a UNC path stays as it is.
    if (!folders.set || !path || !IsSeparator(path[0]) || IsSeparator(path[1])) return;
    mapped_ = true;
    std::vector<std::wstring> parts;
    std::wstring part;
    // The loop also visits the terminating NUL, so the last part is handled like the others before
    // the break.
    for (const wchar_t* c = path + 1;; ++c) {
        if (*c && !IsSeparator(*c)) {
            part += *c;
            continue;
        }
        // A path never leaves its volume: "." and ".." fail as a missing file or folder would.
        if (part == L"." || part == L"..") {
            // *c is a separator when more follows and NUL at the end: "\Card\..\x" reports a
            // missing path, "\Card\.." a missing file.
            error_ = *c ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
            return;
        }
        // Empty parts are dropped, so repeated separators count as one.
        if (!part.empty()) parts.push_back(part);
        part.clear();
        if (!*c) break;
    }
    // Reading the last character is valid because the path is known to start with a separator.
    const bool trailing = IsSeparator(path[wcslen(path) - 1]);
    std::wstring folder = folders.root;
    size_t first = 0;
    if (!parts.empty()) {
        for (const auto& mount : folders.mounts) {
            // Volume names match without regard to case, and the first match wins. The mount's
            // folder stands for the volume name, so that part is skipped; without a match it stays
            // as a folder under the root.
            if (lstrcmpiW(mount.first.c_str(), parts[0].c_str()) == 0) {
                folder = mount.second;
                first = 1;
                break;
            }
        }
    }
    std::wstring rest;
    // Separators go only between parts; Joined adds the one after the folder.
    for (size_t i = first; i < parts.size(); ++i)
        rest += (i > first ? L"\\" : L"") + parts[i];
    text_ = Joined(folder, rest);
    // Keeps the caller's trailing separator without doubling the one that a drive root already
    // has.
    if (trailing && !IsSeparator(text_.back())) text_ += L'\\';
}

namespace {

// A double-NUL list of paths (SHFileOperationW's) with each path mapped.
bool MappedList(LPCWSTR list, std::wstring* out)
{
    out->clear();
    // Each step skips one string and its NUL, and an empty string ends the list. A null list is
    // treated as empty.
    for (LPCWSTR item = list; item && *item; item += wcslen(item) + 1) {
        CeHostPath path(item);
        // One path that cannot be mapped fails the whole list, so the caller starts no partial
        // operation.
        if (!path.ok()) return false;
        *out += path.get();
        *out += L'\0';
    }
    *out += L'\0';
    return true;
}

// Sets the last error and hands back the wrapped function's own failure value, so callers see an
// ordinary API failure.
template <typename Result> Result Refused(const CeHostPath& path, Result result)
{
    SetLastError(path.error());
    return result;
}

} // namespace

#undef CreateFileW
#undef DeleteFileW
#undef GetFileAttributesW
#undef MoveFileW
#undef CopyFileW
#undef CreateDirectoryW
#undef RemoveDirectoryW
#undef SHFileOperationW
#undef GetFileVersionInfoSizeW
#undef GetFileVersionInfoW
#undef GetDiskFreeSpaceExW

// A refused path never reaches the system; the caller gets INVALID_HANDLE_VALUE with the reason in
// GetLastError.
HANDLE WINAPI CeCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile)
{
    CeHostPath path(name);
    if (!path.ok()) return Refused(path, INVALID_HANDLE_VALUE);
    return CreateFileW(path.get(), access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI CeDeleteFileW(LPCWSTR name)
{
    CeHostPath path(name);
    return path.ok() ? DeleteFileW(path.get()) : Refused(path, FALSE);
}

DWORD WINAPI CeGetFileAttributesW(LPCWSTR name)
{
    CeHostPath path(name);
    return path.ok() ? GetFileAttributesW(path.get()) : Refused(path, INVALID_FILE_ATTRIBUTES);
}

BOOL WINAPI CeMoveFileW(LPCWSTR from, LPCWSTR to)
{
    // Both names are mapped before anything moves. If both are refused, the source's error is the
    // one reported.
    CeHostPath source(from), destination(to);
    if (!source.ok()) return Refused(source, FALSE);
    return destination.ok() ? MoveFileW(source.get(), destination.get()) : Refused(destination, FALSE);
}

BOOL WINAPI CeCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    CeHostPath source(from), destination(to);
    if (!source.ok()) return Refused(source, FALSE);
    return destination.ok() ? CopyFileW(source.get(), destination.get(), failIfExists)
                            : Refused(destination, FALSE);
}

BOOL WINAPI CeCreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES security)
{
    CeHostPath path(name);
    return path.ok() ? CreateDirectoryW(path.get(), security) : Refused(path, FALSE);
}

BOOL WINAPI CeRemoveDirectoryW(LPCWSTR name)
{
    CeHostPath path(name);
    return path.ok() ? RemoveDirectoryW(path.get()) : Refused(path, FALSE);
}

// Works on a copy of the structure so that the caller's path pointers stay as they were. A refused
// path is reported in the return value, where this API gives its errors.
int WINAPI CeSHFileOperationW(LPSHFILEOPSTRUCTW operation)
{
    std::wstring from, to;
    if (!MappedList(operation->pFrom, &from) || (operation->pTo && !MappedList(operation->pTo, &to)))
        return ERROR_PATH_NOT_FOUND;
    SHFILEOPSTRUCTW mapped = *operation;
    mapped.pFrom = from.c_str();
    // pTo may be null, as for a delete, and then stays null. The strings from and to must outlive
    // the call, which reads their buffers.
    if (operation->pTo) mapped.pTo = to.c_str();
    const int result = SHFileOperationW(&mapped);
    // The system wrote this flag into the copy, so it has to be carried back to the caller.
    operation->fAnyOperationsAborted = mapped.fAnyOperationsAborted;
    return result;
}

DWORD WINAPI CeGetFileVersionInfoSizeW(LPCWSTR name, LPDWORD handle)
{
    CeHostPath path(name);
    return path.ok() ? GetFileVersionInfoSizeW(path.get(), handle) : Refused(path, DWORD(0));
}

BOOL WINAPI CeGetFileVersionInfoW(LPCWSTR name, DWORD handle, DWORD size, LPVOID data)
{
    CeHostPath path(name);
    return path.ok() ? GetFileVersionInfoW(path.get(), handle, size, data) : Refused(path, FALSE);
}

// The figures are those of the host volume holding the mapped folder, not of the device's own
// storage.
BOOL WINAPI CeGetDiskFreeSpaceExW(LPCWSTR name, PULARGE_INTEGER available, PULARGE_INTEGER total,
                                  PULARGE_INTEGER free)
{
    CeHostPath path(name);
    return path.ok() ? GetDiskFreeSpaceExW(path.get(), available, total, free) : Refused(path, FALSE);
}
