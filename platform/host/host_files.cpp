// Host build: last error, files and folders, searches, the shell's delete, C runtime streams on
// device paths and the wide string helpers of the API.
//
// Error codes are the ones Windows reports for the same situation (checked under Wine by the
// conformance suite). Where a device path cannot be used on this platform (see host_paths.h)
// the call fails as for a missing entry.
#include "host_api.h"

#include "host_device.h"
#include "host_handle.h"
#include "host_paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

BOOL Fail(DWORD error)
{
    lastError = error;
    return FALSE;
}

HANDLE FailHandle(DWORD error)
{
    lastError = error;
    return INVALID_HANDLE_VALUE;
}

// ---- Handles ------------------------------------------------------------------------------

std::mutex& HandleLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<HostHandle*>& LiveHandles()
{
    // Never destroyed: a handle may stay open until the process ends (the programs keep their
    // single-instance mutex that way), and it must still be reachable then.
    static auto* handles = new std::unordered_set<HostHandle*>;
    return *handles;
}

struct FileObject : HostHandle {
    FileObject() : HostHandle(Kind::File) {}
    ~FileObject() override
    {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    bool canRead = false;
    bool canWrite = false;
};

struct FindObject : HostHandle {
    FindObject() : HostHandle(Kind::Find) {}
    std::vector<WIN32_FIND_DATAW> found;
    size_t next = 0;
};

FileObject* AsFile(HANDLE handle)
{
    return static_cast<FileObject*>(zhost::FindHandle(handle, HostHandle::Kind::File));
}

// ---- Names and entries --------------------------------------------------------------------

// A path whose text ends in "\" names a folder; files cannot be created under such a name.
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

// Search patterns: "*" is any run of characters, "?" exactly one, letters compare without
// regard to case, and a pattern that ends in ".*" also takes names without that dot ("*.*"
// finds every name, as on Windows). Only long names are matched; this platform has no 8.3 names.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& name)
{
    size_t p = 0, s = 0;
    size_t starP = std::wstring::npos, starS = 0;
    while (s < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starS = s;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || zhost::FoldCase(pattern[p]) == zhost::FoldCase(name[s]))) {
            ++p;
            ++s;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    if (p + 2 == pattern.size() && pattern[p] == L'.' && pattern[p + 1] == L'*') return true;
    return p == pattern.size();
}

FILETIME FileTimeOf(const struct timespec& when)
{
    // 100 ns intervals since 1601-01-01.
    uint64_t ticks = (static_cast<uint64_t>(when.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(when.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Attributes as Windows reports them: folders DIRECTORY, plain files ARCHIVE, READONLY when
// the file cannot be written.
DWORD AttributesOf(const struct stat& info)
{
    DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

// The read-only attribute is the owner's write permission. Windows refuses to delete, replace
// or open such a file for writing whoever the caller is; unix would let its owner or root.
bool IsReadOnly(const std::string& host)
{
    struct stat info;
    return stat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR);
}

bool FillFindData(const std::string& host, const std::wstring& name, WIN32_FIND_DATAW* data)
{
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || name.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(info);
    data->ftCreationTime = FileTimeOf(info.st_mtim);
    data->ftLastAccessTime = FileTimeOf(info.st_atim);
    data->ftLastWriteTime = FileTimeOf(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    std::copy(name.begin(), name.end(), data->cFileName);
    data->cFileName[name.size()] = L'\0';
    return true;
}

// The folder part of a search or delete pattern ("\NAND\ZORV\" of "\NAND\ZORV\*.bin").
DWORD ResolvePatternFolder(const std::wstring& pattern, zhost::ResolvedPath* folder, std::wstring* last)
{
    size_t cut = pattern.rfind(L'\\');
    std::wstring folderPath = cut == std::wstring::npos ? L"\\" : pattern.substr(0, cut + 1);
    *last = cut == std::wstring::npos ? pattern : pattern.substr(cut + 1);
    if (zhost::HasWildcard(folderPath)) return ERROR_INVALID_NAME;
    DWORD error = zhost::ResolvePath(folderPath.c_str(), folder);
    if (error == ERROR_FILE_NOT_FOUND || (error == ERROR_SUCCESS && (!folder->exists || !folder->isFolder)))
        return ERROR_PATH_NOT_FOUND;
    return error;
}

// Opens a regular file without blocking on special files (a FIFO left in the device folder).
int OpenRegular(const std::string& host, int flags, DWORD* error)
{
    int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = zhost::ErrorFromErrno(errno);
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
    CopyStream(int in, int out) : in_(in), out_(out) {}

    // Up to `limit` bytes, fewer at the end of the file.
    DWORD Copy(uint64_t limit)
    {
        uint64_t done = 0;
        while (done < limit) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - done, kChunk));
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
        }
        return ERROR_SUCCESS;
    }

  private:
    static constexpr size_t kChunk = size_t(1) << 30;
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
    int in = OpenRegular(source, O_RDONLY, &error);
    if (in < 0) return error;
    struct stat sourceInfo;
    fstat(in, &sourceInfo);
    struct stat targetInfo;
    bool created = exclusive || lstat(target.c_str(), &targetInfo) != 0;
    int out = OpenRegular(target, O_WRONLY | O_CREAT | O_TRUNC | (exclusive ? O_EXCL : 0), &error);
    if (out < 0) {
        close(in);
        return error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error;
    }
    // The fault points sit half-way: first the first half, then the rest to the end of file.
    const uint64_t half = static_cast<uint64_t>(sourceInfo.st_size) / 2;
    CopyStream stream{in, out};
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

bool IsWithin(const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

// ---- Handle registry ----------------------------------------------------------------------

namespace zhost {

HANDLE RegisterHandle(HostHandle* object)
{
    std::lock_guard<std::mutex> guard(HandleLock());
    LiveHandles().insert(object);
    return object;
}

HostHandle* FindHandle(HANDLE handle, HostHandle::Kind kind)
{
    std::lock_guard<std::mutex> guard(HandleLock());
    auto it = LiveHandles().find(handle);
    return it != LiveHandles().end() && (*it)->kind == kind ? *it : nullptr;
}

bool ReleaseHandle(HANDLE handle, HostHandle::Kind kind)
{
    HostHandle* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        auto it = LiveHandles().find(handle);
        if (it == LiveHandles().end() || (*it)->kind != kind) return false;
        object = *it;
        LiveHandles().erase(it);
    }
    delete object;
    return true;
}

} // namespace zhost

// ---- Last error ---------------------------------------------------------------------------

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

namespace {
std::atomic<uint64_t> searchesStarted{0};
} // namespace

uint64_t zhost::SearchesStarted()
{
    return searchesStarted;
}

// ---- Searches -----------------------------------------------------------------------------

// Delivers the matches in the platform's name order (case-insensitive, see CompareNames).
// As on the device there are no "." and ".." entries: a search lists a folder's content only.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (!pattern || !data) return FailHandle(ERROR_INVALID_PARAMETER);
    if (zhost::TakeFault(zhost::FaultCall::FindFirstFile, pattern)) return INVALID_HANDLE_VALUE;
    ++searchesStarted;
    zhost::ResolvedPath folder;
    std::wstring last;
    DWORD error = ResolvePatternFolder(pattern, &folder, &last);
    if (error != ERROR_SUCCESS) return FailHandle(error);
    // Trailing dots are dropped ("*." is "*"); a name of dots alone does not stay in the volume.
    if (last.find_first_not_of(L'.') == std::wstring::npos) return FailHandle(ERROR_FILE_NOT_FOUND);
    while (last.back() == L'.')
        last.pop_back();
    std::wstring checked = last;
    std::replace(checked.begin(), checked.end(), L'*', L'x');
    std::replace(checked.begin(), checked.end(), L'?', L'x');
    if (!zhost::IsUsableComponent(checked)) return FailHandle(ERROR_FILE_NOT_FOUND);

    auto search = std::make_unique<FindObject>();
    WIN32_FIND_DATAW entry;
    for (const zhost::FolderEntry& item : zhost::ListFolder(folder))
        if (MatchesPattern(last, item.name) && FillFindData(item.host, item.name, &entry))
            search->found.push_back(entry);
    if (search->found.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
    *data = search->found[0];
    search->next = 1;
    return zhost::RegisterHandle(search.release());
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    auto* search = static_cast<FindObject*>(zhost::FindHandle(find, HostHandle::Kind::Find));
    if (!search || !data) return Fail(ERROR_INVALID_HANDLE);
    if (search->next >= search->found.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = search->found[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (!zhost::ReleaseHandle(find, HostHandle::Kind::Find)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

// ---- Files and folders --------------------------------------------------------------------

DWORD GetFileAttributesW(LPCWSTR path)
{
    if (zhost::PowerIsOff()) {
        lastError = ERROR_NOT_READY;
        return INVALID_FILE_ATTRIBUTES;
    }
    zhost::ResolvedPath resolved;
    DWORD error = zhost::ResolvePath(path, &resolved);
    if (error == ERROR_SUCCESS && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
    struct stat info;
    if (error == ERROR_SUCCESS && stat(resolved.host.c_str(), &info) != 0)
        error = zhost::ErrorFromErrno(errno);
    if (error != ERROR_SUCCESS) {
        lastError = error;
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(info);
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
        std::wstring spelling = LastComponent(destination);
        if (spelling == from.name) return TRUE;
        target = to.parentHost + "/" + WideToUtf8(spelling);
    }
    if (from.isFolder && !from.isLink && IsWithin(target, from.host)) return Fail(ERROR_INVALID_PARAMETER);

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
    int fd = OpenRegular(resolved.host, flags, &error);
    if (fd < 0) return FailHandle(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);

    auto file = std::make_unique<FileObject>();
    file->fd = fd;
    file->canRead = read;
    file->canWrite = write || append;
    bool existed = resolved.exists && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
    lastError = existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
    return zhost::RegisterHandle(file.release());
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, void*)
{
    FileObject* object = AsFile(file);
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
    if (written) *written = done;
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD readCount, void*)
{
    FileObject* object = AsFile(file);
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
    if (readCount) *readCount = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    FileObject* object = AsFile(file);
    struct stat info;
    if (!object || fstat(object->fd, &info) != 0) {
        lastError = ERROR_INVALID_HANDLE;
        return 0xFFFFFFFFu;
    }
    uint64_t size = static_cast<uint64_t>(info.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

// INVALID_HANDLE_VALUE is the current process's pseudo handle on Windows: closing it succeeds.
BOOL CloseHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) return TRUE;
    if (zhost::ReleaseHandle(handle, HostHandle::Kind::File) ||
        zhost::ReleaseHandle(handle, HostHandle::Kind::Other))
        return TRUE;
    return Fail(ERROR_INVALID_HANDLE);
}

// ---- Shell file operation -----------------------------------------------------------------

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
        if (zhost::TakeFault(zhost::FaultCall::FileOperation, entry)) return static_cast<int>(lastError);
        std::wstring last;
        zhost::ResolvedPath folder;
        if (zhost::HasWildcard(LastComponent(item))) {
            if (ResolvePatternFolder(entry, &folder, &last) != ERROR_SUCCESS) continue;
            for (const zhost::FolderEntry& found : zhost::ListFolder(folder)) {
                if (!MatchesPattern(last, found.name)) continue;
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

// ---- C runtime streams --------------------------------------------------------------------

// Opens the device path's host file in binary mode, as the device's runtime does ("t" and
// "b" make no difference there). Modes: "r", "w", "a", each with an optional "+".
FILE* _wfopen(LPCWSTR path, LPCWSTR mode)
{
    if (!path || !mode || !*mode) {
        errno = EINVAL;
        return nullptr;
    }
    if (zhost::TakeFault(zhost::FaultCall::OpenStream, path)) {
        errno = (lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND) ? ENOENT : EACCES;
        return nullptr;
    }
    wchar_t kind = mode[0];
    bool update = false;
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
    if (error == ERROR_SUCCESS && resolved.exists && resolved.isFolder) error = ERROR_ACCESS_DENIED;
    if (error == ERROR_SUCCESS && EndsWithSeparator(path)) error = ERROR_INVALID_NAME;
    if (error == ERROR_SUCCESS && kind == L'r' && !resolved.exists) error = ERROR_FILE_NOT_FOUND;
    if (error == ERROR_SUCCESS && resolved.exists && (kind != L'r' || update) && IsReadOnly(resolved.host))
        error = ERROR_ACCESS_DENIED;
    int fd = error == ERROR_SUCCESS ? OpenRegular(resolved.host, flags, &error) : -1;
    if (fd < 0) {
        lastError = error;
        errno = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ENOENT
                : error == ERROR_INVALID_NAME                                    ? EINVAL
                                                                                 : EACCES;
        return nullptr;
    }
    FILE* stream = fdopen(fd, streamMode);
    if (!stream) close(fd);
    return stream;
}

// ---- Strings ------------------------------------------------------------------------------

// The platform formats into at most 1024 characters: longer output keeps its first 1023 and
// the terminator, and the result is then 1024.
int wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    if (!buffer || !format) return 0;
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    const size_t kLimit = 1024;
    size_t kept = std::min(text.size(), kLimit - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept), buffer);
    buffer[kept] = L'\0';
    return text.size() >= kLimit - 1 ? static_cast<int>(kLimit) : static_cast<int>(kept);
}

// Case-insensitive and ordinal on the simple lower case of each character; the programs use
// it for equality. A null string sorts before every other string.
int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    auto lower = [](wchar_t c) {
        wchar_t folded = zhost::FoldCase(c);
        return static_cast<uint32_t>(folded >= L'A' && folded <= L'Z' ? folded + 0x20 : folded);
    };
    for (;; ++a, ++b) {
        uint32_t x = lower(*a), y = lower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (!*a) return 0;
    }
}

int lstrlenW(LPCWSTR s)
{
    return s ? static_cast<int>(wcslen(s)) : 0;
}
