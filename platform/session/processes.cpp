// zorvsession's processes: who a client is (its process pinned at accept), the device's
// processes it starts, lists, ends and waits for.
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace zserver {
namespace {

constexpr size_t kRecentExits = 256; // exit codes kept for late waits

int PidfdOpen(uint32_t pid)
{
    int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    // Test hook: ZORV_SESSION_TEST_PID_REUSE=OLD:NEW has a lookup of OLD, once OLD has ended,
    // find NEW, as when the kernel has given OLD's number to another process.
    unsigned old = 0, fresh = 0;
    const char* reuse = std::getenv("ZORV_SESSION_TEST_PID_REUSE");
    if (fd < 0 && errno == ESRCH && reuse && std::sscanf(reuse, "%u:%u", &old, &fresh) == 2 && old == pid)
        fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(fresh), 0));
    return fd;
}

// When the process started, in clock ticks since boot; 0 when unknown.
unsigned long long StartTicks(uint32_t pid)
{
    FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) return 0;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // Fields after the command name, which may hold anything up to its last ')'.
    const char* rest = std::strrchr(text, ')');
    unsigned long long start = 0;
    if (!rest ||
        std::sscanf(rest + 2,
                    "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &start) != 1)
        return 0;
    return start;
}

} // namespace

bool HasEnded(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    return pidfd < 0 || poll(&ended, 1, 0) != 0;
}

unsigned long long BootTicks()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    long perSecond = sysconf(_SC_CLK_TCK);
    return static_cast<unsigned long long>(now.tv_sec) * perSecond +
           static_cast<unsigned long long>(now.tv_nsec) / (1000000000ull / perSecond);
}

// The process at the other end of an accepted socket, pinned for the connection's life: the
// kernel's own pidfd of the peer (SO_PEERPIDFD), else a pidfd opened now, kept only when the
// process it names started before the connection was taken (`acceptedAt`). -1 when the peer
// has already ended. The pid is never looked up by number again.
int PinPeer(int fd, uint32_t pid, unsigned long long acceptedAt)
{
    if (!std::getenv("ZORV_SESSION_TEST_NO_PEERPIDFD")) { // test hook: as on a kernel without it
        int pidfd = -1;
        socklen_t size = sizeof(pidfd);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &size) == 0) {
            fcntl(pidfd, F_SETFD, FD_CLOEXEC);
            return pidfd;
        }
        if (errno == ESRCH) return -1;
    }
    int pidfd = PidfdOpen(pid);
    if (pidfd < 0) return -1;
    // The start time read must be that of the pidfd's process: it still holds the number after.
    unsigned long long started = StartTicks(pid);
    if (started == 0 || started > acceptedAt || HasEnded(pidfd)) {
        close(pidfd);
        return -1;
    }
    return pidfd;
}

Process* Server::FindProcess(uint32_t pid)
{
    for (Process& process : processes_)
        if (process.pid == pid) return &process;
    return nullptr;
}

// The device process that has the number now: no two live processes share one.
Process* Server::FindLiveProcess(uint32_t pid)
{
    for (Process& process : processes_)
        if (process.pid == pid && !HasEnded(process.pidfd)) return &process;
    return nullptr;
}

// The exit codes of the processes whose pidfds said they ended: the server's own children are
// reaped; one ended through TerminateProcess has the code it was given.
void Server::ProcessesEnded(const std::vector<int>& pidfds)
{
    for (int pidfd : pidfds) {
        auto process = std::find_if(processes_.begin(), processes_.end(),
                                    [&](const Process& p) { return p.pidfd == pidfd; });
        int status = 0;
        uint32_t exitCode = 0;
        if (process->child && waitpid(static_cast<pid_t>(process->pid), &status, WNOHANG) > 0)
            exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
        if (process->terminated) exitCode = process->terminateCode;
        ProcessEnded(pidfd, exitCode);
    }
}

void Server::ProcessEnded(int pidfd, uint32_t exitCode)
{
    auto it = std::find_if(processes_.begin(), processes_.end(),
                           [&](const Process& p) { return p.pidfd == pidfd; });
    if (it == processes_.end()) return;
    uint32_t pid = it->pid;
    close(it->pidfd);
    // A process's windows go with it, even if its connection is still draining.
    if (it->client) DropWindowsOf(it->client);
    processes_.erase(it);
    ended_.push_back(Ended{pid, exitCode});
    if (ended_.size() > kRecentExits) ended_.pop_front();
    CheckWaiters(false);
}

