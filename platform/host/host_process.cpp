// Host build: processes, named mutexes and the process snapshot (see host_process.h).
//
// The device session keeps the list of the device's processes; the handles here only name
// them. A device executable is started as the host program that the executable table
// (DEVICE/.state/device.conf) names for it. A named mutex is a kernel lock on a file in
// DEVICE/.state/mutex/, held through the handle's own open file: it lives exactly as long as
// its holders, whatever happens to the session.
#include "host_api.h"
#include "host_errors.h"
#include "host_handle.h"
#include "host_paths.h"
#include "host_session.h"

#include "common/ce_extras.h"
#include "common/device_config.h"
#include "common/wide_format.h"

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace zsession;
using zhost::Fail;
using zhost::Lookup;

constexpr DWORD kErrorBadExeFormat = 193;
constexpr DWORD kErrorNotOwner = 288;
constexpr DWORD kErrorBadLength = 24;

struct ProcessHandle : HostHandle {
    static constexpr Kind kKind = Kind::Process;
    explicit ProcessHandle(DWORD id) : HostHandle(kKind), pid(id) {}
    DWORD pid;
};

struct ThreadHandle : HostHandle {
    static constexpr Kind kKind = Kind::Thread;
    explicit ThreadHandle(DWORD id) : HostHandle(kKind), pid(id) {}
    DWORD pid;
};

struct MutexHandle : HostHandle {
    static constexpr Kind kKind = Kind::Mutex;
    MutexHandle(int lockFile, bool ownedAtStart) : HostHandle(kKind), file(lockFile), owned(ownedAtStart) {}
    ~MutexHandle() override { close(file); }
    int file; // its read lock on byte 0 says "a handle of this name is open"
    bool owned;
};

struct SnapshotEntry {
    DWORD pid;
    std::wstring imageName;
};

struct SnapshotHandle : HostHandle {
    static constexpr Kind kKind = Kind::Snapshot;
    SnapshotHandle() : HostHandle(kKind) {}
    std::vector<SnapshotEntry> entries;
    size_t next = 0;
};

bool IsExecutableFile(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Starts the host program standing for a device executable; 0 and the pid, or the error.
DWORD StartDeviceProgram(LPCWSTR devicePath, DWORD* pid)
{
    if (!devicePath || !*devicePath) return ERROR_INVALID_PARAMETER;
    std::string hostImage;
    DWORD error = 0;
    if (!zhost::ResolveExistingFile(devicePath, &hostImage, &error)) return error;
    // Only a file can be a program: a FIFO or device node is refused as a folder is, never opened.
    struct stat image {};
    if (stat(hostImage.c_str(), &image) != 0 || !S_ISREG(image.st_mode)) return ERROR_ACCESS_DENIED;
    std::wstring path = devicePath;
    std::wstring imageName = path.substr(path.find_last_of(L'\\') + 1);

    // The host's own diagnostics go to stderr: the debug output is the device programs' alone.
    DeviceConfig config = ReadDeviceConfig(zhost::StateFilePath("device.conf"));
    for (const std::string& problem : config.errors)
        std::fprintf(stderr, "host: %s\n", problem.c_str());
    std::string name = WideToUtf8(imageName);
    std::string program = HostProgramFor(config, name);
    if (program.empty()) {
        std::fprintf(stderr,
                     "host: no host program stands for %s; name one in .state/device.conf (program %s = "
                     "HOST-PROGRAM)\n",
                     name.c_str(), name.c_str());
        return kErrorBadExeFormat;
    }
    if (program[0] != '/') program = zhost::HostBinFolder() + "/" + program;
    if (!IsExecutableFile(program)) {
        std::fprintf(stderr, "host: %s stands for %s but is not an executable file\n", program.c_str(),
                     name.c_str());
        return ERROR_FILE_NOT_FOUND;
    }

    std::vector<std::string> arguments{"--device", zhost::DeviceRoot()};
    for (const DeviceMount& mount : zhost::Mounts()) {
        arguments.push_back("--mount");
        arguments.push_back(WideToUtf8(mount.volume) + "=" + mount.folder);
    }
    StartProcessRequest::Reply reply;
    if (!zhost::Call(StartProcessRequest{program, WideToUtf8(path), WideToUtf8(imageName), arguments},
                     &reply))
        return GetLastError();
    *pid = reply.pid;
    return reply.error;
}

bool ListProcesses(std::vector<SnapshotEntry>* entries)
{
    std::vector<zhost::SessionProcess> processes;
    if (!zhost::ListSessionProcesses(&processes)) return false;
    for (const zhost::SessionProcess& process : processes)
        entries->push_back({process.pid, Utf8ToWide(process.imageName)});
    return true;
}

// Waits for a process of the device to end; true when it has, with its exit code.
bool WaitForProcess(DWORD pid, DWORD milliseconds, DWORD* exitCode)
{
    WaitProcessRequest::Reply reply;
    if (!zhost::Call(WaitProcessRequest{pid, milliseconds}, &reply)) return false;
    if (exitCode) *exitCode = reply.exitCode;
    // A pid the session no longer remembers ended long ago.
    return reply.result != WaitResult::Running;
}

// The lock file of a mutex name: names are case-sensitive, as the platform's are; bytes that
// cannot stand in a file name are escaped, and a long name is cut and told apart by its hash.
std::string MutexLockPath(const std::string& name)
{
    std::string file;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_') {
            file += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            file += escape;
        }
    }
    if (file.size() > 200) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a
        for (unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        file = file.substr(0, 180) + tail;
    }
    std::string folder = zhost::StateFilePath("mutex");
    mkdir(folder.c_str(), 0700);
    return folder + "/" + file;
}

