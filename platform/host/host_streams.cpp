// Host build: the C runtime's streams on device paths (_wfopen).
#include "host_api.h"

#include "host_device.h"
#include "host_files_internal.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>

#include <fcntl.h>
#include <unistd.h>

// Opens the device path's host file in binary mode, as the device's runtime does ("t" and
// "b" make no difference there). Modes: "r", "w", "a", each with an optional "+".
FILE* _wfopen(LPCWSTR path, LPCWSTR mode)
{
    // The mode is tested for emptiness before its first character is used as the kind.
    if (!path || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (zhost::TakeFault(zhost::FaultCall::OpenStream, path)) {
        DWORD error = GetLastError();
        errno = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ENOENT : EACCES;
        return nullptr;
    }
    wchar_t kind = mode[0];
    bool update = false;
    // Reads the flags after the kind up to a comma. An unknown letter sets kind to 0, which ends
    // in the default case as EINVAL.
    for (LPCWSTR m = mode + 1; *m && *m != L','; ++m) {
        if (*m == L'+')
            update = true;
        else if (!wcschr(L"btcnNSRTDL", *m))
            kind = 0;
    }
    int flags;
    const char* streamMode;
    switch (kind) {
    case L'r':
        flags = update ? O_RDWR : O_RDONLY;
        streamMode = update ? "r+b" : "rb";
        break;
    case L'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        streamMode = update ? "w+b" : "wb";
        break;
    case L'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        streamMode = update ? "a+b" : "ab";
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    // Each check runs only while no error is set, so the first reason found is the one reported.
    // All of them come before the open, because "w" would otherwise truncate a file that is then
    // refused.
    if (error == ERROR_SUCCESS && resolved.exists && resolved.isFolder) error = ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS && zhost::EndsWithSeparator(path)) error = ERROR_INVALID_NAME;
    if (error == ERROR_SUCCESS && kind == L'r' && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
    // Plain "r" is the one mode that may open a read-only file. "r+" writes and is refused like
    // "w" and "a".
    if (error == ERROR_SUCCESS && resolved.exists && (kind != L'r' || update) &&
        zhost::IsReadOnly(resolved.host))
        error = ERROR_ACCESS_DENIED;
    int fd = error == ERROR_SUCCESS ? zhost::OpenRegular(resolved.host, flags, &error) : -1;
    if (fd < 0) {
        // Both error channels are set: the system's code and the nearest errno.
        SetLastError(error);
        errno = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ENOENT
                : error == ERROR_INVALID_NAME                                    ? EINVAL
                                                                                 : EACCES;
        return nullptr;
    }
    FILE* stream = fdopen(fd, streamMode);
    // On success the stream owns the descriptor; on failure it is still ours to close.
    if (!stream) close(fd);
    return stream;
}
