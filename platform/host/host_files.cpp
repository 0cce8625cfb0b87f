// Host build: files and folders: attributes, create, remove, delete, copy, move, open, read
// and write.
//
// Error codes are the ones Windows reports for the same situation (checked under Wine by the
// conformance suite). Where a device path cannot be used on this platform (see host_paths.h)
// the call fails as for a missing entry.
#include "host_api.h"

#include "host_device.h"
#include "host_errors.h"
#include "host_files_internal.h"
#include "host_handle.h"

#include "common/wide_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using zhost::Fail;
using zhost::FailHandle;

namespace {

struct FileObject : HostHandle {
    static constexpr Kind kKind = Kind::File;
    FileObject() : HostHandle(kKind) {}
    ~FileObject() override
    {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
    bool onCard = false; // its reads and writes go at the card's speed
};

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Moves bytes between two open files at their current offsets: in the kernel where the file
// systems allow it (no trip through user space), otherwise through a large buffer.
class CopyStream {
  public:
    // `readsCard`, `writesCard`: the source or the target lies on the card, whose speed the copy
    // keeps to in small pieces.
    CopyStream(int in, int out, bool readsCard, bool writesCard)
        : in_(in), out_(out), readsCard_(readsCard && zhost::CardIsPaced(zhost::CardTransfer::Read)),
          writesCard_(writesCard && zhost::CardIsPaced(zhost::CardTransfer::Write))
    {
    }

    // Up to `limit` bytes, fewer at the end of the file.
    DWORD Copy(uint64_t limit)
    {
        const uint64_t chunk = readsCard_ || writesCard_ ? kPacedChunk : kChunk;
        uint64_t done = 0;
        while (done < limit) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - done, chunk));
            ssize_t n = kernel_ ? copy_file_range(in_, nullptr, out_, nullptr, want, 0) : Buffered(want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && kernel_ &&
                (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                 errno == EBADF || errno == EPERM)) {
                kernel_ = false;
                continue;
            }
            if (n < 0) return zhost::ErrorFromErrno(errno);
            if (n == 0) {
                // Some file systems answer 0 instead of refusing; unless the kernel has copied
                // before, a buffered read tells the end.
                if (!kernel_ || kernelCopied_) break;
                kernel_ = false;
                continue;
            }
            if (kernel_) kernelCopied_ = true;
            done += static_cast<uint64_t>(n);
            if (readsCard_) zhost::PaceCardTransfer(zhost::CardTransfer::Read, static_cast<uint64_t>(n));
            if (writesCard_) zhost::PaceCardTransfer(zhost::CardTransfer::Write, static_cast<uint64_t>(n));
        }
        return ERROR_SUCCESS;
    }

  private:
    static constexpr size_t kChunk = size_t(1) << 30;
    // A paced copy grows its target steadily, as a progress display expects of a card.
    static constexpr size_t kPacedChunk = size_t(256) << 10;
    static constexpr size_t kBuffer = size_t(1) << 20;

    ssize_t Buffered(size_t want)
    {
        // Not zero-filled: an empty file's probe read touches none of it.
        if (!buffer_) buffer_.reset(new char[kBuffer]);
        ssize_t n = read(in_, buffer_.get(), std::min(want, kBuffer));
        if (n <= 0) return n;
        if (!WriteAll(out_, buffer_.get(), static_cast<size_t>(n))) return -1;
        return n;
    }

    int in_, out_;
    bool readsCard_, writesCard_;
    bool kernel_ = true;
    bool kernelCopied_ = false;
    std::unique_ptr<char[]> buffer_;
};