bool LockByte(int file, short type, int command)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    while (fcntl(file, command, &lock) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Opens a handle's own lock on the name; -1 on failure. Every open handle holds a shared
// (open-file-description) lock, which the kernel drops when the handle's last descriptor
// closes, the process's death included. The first handle takes the lock exclusively and turns
// it shared in one step, so that of two creators racing only one finds the name new.
int OpenMutexLock(const std::string& name, bool* existed)
{
    int file = open(MutexLockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) return -1;
    *existed = !LockByte(file, F_WRLCK, F_OFD_SETLK);
    // Waiting here is brief: a creator that took the lock exclusively turns it shared at once.
    if (!LockByte(file, F_RDLCK, *existed ? F_OFD_SETLKW : F_OFD_SETLK)) {
        close(file);
        return -1;
    }
    return file;
}

} // namespace

// ---- Processes --------------------------------------------------------------------------

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION information)
{
    // Without an application name the command line's first word names the program.
    std::wstring program = applicationName ? applicationName : L"";
    if (program.empty() && commandLine) {
        std::wstring line = commandLine;
        program = line.substr(0, line.find(L' '));
    }
    DWORD pid = 0;
    DWORD error = StartDeviceProgram(program.c_str(), &pid);
    if (error != 0) return Fail(error);
    if (information) {
        information->hProcess = zhost::RegisterHandle(new ProcessHandle(pid));
        information->hThread = zhost::RegisterHandle(new ThreadHandle(pid));
        information->dwProcessId = pid;
        information->dwThreadId = pid;
    }
    return TRUE;
}

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info)
{
    if (!info || info->cbSize < sizeof(SHELLEXECUTEINFOW) - sizeof(HANDLE) || !info->lpFile)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD pid = 0;
    DWORD error = StartDeviceProgram(info->lpFile, &pid);
    info->hProcess = nullptr;
    if (error != 0) {
        info->hInstApp =
            reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(error == ERROR_FILE_NOT_FOUND ? 2 : 31));
        return Fail(error);
    }
    // Above 32 means started, as the shell reports it.
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = zhost::RegisterHandle(new ProcessHandle(pid));
    return TRUE;
}

HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    std::vector<SnapshotEntry> entries;
    if (!ListProcesses(&entries)) return nullptr;
    for (const SnapshotEntry& entry : entries)
        if (entry.pid == processId) return zhost::RegisterHandle(new ProcessHandle(processId));
    return zhost::Fail(ERROR_INVALID_PARAMETER, nullptr);
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    ProcessHandle* handle = Lookup<ProcessHandle>(process);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    TerminateProcessRequest::Reply reply;
    if (!zhost::Call(TerminateProcessRequest{handle->pid, exitCode}, &reply)) return FALSE;
    // A process that has already ended cannot be ended again.
    if (reply.error != 0) return Fail(ERROR_ACCESS_DENIED);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    ProcessHandle* handle = Lookup<ProcessHandle>(process);
    if (!handle || !exitCode) return Fail(ERROR_INVALID_HANDLE);
    DWORD code = 0;
    *exitCode = WaitForProcess(handle->pid, 0, &code) ? code : STILL_ACTIVE;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds)
{
    if (ProcessHandle* process = Lookup<ProcessHandle>(object))
        return WaitForProcess(process->pid, milliseconds, nullptr) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    return zhost::Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR fileName, DWORD capacity)
{
    if (!fileName || capacity == 0) return 0;
    std::wstring path = zhost::ImagePath();
    if (path.empty()) path = L"\\Windows\\" + zhost::ImageName();
    DWORD count = static_cast<DWORD>(std::min<size_t>(path.size(), capacity - 1));
    std::wmemcpy(fileName, path.c_str(), count);
    fileName[count] = L'\0';
    if (count < path.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return count;
}

// ---- Named mutexes ----------------------------------------------------------------------

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    if (!name || !*name) {
        // Unnamed mutexes are private to a process; the programs never use one.
        return zhost::Fail(ERROR_NOT_SUPPORTED, nullptr);
    }
    if (wcslen(name) > MAX_PATH) return zhost::Fail(ERROR_FILENAME_EXCED_RANGE, nullptr);
    bool existed = false;
    int file = OpenMutexLock(WideToUtf8(name), &existed);
    if (file < 0) return zhost::Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
    HANDLE handle = zhost::RegisterHandle(new MutexHandle(file, initialOwner && !existed));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex)
{
    MutexHandle* handle = Lookup<MutexHandle>(mutex);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    if (!handle->owned) return Fail(kErrorNotOwner);
    handle->owned = false;
    return TRUE;
}

// ---- Process snapshot -------------------------------------------------------------------

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    auto* snapshot = new SnapshotHandle;
    if ((flags & TH32CS_SNAPPROCESS) && !ListProcesses(&snapshot->entries)) {
        delete snapshot;
        return INVALID_HANDLE_VALUE;
    }
    return zhost::RegisterHandle(snapshot);
}

namespace {
BOOL SnapshotEntryAt(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first)
{
    SnapshotHandle* handle = Lookup<SnapshotHandle>(snapshot);
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) return Fail(kErrorBadLength);
    if (first) handle->next = 0;
    if (handle->next >= handle->entries.size()) return Fail(ERROR_NO_MORE_FILES);
    const SnapshotEntry& source = handle->entries[handle->next++];
    DWORD size = entry->dwSize;
    *entry = PROCESSENTRY32W{};
    entry->dwSize = size;
    entry->th32ProcessID = source.pid;
    entry->cntThreads = 1;
    size_t count = std::min<size_t>(source.imageName.size(), MAX_PATH - 1);
    std::wmemcpy(entry->szExeFile, source.imageName.c_str(), count);
    entry->szExeFile[count] = L'\0';
    return TRUE;
}
} // namespace

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return SnapshotEntryAt(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return SnapshotEntryAt(snapshot, entry, false);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot)
{
    if (!Lookup<SnapshotHandle>(snapshot)) return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(snapshot);
}
