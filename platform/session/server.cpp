// zorvsession: the device session's server, one per running device folder.
//
// It owns everything the device's processes share: the processes themselves, top-level
// windows with their titles and surfaces, registered message names, named mutexes and the
// screen. Clients (the device's programs through the host layer, and zorvctl) talk to it over
// DEVICE/.state/session.sock. The first client that finds no server starts it; it exits when
// no client and no process is left. One thread, one poll loop: requests are handled one at a
// time, so no state needs a lock.
//
//   zorvsession --device ROOT     (started by the host layer; detaches once it listens)
#include "device_config.h"
#include "protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace zsession;
using Clock = std::chrono::steady_clock;

// How long the server stays without clients and processes before it ends: long enough that
// a tool's quick commands in a row share one session.
constexpr auto kLinger = std::chrono::milliseconds(1500);

struct Client {
    int fd = -1;
    std::string in;
    std::string out;
    std::vector<int> fds; // descriptors received and not yet used
    uint32_t pid = 0;
    Role role = Role::Tool;
    bool closing = false;
};

struct Process {
    uint32_t pid = 0;
    std::string imageName;
    std::string imagePath;
    int pidfd = -1;
    bool child = false; // started by this server, so it reaps it
    Client* client = nullptr;
};

struct Surface {
    const uint16_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0;
    int height = 0;
    ~Surface()
    {
        if (pixels) munmap(const_cast<uint16_t*>(pixels), bytes);
    }
};

struct Window {
    WindowInfo info;
    uint32_t parent = 0;
    Client* owner = nullptr;
    bool topmost = false;
    uint64_t order = 0; // higher is nearer the top within its band
    std::unique_ptr<Surface> surface;
};

struct MutexHold {
    std::string name;
    Client* client;
};

struct ProcessWaiter {
    Client* client;
    uint32_t sequence;
    uint32_t pid;
    Clock::time_point deadline;
};

struct WindowWaiter {
    Client* client;
    uint32_t sequence;
    std::string title;
    bool gone;
    Clock::time_point deadline;
};

struct Ended {
    uint32_t exitCode;
};

class Server {
  public:
    explicit Server(std::string root) : root_(std::move(root)) {}
    bool Listen(std::string* error);
    int Run();

  private:
    void Accept();
    void ReadFrom(Client& client);
    void WriteTo(Client& client);
    void Handle(Client& client, const FrameHeader& header, const char* payload);
    void Reply(Client& client, Type type, uint32_t sequence, const WireWriter& fields);
    void Push(Client& client, const std::string& frame);
    void DropClient(Client* client);
    void ProcessEnded(uint32_t pid, uint32_t exitCode);
    void CheckWaiters(bool timeUp);
    int NextTimeoutMs() const;
    bool Idle() const;

    Window* FindWindowById(uint32_t id);
    Window* FindTopLevel(const std::string& title);
    std::vector<Window*> TopLevelOrdered(); // topmost first
    uint32_t Deliver(Window& window, uint32_t message, uint64_t wParam, int64_t lParam);
    std::string Compose();
    uint32_t StartProcess(WireReader& reader, uint32_t* pid);
    uint32_t Terminate(uint32_t pid, uint32_t exitCode);

    std::string root_;
    DeviceConfig config_;
    int listenFd_ = -1;
    struct stat socketFile_ {}; // the socket's file as bound, so that a successor's is never removed
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Process> processes_;
    std::map<uint32_t, Ended> ended_; // exit codes of processes that ended
    std::map<uint32_t, std::unique_ptr<Window>> windows_;
    uint32_t nextWindowId_ = kFirstWindowId;
    uint64_t nextOrder_ = 1;
    std::vector<std::string> messageNames_; // index + 0xC000 = identifier
    std::map<std::string, uint32_t> messageIds_;
    std::map<uint32_t, MutexHold> mutexHolds_;
    uint32_t nextMutexHandle_ = 1;
    std::vector<ProcessWaiter> processWaiters_;
    std::vector<WindowWaiter> windowWaiters_;
    int screenWidth_ = 800;
    int screenHeight_ = 480;
    Clock::time_point idleSince_ = Clock::now();
    bool wasIdle_ = true;
};