// Copies the content of one file to another host path. `exclusive`: the target must not exist.
// A target that this call created is removed again when the copy fails.
// Half-way through, the faults of a pulled card or a full flash can fire; a copy cut by a power
// cut leaves its partial target, as a real one would.
DWORD CopyContent(const std::string& source, const std::string& target, bool exclusive,
                  const std::wstring& sourceDevice, const std::wstring& targetDevice)
{
    DWORD error = ERROR_SUCCESS;
    int in = zhost::OpenRegular(source, O_RDONLY, &error);
    if (in < 0) return error;
    struct stat sourceInfo;
    fstat(in, &sourceInfo);
    struct stat targetInfo;
    bool created = exclusive || lstat(target.c_str(), &targetInfo) != 0;
    int out = zhost::OpenRegular(target, O_WRONLY | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0), &error);
    if (out < 0) {
        close(in);
        return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
    }
    // The fault points sit half-way: first the first half, then the rest to the end of file.
    const uint64_t half = static_cast<uint64_t>(sourceInfo.st_size) / 2;
    CopyStream stream{in, out, zhost::OnCardVolume(sourceDevice), zhost::OnCardVolume(targetDevice)};
    error = stream.Copy(half);
    if (error == ERROR_SUCCESS && (zhost::TakeFault(zhost::FaultCall::ReadData, sourceDevice) ||
                                   zhost::TakeFault(zhost::FaultCall::WriteData, targetDevice)))
        error = GetLastError();
    if (error == ERROR_SUCCESS) error = stream.Copy(UINT64_MAX);
    if (error == ERROR_SUCCESS) {
        // The copy keeps the source's time of last write and its read-only attribute, as
        // Windows does.
        struct timespec times[2] = {{0, UTIME_NOW}, sourceInfo.st_mtim};
        futimens(out, times);
        if (!(sourceInfo.st_mode & S_IWUSR)) {
            struct stat targetNow;
            if (fstat(out, &targetNow) == 0)
                fchmod(out, targetNow.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
        }
    }
    close(in);
    if (close(out) != 0 && error == ERROR_SUCCESS) error = zhost::ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS && created && !zhost::PowerIsOff()) unlink(target.c_str());
    return error;
}

} // namespace

