#include "option_image.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <thread>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zorv_outside {
namespace {

enum class ImageRead { Read, Missing, Failed };

#ifdef _WIN32
// Another program (a virus scanner, an indexer, a reader of the store) may hold the file for a
// moment: such an open or replace is tried again for up to a second before the write fails.
bool IsBriefConflict(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

template <typename Attempt> bool Retried(Attempt attempt)
{
    for (int tries = 0;; ++tries) {
        if (attempt()) return true;
        if (tries == 50 || !IsBriefConflict(GetLastError())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

ImageRead ReadImage(const std::filesystem::path& file, std::string* image)
{
    DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ImageRead::Missing
                                                                              : ImageRead::Failed;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ImageRead::Failed;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!Retried([&] {
            handle = CreateFileW(file.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            return handle != INVALID_HANDLE_VALUE;
        }))
        return GetLastError() == ERROR_FILE_NOT_FOUND ? ImageRead::Missing : ImageRead::Failed;
    DWORD total = 0, read = 0;
    bool ok = true;
    while (ok && total < image->size()) {
        ok = ReadFile(handle, &(*image)[total], static_cast<DWORD>(image->size() - total), &read, nullptr);
        if (ok && read == 0) break; // a shorter file: the rest stays erased
        total += read;
    }
    CloseHandle(handle);
    return ok ? ImageRead::Read : ImageRead::Failed;
}

bool WriteFileWhole(const std::filesystem::path& file, const std::string& bytes)
{
    HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(handle);
    DWORD error = GetLastError();
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(file.c_str());
        SetLastError(error);
    }
    return ok;
}

bool Replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return Retried([&] {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

void Discard(const std::filesystem::path& file)
{
    DWORD error = GetLastError();
    DeleteFileW(file.c_str());
    SetLastError(error);
}
#else
ImageRead ReadImage(const std::filesystem::path& file, std::string* image)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ImageRead::Missing : ImageRead::Failed;
    size_t total = 0;
    bool ok = true;
    while (total < image->size()) {
        ssize_t n = read(fd, &(*image)[total], image->size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break; // a shorter file: the rest stays erased
        total += static_cast<size_t>(n);
    }
    close(fd);
    return ok ? ImageRead::Read : ImageRead::Failed;
}

bool WriteFileWhole(const std::filesystem::path& file, const std::string& bytes)
{
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        unlink(file.c_str());
        return false;
    }
    return true;
}

bool Replace(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return rename(from.c_str(), to.c_str()) == 0;
}

void Discard(const std::filesystem::path& file)
{
    int error = errno;
    unlink(file.c_str());
    errno = error;
}
#endif

} // namespace

// The new image is written beside the old one, flushed to disk and renamed over it: a power cut
// leaves the old image or the new one, never a short one. An image that exists but cannot be
// read is left alone: writing an erased one in its place would lose every other byte.
bool WriteOptionImageByte(const std::filesystem::path& file, unsigned address, unsigned char value)
{
    if (address >= kOptionStoreSize) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::string image(kOptionStoreSize, '\xFF');
    if (ReadImage(file, &image) == ImageRead::Failed) return false;
    image[address] = static_cast<char>(value);
    std::filesystem::path temporary = file;
    temporary += ".new";
    if (!WriteFileWhole(temporary, image)) return false;
    if (Replace(temporary, file)) return true;
    Discard(temporary);
    return false;
}

} // namespace zorv_outside