int PidfdOpen(uint32_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

bool Server::Listen(std::string* error)
{
    config_ = ReadDeviceConfig(root_ + "/.state/device.conf");
    for (const std::string& problem : config_.errors)
        std::fprintf(stderr, "zorvsession: %s\n", problem.c_str());
    screenWidth_ = config_.screenWidth;
    screenHeight_ = config_.screenHeight;

    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        *error = std::strerror(errno);
        return false;
    }
    std::string path = SocketPath(root_);
    std::string folder = path.substr(0, path.rfind('/'));
    int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        *error = folder + ": " + std::strerror(errno);
        return false;
    }
    // Bound through the folder's descriptor: device folders may be deeper than a socket path can be.
    std::string target = "/proc/self/fd/" + std::to_string(folderFd) + "/session.sock";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    unlinkat(folderFd, "session.sock", 0); // a dead server's socket; the starter holds the lock
    int bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (bound == 0) fstatat(folderFd, "session.sock", &socketFile_, 0);
    close(folderFd);
    if (bound != 0 || listen(listenFd_, 64) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Server::Idle() const
{
    return clients_.empty() && processes_.empty();
}

int Server::NextTimeoutMs() const
{
    auto now = Clock::now();
    auto earliest = Clock::time_point::max();
    for (const ProcessWaiter& waiter : processWaiters_)
        earliest = std::min(earliest, waiter.deadline);
    for (const WindowWaiter& waiter : windowWaiters_)
        earliest = std::min(earliest, waiter.deadline);
    if (Idle()) earliest = std::min(earliest, idleSince_ + kLinger);
    if (earliest == Clock::time_point::max()) return -1;
    if (earliest <= now) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now).count()) +
           1;
}

int Server::Run()
{
    for (;;) {
        if (Idle() && !wasIdle_) idleSince_ = Clock::now();
        wasIdle_ = Idle();
        if (Idle() && Clock::now() >= idleSince_ + kLinger) {
            // Leave under the starters' lock, so that no client connects to a server on its way out.
            int lock = open(LockPath(root_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock >= 0) flock(lock, LOCK_EX);
            pollfd pending{listenFd_, POLLIN, 0};
            if (poll(&pending, 1, 0) == 0) {
                // The device folder may have been removed and made anew meanwhile, with a new
                // session in it: only our own socket goes.
                struct stat now {};
                std::string path = SocketPath(root_);
                if (stat(path.c_str(), &now) == 0 && now.st_ino == socketFile_.st_ino &&
                    now.st_dev == socketFile_.st_dev)
                    unlink(path.c_str());
                return 0;
            }
            if (lock >= 0) close(lock);
        }

        std::vector<pollfd> polls;
        polls.push_back({listenFd_, POLLIN, 0});
        for (auto& client : clients_)
            polls.push_back(
                {client->fd, static_cast<short>(POLLIN | (client->out.empty() ? 0 : POLLOUT)), 0});
        size_t firstProcess = polls.size();
        for (const Process& process : processes_)
            polls.push_back({process.pidfd, POLLIN, 0});

        int ready = poll(polls.data(), polls.size(), NextTimeoutMs());
        if (ready < 0 && errno != EINTR) return 1;
        if (ready > 0) {
            std::vector<uint32_t> gone;
            for (size_t i = firstProcess; i < polls.size(); ++i)
                if (polls[i].revents & POLLIN) gone.push_back(processes_[i - firstProcess].pid);
            if (polls[0].revents & POLLIN) Accept();
            std::vector<Client*> current;
            for (size_t i = 1; i < firstProcess; ++i)
                current.push_back(clients_[i - 1].get());
            for (size_t i = 1; i < firstProcess; ++i) {
                Client* client = current[i - 1];
                if (polls[i].revents & POLLOUT) WriteTo(*client);
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(*client);
            }
            for (uint32_t pid : gone) {
                int status = 0;
                uint32_t exitCode = 0;
                auto it = std::find_if(processes_.begin(), processes_.end(),
                                       [&](const Process& p) { return p.pid == pid; });
                if (it != processes_.end() && it->child &&
                    waitpid(static_cast<pid_t>(pid), &status, WNOHANG) > 0)
                    exitCode = WIFEXITED(status) ? static_cast<uint32_t>(WEXITSTATUS(status)) : 1u;
                if (it != processes_.end() && ended_.count(pid)) exitCode = ended_[pid].exitCode;
                ProcessEnded(pid, exitCode);
            }
        }
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->closing && (*it)->out.empty()) {
                Client* doomed = it->get();
                DropClient(doomed);
                it = clients_.begin();
                continue;
            }
            ++it;
        }
        CheckWaiters(true);
    }
}