namespace zhost {

bool EndsWithSeparator(LPCWSTR path)
{
    size_t length = path ? wcslen(path) : 0;
    return length > 0 && path[length - 1] == L'\\';
}

std::wstring LastComponent(LPCWSTR path)
{
    std::wstring text = path ? path : L"";
    size_t cut = text.rfind(L'\\');
    return cut == std::wstring::npos ? text : text.substr(cut + 1);
}

DWORD AttributesOf(const struct stat& info)
{
    // A FIFO or device node is no file that opens for reading; Windows marks devices so.
    DWORD attributes = S_ISDIR(info.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                       : S_ISREG(info.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                                               : FILE_ATTRIBUTE_DEVICE;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

bool IsReadOnly(const std::string& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR);
}

int OpenRegular(const std::string& host, int flags, DWORD* error)
{
    int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace zhost

using zhost::EndsWithSeparator;
using zhost::IsReadOnly;

// ---- Files and folders --------------------------------------------------------------------

DWORD GetFileAttributesW(LPCWSTR path)
{
    if (zhost::PowerIsOff()) return zhost::Fail(ERROR_NOT_READY, INVALID_FILE_ATTRIBUTES);
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error == ERROR_SUCCESS && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
    struct stat info;
    if (error == ERROR_SUCCESS && stat(resolved.host.c_str(), &info) != 0)
        error = zhost::ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) return zhost::Fail(error, INVALID_FILE_ATTRIBUTES);
    return zhost::AttributesOf(info);
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES)
{
    if (zhost::TakeFault(zhost::FaultCall::CreateDirectory, path ? path : L"")) return FALSE;
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (resolved.exists) return Fail(ERROR_ALREADY_EXISTS);
    if (mkdir(resolved.host.c_str(), 0777) != 0)
        return Fail(zhost::ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path)
{
    if (zhost::TakeFault(zhost::FaultCall::RemoveDirectory, path ? path : L"")) return FALSE;
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (resolved.isRoot || resolved.isMount) return Fail(ERROR_ACCESS_DENIED);
    if (!resolved.isFolder) return Fail(ERROR_DIRECTORY);
    int result = resolved.isLink ? unlink(resolved.host.c_str()) : rmdir(resolved.host.c_str());
    if (result != 0) return Fail(errno == EEXIST ? ERROR_DIR_NOT_EMPTY : zhost::ErrorFromErrno(errno));
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR path)
{
    if (zhost::TakeFault(zhost::FaultCall::DeleteFile, path ? path : L"")) return FALSE;
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!resolved.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (resolved.isFolder || IsReadOnly(resolved.host)) return Fail(ERROR_ACCESS_DENIED);
    if (unlink(resolved.host.c_str()) != 0) return Fail(zhost::ErrorFromErrno(errno));
    return TRUE;
}

BOOL CopyFileW(LPCWSTR source, LPCWSTR destination, BOOL failIfExists)
{
    if (zhost::TakeFault(zhost::FaultCall::CopyFile, destination ? destination : L"")) return FALSE;
    zhost::ResolvedPath from, to;
    DWORD error = zhost::ResolvePath(source, &from);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!from.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (from.isFolder) return Fail(ERROR_ACCESS_DENIED);
    if (EndsWithSeparator(destination)) return Fail(ERROR_INVALID_NAME);
    error = zhost::ResolvePath(destination, &to);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (to.exists) {
        if (failIfExists) return Fail(ERROR_FILE_EXISTS);
        if (to.isFolder || IsReadOnly(to.host)) return Fail(ERROR_ACCESS_DENIED);
        struct stat a, b;
        if (stat(from.host.c_str(), &a) == 0 && stat(to.host.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino)
            return Fail(ERROR_SHARING_VIOLATION);
    }
    error = CopyContent(from.host, to.host, failIfExists || !to.exists, source, destination);
    if (error != ERROR_SUCCESS) return Fail(error);
    return TRUE;
}

// Within a host file system a move is a rename (files and folders); across file systems a
// file is copied and its source removed, a folder cannot move (ERROR_NOT_SAME_DEVICE).
BOOL MoveFileW(LPCWSTR source, LPCWSTR destination)
{
    if (zhost::TakeFault(zhost::FaultCall::MoveFile, destination ? destination : L"")) return FALSE;
    zhost::ResolvedPath from, to;
    DWORD error = zhost::ResolvePath(source, &from);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!from.exists) return Fail(ERROR_FILE_NOT_FOUND);
    if (from.isRoot || from.isVolumeRoot) return Fail(ERROR_ACCESS_DENIED);
    // A destination ending in "\" names a folder: Windows refuses it with ERROR_DIRECTORY here.
    if (EndsWithSeparator(destination)) return Fail(ERROR_DIRECTORY);
    error = zhost::ResolvePath(destination, &to);
    if (error != ERROR_SUCCESS) return Fail(error);
    std::string target = to.host;
    if (to.exists) {
        if (to.host != from.host) return Fail(ERROR_ALREADY_EXISTS);
        // The same entry under another spelling: the move changes the case of its name.
        std::wstring spelling = zhost::LastComponent(destination);
        if (spelling == from.name) return TRUE;
        target = to.parentHost + "/" + WideToUtf8(spelling);
    }
    if (from.isFolder && !from.isLink && zhost::IsInsideFolder(target, from.host, false))
        return Fail(ERROR_INVALID_PARAMETER);

    if (renameat2(AT_FDCWD, from.host.c_str(), AT_FDCWD, target.c_str(), to.exists ? 0 : RENAME_NOREPLACE) ==
        0)
        return TRUE;
    int reason = errno;
    if (reason == EINVAL || reason == ENOSYS) {
        // The host file system cannot refuse to replace; look first.
        struct stat info;
        if (!to.exists && lstat(target.c_str(), &info) == 0) return Fail(ERROR_ALREADY_EXISTS);
        if (rename(from.host.c_str(), target.c_str()) == 0) return TRUE;
        reason = errno;
    }
    if (reason != EXDEV) return Fail(zhost::ErrorFromErrno(reason, ERROR_PATH_NOT_FOUND));
    if (from.isFolder) return Fail(ERROR_NOT_SAME_DEVICE);
    error = CopyContent(from.host, target, true, source, destination);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (unlink(from.host.c_str()) != 0) {
        error = zhost::ErrorFromErrno(errno);
        unlink(target.c_str());
        return Fail(error);
    }
    return TRUE;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE)
{
    if (zhost::TakeFault(zhost::FaultCall::CreateFile, path ? path : L"")) return INVALID_HANDLE_VALUE;
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error != ERROR_SUCCESS) return FailHandle(error);
    if (resolved.exists && resolved.isFolder) return FailHandle(ERROR_ACCESS_DENIED);
    if (EndsWithSeparator(path)) return FailHandle(ERROR_INVALID_NAME);
    bool changes = (access & (GENERIC_WRITE | FILE_APPEND_DATA)) || creation == CREATE_ALWAYS ||
                   creation == TRUNCATE_EXISTING;
    if (resolved.exists && changes && IsReadOnly(resolved.host)) return FailHandle(ERROR_ACCESS_DENIED);

    bool read = (access & GENERIC_READ) != 0;
    bool write = (access & GENERIC_WRITE) != 0;
    bool append = !write && (access & FILE_APPEND_DATA) != 0;
    int flags = 0;
    switch (creation) {
    case CREATE_NEW:
        if (resolved.exists) return FailHandle(ERROR_FILE_EXISTS);
        flags = O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags = O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        if (!resolved.exists) return FailHandle(ERROR_FILE_NOT_FOUND);
        break;
    case OPEN_ALWAYS:
        flags = O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        if (!write) return FailHandle(ERROR_INVALID_PARAMETER);
        if (!resolved.exists) return FailHandle(ERROR_FILE_NOT_FOUND);
        flags = O_TRUNC;
        break;
    default:
        return FailHandle(ERROR_INVALID_PARAMETER);
    }
    // Truncation needs a writable descriptor even when the caller only reads.
    bool openWrite = write || append || (flags & O_TRUNC);
    flags |= read && openWrite ? O_RDWR : (openWrite ? O_WRONLY : O_RDONLY);
    if (append) flags |= O_APPEND;
    int fd = zhost::OpenRegular(resolved.host, flags, &error);
    if (fd < 0) return FailHandle(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);

    auto file = std::make_unique<FileObject>();
    file->fd = fd;
    file->canRead = read;
    file->canWrite = write || append;
    file->onCard = zhost::OnCardVolume(path);
    bool existed = resolved.exists && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return zhost::RegisterHandle(file.release());
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void*)
{
    FileObject* object = zhost::Lookup<FileObject>(file);
    if (written) *written = 0;
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (zhost::PowerIsOff()) return Fail(ERROR_NOT_READY);
    if (!object->canWrite) return Fail(ERROR_ACCESS_DENIED);
    if (!data && size > 0) return Fail(ERROR_INVALID_PARAMETER);
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < size) {
        ssize_t n = write(object->fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (written) *written = done;
            return Fail(n < 0 ? zhost::ErrorFromErrno(errno) : ERROR_DISK_FULL);
        }
        done += static_cast<DWORD>(n);
    }
    if (object->onCard) zhost::PaceCardTransfer(zhost::CardTransfer::Write, done);
    if (written) *written = done;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD readCount, void*)
{
    FileObject* object = zhost::Lookup<FileObject>(file);
    if (readCount) *readCount = 0;
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (zhost::PowerIsOff()) return Fail(ERROR_NOT_READY);
    if (!object->canRead) return Fail(ERROR_ACCESS_DENIED);
    if (!data && size > 0) return Fail(ERROR_INVALID_PARAMETER);
    char* bytes = static_cast<char*>(data);
    DWORD done = 0;
    while (done < size) {
        ssize_t n = read(object->fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (readCount) *readCount = done;
            return Fail(zhost::ErrorFromErrno(errno));
        }
        if (n == 0) break; // end of file: success with what was read
        done += static_cast<DWORD>(n);
    }
    if (object->onCard) zhost::PaceCardTransfer(zhost::CardTransfer::Read, done);
    if (readCount) *readCount = done;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    FileObject* object = zhost::Lookup<FileObject>(file);
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (zhost::PowerIsOff()) return Fail(ERROR_NOT_READY);
    if (fsync(object->fd) != 0) return Fail(zhost::ErrorFromErrno(errno));
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    FileObject* object = zhost::Lookup<FileObject>(file);
    struct stat info;
    if (!object || fstat(object->fd, &info) != 0) return zhost::Fail(ERROR_INVALID_HANDLE, 0xFFFFFFFFu);
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// The host file system's figures for the folder's host folder; a limit set by the tests makes
// the volume look fuller.
BOOL GetDiskFreeSpaceExW(LPCWSTR folder, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree)
{
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(folder ? folder : L"", &resolved);
    if (error != ERROR_SUCCESS) return Fail(error);
    if (!resolved.isRoot && (!resolved.exists || !resolved.isFolder)) return Fail(ERROR_PATH_NOT_FOUND);
    struct statvfs info;
    const std::string host = resolved.isRoot ? zhost::DeviceRoot() : resolved.host;
    if (statvfs(host.c_str(), &info) != 0) return Fail(zhost::ErrorFromErrno(errno, ERROR_PATH_NOT_FOUND));
    const uint64_t limit = zhost::FreeSpaceLimit(folder);
    const uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    if (freeToCaller) freeToCaller->QuadPart = std::min<uint64_t>(uint64_t(info.f_bavail) * unit, limit);
    if (total) total->QuadPart = uint64_t(info.f_blocks) * unit;
    if (totalFree) totalFree->QuadPart = std::min<uint64_t>(uint64_t(info.f_bfree) * unit, limit);
    return TRUE;
}