uint32_t Server::Start(const StartProcessRequest& request, uint32_t* pid)
{
    const std::string& program = request.program;
    const std::string& imagePath = request.imagePath;
    const std::string& imageName = request.imageName;
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());

    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "ZORV_IMAGE=", 11) != 0) environment.push_back(*entry);
    environment.push_back("ZORV_IMAGE=" + imagePath);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Their output goes to the session's log.
    posix_spawn_file_actions_t output;
    posix_spawn_file_actions_init(&output);
    if (log_ >= 0) {
        posix_spawn_file_actions_adddup2(&output, log_, 1);
        posix_spawn_file_actions_adddup2(&output, log_, 2);
    }
    pid_t child = 0;
    int failed = posix_spawn(&child, program.c_str(), &output, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&output);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        Log("cannot start %s: %s", program.c_str(), std::strerror(failed));
        return failed == ENOENT ? 2u : 5u; // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED
    }
    Process process;
    process.pid = static_cast<uint32_t>(child);
    process.imageName = imageName;
    process.imagePath = imagePath;
    process.pidfd = PidfdOpen(process.pid);
    process.child = true;
    processes_.push_back(process);
    *pid = process.pid;
    return 0;
}

// Only a process of the device can be ended, and only through its pidfd: a pid the device
// never had, or one reused by another program since, is never signalled.
uint32_t Server::Terminate(uint32_t pid, uint32_t exitCode)
{
    Process* process = FindProcess(pid);
    if (!process) return 87; // ERROR_INVALID_PARAMETER: no such process
    if (syscall(SYS_pidfd_send_signal, process->pidfd, SIGKILL, nullptr, 0) != 0) return 5;
    if (!process->terminated) {
        process->terminated = true;
        process->terminateCode = exitCode;
    }
    return 0;
}

void Server::Hello(Call& call, const HelloRequest& hello)
{
    Client& client = call.client;
    client.role = hello.role;
    // A connection whose process has ended belongs to no device process, whoever holds it.
    if (client.role == Role::Process && HasEnded(client.pidfd)) {
        Log("pid %u has ended; its connection is no device process", client.pid);
    } else if (client.role == Role::Process) {
        Process* process = FindLiveProcess(client.pid);
        if (!process) {
            Process fresh;
            fresh.pid = client.pid;
            fresh.imageName = hello.imageName;
            fresh.imagePath = hello.imagePath;
            fresh.pidfd = fcntl(client.pidfd, F_DUPFD_CLOEXEC, 0);
            if (fresh.pidfd >= 0) {
                processes_.push_back(fresh);
                process = &processes_.back();
            }
        }
        if (process) process->client = &client;
    }
    HelloRequest::Reply reply;
    reply.screenWidth = static_cast<uint32_t>(screenWidth_);
    reply.screenHeight = static_cast<uint32_t>(screenHeight_);
    Answer<HelloRequest>(call, reply);
}

void Server::StartProcess(Call& call, const StartProcessRequest& request)
{
    StartProcessRequest::Reply reply;
    reply.error = Start(request, &reply.pid);
    Answer<StartProcessRequest>(call, reply);
}

void Server::ListProcesses(Call& call, const ListProcessesRequest&)
{
    ListProcessesRequest::Reply reply;
    for (const Process& process : processes_)
        reply.processes.push_back({process.pid, process.imageName, process.imagePath});
    Answer<ListProcessesRequest>(call, reply);
}

void Server::TerminateProcess(Call& call, const TerminateProcessRequest& request)
{
    Answer<TerminateProcessRequest>(call, {Terminate(request.pid, request.exitCode)});
}

void Server::WaitProcess(Call& call, const WaitProcessRequest& wait)
{
    auto deadline = wait.timeoutMs == 0xFFFFFFFFu ? Clock::time_point::max()
                                                  : Clock::now() + std::chrono::milliseconds(wait.timeoutMs);
    processWaiters_.push_back({&call.client, call.sequence, wait.pid, deadline});
    CheckWaiters(wait.timeoutMs == 0);
}

} // namespace zserver