void Server::Accept()
{
    for (;;) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        auto client = std::make_unique<Client>();
        client->fd = fd;
        clients_.push_back(std::move(client));
    }
}

void Server::ReadFrom(Client& client)
{
    char buffer[65536];
    for (;;) {
        msghdr message{};
        iovec part{buffer, sizeof(buffer)};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t n = recvmsg(client.fd, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            client.closing = true;
            client.out.clear();
            return;
        }
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                client.fds.push_back(fd);
            }
        }
        client.in.append(buffer, static_cast<size_t>(n));
    }
    while (client.in.size() >= kHeaderSize && !client.closing) {
        FrameHeader header;
        if (!ParseHeader(client.in.data(), &header)) {
            client.closing = true;
            return;
        }
        if (client.in.size() < kHeaderSize + header.length) break;
        std::string frame = client.in.substr(0, kHeaderSize + header.length);
        client.in.erase(0, kHeaderSize + header.length);
        Handle(client, header, frame.data() + kHeaderSize);
    }
}

void Server::WriteTo(Client& client)
{
    while (!client.out.empty()) {
        ssize_t n = send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            client.closing = true;
            client.out.clear();
            return;
        }
        client.out.erase(0, static_cast<size_t>(n));
    }
}

void Server::Push(Client& client, const std::string& frame)
{
    if (client.closing) return;
    bool wasEmpty = client.out.empty();
    client.out += frame;
    if (wasEmpty) WriteTo(client);
}

void Server::Reply(Client& client, Type type, uint32_t sequence, const WireWriter& fields)
{
    Push(client, fields.Frame(type, sequence));
}

void Server::DropClient(Client* client)
{
    for (auto it = windows_.begin(); it != windows_.end();)
        it = it->second->owner == client ? windows_.erase(it) : std::next(it);
    for (auto it = mutexHolds_.begin(); it != mutexHolds_.end();)
        it = it->second.client == client ? mutexHolds_.erase(it) : std::next(it);
    processWaiters_.erase(std::remove_if(processWaiters_.begin(), processWaiters_.end(),
                                         [&](const ProcessWaiter& w) { return w.client == client; }),
                          processWaiters_.end());
    windowWaiters_.erase(std::remove_if(windowWaiters_.begin(), windowWaiters_.end(),
                                        [&](const WindowWaiter& w) { return w.client == client; }),
                         windowWaiters_.end());
    // A program run directly that leaves the session leaves the device with it; one this server
    // started stays listed until it has ended.
    for (auto it = processes_.begin(); it != processes_.end();) {
        if (it->client == client && !it->child) {
            close(it->pidfd);
            it = processes_.erase(it);
            continue;
        }
        if (it->client == client) it->client = nullptr;
        ++it;
    }
    for (int fd : client->fds)
        close(fd);
    close(client->fd);
    clients_.erase(std::find_if(clients_.begin(), clients_.end(),
                                [&](const std::unique_ptr<Client>& c) { return c.get() == client; }));
    CheckWaiters(false);
}

