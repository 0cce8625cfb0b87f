// Host build: GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW over the
// version resource reader of pe_version.h, on files of the device folder.
//
// The block handed to callers is our own layout (text as wchar_t), so its size differs from
// the system's; what VerQueryValueW answers matches: the same paths, values and lengths.
#include "host_api.h"
#include "host_errors.h"
#include "host_files_internal.h"
#include "host_paths.h"
#include "pe_version.h"

#include <cstdint>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kErrorInvalidData = 13; // ERROR_INVALID_DATA

// Reads what it can at an offset; a file that shrank meanwhile is read as it now is.
size_t ReadAt(int fd, uint64_t offset, uint8_t* buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The version tree of the file at a device path; false with the error the system reports.
bool LoadVersionTree(LPCWSTR path, zhost::VersionNode* root, DWORD* error)
{
    if (!path) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::string hostPath;
    if (!zhost::ResolveExistingFile(path, &hostPath, error)) return false;
    zhost::ByteSource source;
    // Regular files only: a FIFO or device on a card never blocks the reader, and whatever keeps
    // the file from being read is reported as the system reports a file it may not open.
    DWORD openError = 0;
    int fd = zhost::OpenRegular(hostPath, O_RDONLY, &openError);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) close(fd);
        *error = ERROR_ACCESS_DENIED;
        return false;
    }
    source.size = static_cast<uint64_t>(info.st_size);
    source.read = [fd](uint64_t offset, uint8_t* buffer, size_t length) {
        return ReadAt(fd, offset, buffer, length);
    };
    const bool found = zhost::ReadVersionInfo(source, root);
    close(fd);
    if (!found) {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return false;
    }
    return true;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle)
{
    if (handle) *handle = 0;
    zhost::VersionNode root;
    DWORD error = 0;
    if (!LoadVersionTree(path, &root, &error)) return zhost::Fail(error, 0);
    const size_t size = zhost::VersionBlockSize(root);
    if (size > UINT32_MAX) return zhost::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, 0);
    SetLastError(NO_ERROR);
    return static_cast<DWORD>(size);
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD /*handle*/, DWORD size, LPVOID data)
{
    if (!data) return zhost::Fail(kErrorInvalidData);
    zhost::VersionNode root;
    DWORD error = 0;
    if (!LoadVersionTree(path, &root, &error)) return zhost::Fail(error);
    // The system copies whatever part fits; a buffer too small for even the block's header
    // would leave VerQueryValueW reading past it, so that one is refused.
    if (!zhost::WriteVersionBlock(root, data, size)) return zhost::Fail(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(NO_ERROR);
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length)
{
    if (!block) return FALSE;
    const void* found = nullptr;
    uint32_t foundLength = 0;
    if (!zhost::QueryVersionBlock(block, subBlock, &found, &foundLength)) {
        if (length) *length = 0;
        return zhost::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
    }
    if (value) *value = const_cast<void*>(found);
    if (length) *length = foundLength;
    return TRUE;
}