void Server::ProcessEnded(uint32_t pid, uint32_t exitCode)
{
    auto it =
        std::find_if(processes_.begin(), processes_.end(), [&](const Process& p) { return p.pid == pid; });
    if (it == processes_.end()) return;
    close(it->pidfd);
    // A process's windows and mutexes go with it, even if its connection is still draining.
    if (it->client) {
        Client* client = it->client;
        for (auto w = windows_.begin(); w != windows_.end();)
            w = w->second->owner == client ? windows_.erase(w) : std::next(w);
        for (auto m = mutexHolds_.begin(); m != mutexHolds_.end();)
            m = m->second.client == client ? mutexHolds_.erase(m) : std::next(m);
    }
    processes_.erase(it);
    ended_[pid] = Ended{exitCode};
    CheckWaiters(false);
}

void Server::CheckWaiters(bool timeUp)
{
    auto now = Clock::now();
    for (auto it = processWaiters_.begin(); it != processWaiters_.end();) {
        bool alive = std::any_of(processes_.begin(), processes_.end(),
                                 [&](const Process& p) { return p.pid == it->pid; });
        if (!alive || (timeUp && now >= it->deadline)) {
            uint32_t code = ended_.count(it->pid) ? ended_[it->pid].exitCode : 0;
            Reply(*it->client, Type::WaitProcess, it->sequence, WireWriter().U32(alive ? 0 : 1).U32(code));
            it = processWaiters_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = windowWaiters_.begin(); it != windowWaiters_.end();) {
        Window* window = FindTopLevel(it->title);
        bool holds = it->gone ? window == nullptr : window != nullptr;
        if (holds || (timeUp && now >= it->deadline)) {
            Reply(*it->client, Type::WaitWindow, it->sequence,
                  WireWriter().U32(holds ? 1 : 0).U32(window ? window->info.id : 0));
            it = windowWaiters_.erase(it);
        } else {
            ++it;
        }
    }
}

Window* Server::FindWindowById(uint32_t id)
{
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> Server::TopLevelOrdered()
{
    std::vector<Window*> list;
    for (auto& entry : windows_)
        if (entry.second->parent == 0) list.push_back(entry.second.get());
    std::sort(list.begin(), list.end(), [](const Window* a, const Window* b) {
        if (a->topmost != b->topmost) return a->topmost;
        return a->order > b->order;
    });
    return list;
}

Window* Server::FindTopLevel(const std::string& title)
{
    std::string key = FoldName(title);
    for (Window* window : TopLevelOrdered())
        if (FoldName(window->info.title) == key) return window;
    return nullptr;
}

uint32_t Server::Deliver(Window& window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (!window.owner || window.owner->closing) return 1400; // ERROR_INVALID_WINDOW_HANDLE
    Push(*window.owner, WireWriter()
                            .U32(window.info.id)
                            .U32(message)
                            .U64(wParam)
                            .U64(static_cast<uint64_t>(lParam))
                            .Frame(Type::Posted, 0));
    return 0;
}

std::string Server::Compose()
{
    std::string frame(static_cast<size_t>(screenWidth_) * screenHeight_ * 2, '\0');
    auto* screen = reinterpret_cast<uint16_t*>(&frame[0]);
    std::vector<Window*> list = TopLevelOrdered();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        Window& window = **it;
        if (!window.info.visible || !window.surface) continue;
        const Surface& surface = *window.surface;
        int width = std::min(window.info.width, surface.width);
        int height = std::min(window.info.height, surface.height);
        for (int y = 0; y < height; ++y) {
            int sy = window.info.y + y;
            if (sy < 0 || sy >= screenHeight_) continue;
            for (int x = 0; x < width; ++x) {
                int sx = window.info.x + x;
                if (sx < 0 || sx >= screenWidth_) continue;
                screen[static_cast<size_t>(sy) * screenWidth_ + sx] =
                    surface.pixels[static_cast<size_t>(y) * surface.width + x];
            }
        }
    }
    return frame;
}

uint32_t Server::StartProcess(WireReader& reader, uint32_t* pid)
{
    std::string program = reader.Str();
    std::string imagePath = reader.Str();
    std::string imageName = reader.Str();
    uint32_t count = reader.U32();
    std::vector<std::string> arguments{program};
    for (uint32_t i = 0; i < count && i < 64 && reader.ok(); ++i)
        arguments.push_back(reader.Str());
    if (!reader.ok() || program.empty()) return 87; // ERROR_INVALID_PARAMETER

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
    pid_t child = 0;
    int failed = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        std::fprintf(stderr, "zorvsession: cannot start %s: %s\n", program.c_str(), std::strerror(failed));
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

uint32_t Server::Terminate(uint32_t pid, uint32_t exitCode)
{
    auto it =
        std::find_if(processes_.begin(), processes_.end(), [&](const Process& p) { return p.pid == pid; });
    if (it == processes_.end()) return 87; // ERROR_INVALID_PARAMETER: no such process
    if (kill(static_cast<pid_t>(pid), SIGKILL) != 0) return 5;
    ended_[pid] = Ended{exitCode};
    return 0;
}

void Server::Handle(Client& client, const FrameHeader& header, const char* payload)
{
    WireReader reader(payload, header.length);
    const uint32_t sequence = header.sequence;
    const Type type = static_cast<Type>(header.type);
    switch (type) {
    case Type::Hello: {
        client.pid = reader.U32();
        client.role = static_cast<Role>(reader.U32());
        std::string imagePath = reader.Str();
        std::string imageName = reader.Str();
        if (client.role == Role::Process) {
            auto it = std::find_if(processes_.begin(), processes_.end(),
                                   [&](const Process& p) { return p.pid == client.pid; });
            if (it == processes_.end()) {
                Process process;
                process.pid = client.pid;
                process.imageName = imageName;
                process.imagePath = imagePath;
                process.pidfd = PidfdOpen(client.pid);
                if (process.pidfd >= 0) processes_.push_back(process);
                it = process.pidfd >= 0 ? processes_.end() - 1 : processes_.end();
            }
            if (it != processes_.end()) it->client = &client;
        }
        Reply(client, type, sequence, WireWriter().U32(screenWidth_).U32(screenHeight_));
        return;
    }
    case Type::CreateWindow: {
        auto window = std::make_unique<Window>();
        window->parent = reader.U32();
        window->info.style = reader.U32();
        window->info.exStyle = reader.U32();
        window->info.x = reader.I32();
        window->info.y = reader.I32();
        window->info.width = reader.I32();
        window->info.height = reader.I32();
        window->info.title = reader.Str();
        uint32_t surfaceWidth = reader.U32();
        uint32_t surfaceHeight = reader.U32();
        window->info.visible = (window->info.style & 0x10000000u) ? 1 : 0;
        window->info.pid = client.pid;
        window->owner = &client;
        window->topmost = (window->info.exStyle & 0x8u) != 0;
        window->order = nextOrder_++;
        if (window->parent == 0 && !client.fds.empty()) {
            int fd = client.fds.front();
            client.fds.erase(client.fds.begin());
            size_t bytes = static_cast<size_t>(surfaceWidth) * surfaceHeight * 2;
            struct stat info {};
            if (bytes > 0 && surfaceWidth <= 8192 && surfaceHeight <= 8192 && fstat(fd, &info) == 0 &&
                static_cast<size_t>(info.st_size) >= bytes) {
                void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
                if (map != MAP_FAILED) {
                    window->surface = std::make_unique<Surface>();
                    window->surface->pixels = static_cast<const uint16_t*>(map);
                    window->surface->bytes = bytes;
                    window->surface->width = static_cast<int>(surfaceWidth);
                    window->surface->height = static_cast<int>(surfaceHeight);
                }
            }
            close(fd);
        }
        if (!reader.ok()) {
            client.closing = true;
            return;
        }
        uint32_t id = nextWindowId_;
        nextWindowId_ += 2;
        if (nextWindowId_ >= 0x7FFFFFF0u) nextWindowId_ = kFirstWindowId;
        window->info.id = id;
        windows_[id] = std::move(window);
        Reply(client, type, sequence, WireWriter().U32(id));
        CheckWaiters(false);
        return;
    }
    case Type::DestroyWindow: {
        uint32_t id = reader.U32();
        Window* window = FindWindowById(id);
        if (window && window->owner == &client) windows_.erase(id);
        Reply(client, type, sequence, WireWriter());
        CheckWaiters(false);
        return;
    }
    case Type::ChangeWindow: {
        uint32_t id = reader.U32();
        uint32_t mask = reader.U32();
        std::string title = reader.Str();
        uint32_t style = reader.U32();
        uint32_t exStyle = reader.U32();
        int32_t x = reader.I32(), y = reader.I32(), width = reader.I32(), height = reader.I32();
        uint32_t visible = reader.U32();
        auto zorder = static_cast<ZOrder>(reader.U32());
        Window* window = FindWindowById(id);
        if (window && window->owner == &client && reader.ok()) {
            if (mask & kChangeTitle) window->info.title = title;
            if (mask & kChangeStyle) window->info.style = style;
            if (mask & kChangeExStyle) {
                window->info.exStyle = exStyle;
                window->topmost = (exStyle & 0x8u) != 0;
            }
            if (mask & kChangePosition) {
                window->info.x = x;
                window->info.y = y;
                window->info.width = width;
                window->info.height = height;
            }
            if (mask & kChangeVisible) window->info.visible = visible ? 1 : 0;
            if (mask & kChangeZOrder) {
                if (zorder == ZOrder::Topmost) window->topmost = true;
                if (zorder == ZOrder::NoTopmost) window->topmost = false;
                if (zorder == ZOrder::Bottom)
                    window->order = 0;
                else if (zorder != ZOrder::Keep)
                    window->order = nextOrder_++;
                window->info.exStyle =
                    window->topmost ? (window->info.exStyle | 0x8u) : (window->info.exStyle & ~0x8u);
            }
        }
        Reply(client, type, sequence, WireWriter().U32(window ? 1 : 0));
        CheckWaiters(false);
        return;
    }
    case Type::FindWindow: {
        Window* window = FindTopLevel(reader.Str());
        Reply(client, type, sequence, WireWriter().U32(window ? window->info.id : 0));
        return;
    }
    case Type::ListWindows: {
        std::vector<Window*> list = TopLevelOrdered();
        WireWriter fields;
        fields.U32(static_cast<uint32_t>(list.size()));
        for (Window* window : list)
            fields.Info(window->info);
        Reply(client, type, sequence, fields);
        return;
    }
    case Type::Post: {
        uint32_t id = reader.U32();
        uint32_t message = reader.U32();
        uint64_t wParam = reader.U64();
        auto lParam = static_cast<int64_t>(reader.U64());
        uint32_t error = 0;
        if (id == kBroadcast) {
            for (Window* window : TopLevelOrdered())
                Deliver(*window, message, wParam, lParam);
        } else if (Window* window = FindWindowById(id)) {
            error = Deliver(*window, message, wParam, lParam);
        } else {
            error = 1400; // ERROR_INVALID_WINDOW_HANDLE
        }
        Reply(client, type, sequence, WireWriter().U32(error));
        return;
    }
    case Type::RegisterMessage: {
        std::string name = reader.Str();
        uint32_t id = 0;
        if (!name.empty() && name.size() <= 255) {
            std::string key = FoldName(name);
            auto it = messageIds_.find(key);
            if (it != messageIds_.end()) {
                id = it->second;
            } else if (kFirstRegisteredMessage + messageNames_.size() <= kLastRegisteredMessage) {
                id = kFirstRegisteredMessage + static_cast<uint32_t>(messageNames_.size());
                messageNames_.push_back(name);
                messageIds_[key] = id;
            }
        }
        Reply(client, type, sequence, WireWriter().U32(id));
        return;
    }
    case Type::MessageName: {
        uint32_t id = reader.U32();
        std::string name;
        if (id >= kFirstRegisteredMessage && id - kFirstRegisteredMessage < messageNames_.size())
            name = messageNames_[id - kFirstRegisteredMessage];
        Reply(client, type, sequence, WireWriter().Str(name));
        return;
    }
    case Type::OpenMutex: {
        std::string name = reader.Str();
        bool existed = std::any_of(mutexHolds_.begin(), mutexHolds_.end(),
                                   [&](const auto& hold) { return hold.second.name == name; });
        uint32_t handle = nextMutexHandle_++;
        mutexHolds_[handle] = MutexHold{name, &client};
        Reply(client, type, sequence, WireWriter().U32(handle).U32(existed ? 1 : 0));
        return;
    }
    case Type::CloseMutex: {
        auto it = mutexHolds_.find(reader.U32());
        if (it != mutexHolds_.end() && it->second.client == &client) mutexHolds_.erase(it);
        Reply(client, type, sequence, WireWriter());
        return;
    }
    case Type::StartProcess: {
        uint32_t pid = 0;
        uint32_t error = StartProcess(reader, &pid);
        Reply(client, type, sequence, WireWriter().U32(error).U32(pid));
        return;
    }
    case Type::ListProcesses: {
        WireWriter fields;
        fields.U32(static_cast<uint32_t>(processes_.size()));
        for (const Process& process : processes_)
            fields.U32(process.pid).Str(process.imageName).Str(process.imagePath);
        Reply(client, type, sequence, fields);
        return;
    }
    case Type::TerminateProcess: {
        uint32_t pid = reader.U32();
        uint32_t exitCode = reader.U32();
        Reply(client, type, sequence, WireWriter().U32(Terminate(pid, exitCode)));
        return;
    }
    case Type::WaitProcess: {
        uint32_t pid = reader.U32();
        uint32_t timeout = reader.U32();
        auto deadline = timeout == 0xFFFFFFFFu ? Clock::time_point::max()
                                               : Clock::now() + std::chrono::milliseconds(timeout);
        processWaiters_.push_back({&client, sequence, pid, deadline});
        CheckWaiters(timeout == 0);
        return;
    }
    case Type::WaitWindow: {
        std::string title = reader.Str();
        bool gone = reader.U32() != 0;
        uint32_t timeout = reader.U32();
        windowWaiters_.push_back(
            {&client, sequence, title, gone, Clock::now() + std::chrono::milliseconds(timeout)});
        CheckWaiters(timeout == 0);
        return;
    }
    case Type::Touch: {
        auto kind = static_cast<TouchKind>(reader.U32());
        int32_t x = reader.I32();
        int32_t y = reader.I32();
        uint32_t target = 0;
        for (Window* window : TopLevelOrdered()) {
            const WindowInfo& info = window->info;
            if (!info.visible || x < info.x || y < info.y || x >= info.x + info.width ||
                y >= info.y + info.height)
                continue;
            uint32_t message = kind == TouchKind::Down ? 0x0201u : kind == TouchKind::Up ? 0x0202u : 0x0200u;
            uint64_t keys = kind == TouchKind::Up ? 0 : 1; // MK_LBUTTON while the finger is down
            uint32_t point =
                (static_cast<uint32_t>(y - info.y) << 16) | (static_cast<uint32_t>(x - info.x) & 0xFFFF);
            if (Deliver(*window, message, keys, static_cast<int64_t>(point)) == 0) target = info.id;
            break;
        }
        Reply(client, type, sequence, WireWriter().U32(target));
        return;
    }
    case Type::Screenshot: {
        Reply(client, type, sequence, WireWriter().U32(screenWidth_).U32(screenHeight_).Str(Compose()));
        return;
    }
    case Type::SetScreen: {
        int32_t width = reader.I32();
        int32_t height = reader.I32();
        if (reader.ok() && width > 0 && height > 0 && width <= 8192 && height <= 8192) {
            screenWidth_ = width;
            screenHeight_ = height;
        }
        Reply(client, type, sequence, WireWriter());
        return;
    }
    case Type::Posted:
        break;
    }
    client.closing = true; // not a request of this protocol
}

} // namespace

int main(int argc, char** argv)
{
    std::string root;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--device") == 0) root = argv[i + 1];
    if (root.empty()) {
        std::fprintf(stderr, "usage: zorvsession --device DIR (started by the device's programs)\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    Server server(root);
    std::string error;
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "zorvsession: %s\n", error.c_str());
        return 1;
    }
    // Detach: the starter waits for this first process, which leaves once the socket listens.
    pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) _exit(0);
    setsid();
    int log = open(LogPath(root).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    return server.Run();
}
