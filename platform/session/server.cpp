// zorvsession: the device session's server, one per running device folder.
//
// It owns everything the device's processes share: the processes themselves, top-level
// windows with their titles and surfaces, registered message names and the
// screen. Clients (the device's programs through the host layer, and zorvctl) talk to it over
// DEVICE/.state/session.sock. The first client that finds no server starts it; it exits when
// no client and no process is left. One thread, one poll loop: requests are handled one at a
// time, so no state needs a lock.
//
//   zorvsession --device ROOT     (started by the host layer; detaches once it listens)
#include "command_line.h"
#include "device_config.h"
#include "protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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
// Bounds on what clients can make the server hold.
constexpr size_t kMaxClients = 128;
constexpr size_t kMaxClientsPerProcess = 8; // so that one process cannot take the others' places
constexpr int kBacklog = 64;
// Replies a client has not read, as the buffers hold them: beyond the first the client is
// dropped; beyond the second the client holding the most.
constexpr size_t kMaxUnreadBytes = 128u << 20;
constexpr size_t kMaxUnreadTotal = 256u << 20;
constexpr size_t kMaxPendingFds = 4;
constexpr size_t kRecentExits = 256; // exit codes kept for late waits
constexpr int kFramesPerTurn = 8;
constexpr uint64_t kNoFrame = ~uint64_t{0};

// A descriptor received, and the stream offset of the frame it came with: the last frame that
// begins in the bytes it arrived with.
struct Descriptor {
    int fd;
    uint64_t frame;
};

struct Client {
    int fd = -1;
    uint32_t pid = 0; // as the kernel saw it at connect
    int pidfd = -1;   // that process, pinned at accept; -1 when it had already ended
    std::string in;
    uint64_t inOffset = 0; // stream offset of in[0], always the start of a frame
    std::deque<std::string> out;
    size_t outSent = 0; // bytes of out.front() already sent
    size_t outHeld = 0; // what out's buffers hold
    std::vector<Descriptor> fds;
    Role role = Role::Tool;
    bool closing = false;
    Clock::time_point lastActive = Clock::now();
};

struct Process {
    uint32_t pid = 0;
    std::string imageName;
    std::string imagePath;
    int pidfd = -1;
    bool child = false; // started by this server, so it reaps it
    Client* client = nullptr;
    bool terminated = false; // ended by TerminateProcess with this code
    uint32_t terminateCode = 0;
};

// A window's pixels: the memory its process draws in, and what the screen shows of it, taken
// from that memory when the process says a drawing operation is complete (SurfaceDrawn), so
// that a screenshot never shows half an operation.
struct Surface {
    const uint16_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0;
    int height = 0;
    std::vector<uint16_t> shown;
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
    uint32_t pid;
    uint32_t exitCode;
};

class Server {
  public:
    explicit Server(std::string root) : root_(std::move(root)) {}
    bool Listen(std::string* error);
    void Relisten() { listen(listenFd_, kBacklog); }
    int Run();

  private:
    void Accept();
    bool MakePlace(uint32_t pid, bool alive, std::string* refusal);
    void ReadFrom(Client& client);
    void HandleFrames(Client& client);
    bool FramesWaiting() const;
    void WriteTo(Client& client);
    void Handle(Client& client, const FrameHeader& header, const char* payload, int descriptor);
    void Reply(Client& client, Type type, uint32_t sequence, const WireWriter& fields);
    void Push(Client& client, std::string frame);
    void DiscardReplies(Client& client);
    void DropClient(Client* client);
    void EndConnection(Client& client);
    Process* FindProcess(uint32_t pid);
    std::unique_ptr<Surface> MapSurface(int fd, uint32_t width, uint32_t height);
    Process* FindLiveProcess(uint32_t pid);
    void ProcessEnded(int pidfd, uint32_t exitCode);
    void CheckWaiters(bool timeUp);
    int NextTimeoutMs() const;
    bool Idle() const;

    Window* FindWindowById(uint32_t id);
    Window* FindTopLevel(const std::string& title);
    std::vector<Window*> TopLevelOrdered(); // topmost first
    uint32_t Deliver(Window& window, uint32_t message, uint64_t wParam, int64_t lParam);
    std::string Compose();
    uint32_t StartProcess(const StartProcessRequest& request, uint32_t* pid);
    uint32_t Terminate(uint32_t pid, uint32_t exitCode);

    std::string root_;
    DeviceConfig config_;
    int listenFd_ = -1;
    struct stat socketFile_ {}; // the socket's file as bound, so that a successor's is never removed
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Process> processes_;
    std::deque<Ended> ended_; // exit codes of processes that ended recently, oldest first
    int spareFd_ = -1;        // given up to refuse a connection when descriptors run out
    size_t unreadTotal_ = 0;  // what every client's unread replies hold
    std::map<uint32_t, std::unique_ptr<Window>> windows_;
    uint32_t nextWindowId_ = kFirstWindowId;
    uint64_t nextOrder_ = 1;
    std::vector<std::string> messageNames_; // index + 0xC000 = identifier
    std::map<std::string, uint32_t> messageIds_;
    std::set<uint32_t> processMessages_; // identifiers a device process registered (not only a tool)
    std::vector<ProcessWaiter> processWaiters_;
    std::vector<WindowWaiter> windowWaiters_;
    int screenWidth_ = 800;
    int screenHeight_ = 480;
    Clock::time_point idleSince_ = Clock::now();
    bool wasIdle_ = true;
};

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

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

bool HasEnded(int pidfd)
{
    pollfd ended{pidfd, POLLIN, 0};
    return pidfd < 0 || poll(&ended, 1, 0) != 0;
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

bool Server::Listen(std::string* error)
{
    config_ = ReadDeviceConfig(root_ + "/.state/device.conf");
    for (const std::string& problem : config_.errors)
        std::fprintf(stderr, "zorvsession: %s\n", problem.c_str());
    screenWidth_ = config_.screenWidth;
    screenHeight_ = config_.screenHeight;

    spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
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
    // Owner-only whatever the umask: the socket is made without any permission for others.
    mode_t umaskBefore = umask(077);
    int bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    umask(umaskBefore);
    if (bound == 0) fstatat(folderFd, "session.sock", &socketFile_, 0);
    close(folderFd);
    if (bound != 0 || listen(listenFd_, kBacklog) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Server::FramesWaiting() const
{
    for (const auto& client : clients_) {
        FrameHeader header;
        if (!client->closing && client->in.size() >= kHeaderSize &&
            (!ParseHeader(client->in.data(), &header, kMaxRequest) ||
             client->in.size() >= kHeaderSize + header.length))
            return true;
    }
    return false;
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
    if (FramesWaiting()) return 0;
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
            // A client with a full request buffer is read again once its requests are handled.
            polls.push_back({client->fd,
                             static_cast<short>((client->in.size() < kHeaderSize + kMaxRequest ? POLLIN : 0) |
                                                (client->out.empty() ? 0 : POLLOUT)),
                             0});
        size_t firstProcess = polls.size();
        for (const Process& process : processes_)
            polls.push_back({process.pidfd, POLLIN, 0});

        int ready = poll(polls.data(), polls.size(), NextTimeoutMs());
        if (ready < 0 && errno != EINTR) return 1;
        if (ready > 0) {
            std::vector<int> gone; // pidfds of the processes that ended
            for (size_t i = firstProcess; i < polls.size(); ++i)
                if (polls[i].revents & POLLIN) gone.push_back(processes_[i - firstProcess].pidfd);
            std::vector<Client*> current;
            for (size_t i = 1; i < firstProcess; ++i)
                current.push_back(clients_[i - 1].get());
            for (size_t i = 1; i < firstProcess; ++i) {
                Client* client = current[i - 1];
                if (polls[i].revents & POLLOUT) WriteTo(*client);
                if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) ReadFrom(*client);
            }
            for (int pidfd : gone) {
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
        for (auto& client : clients_)
            HandleFrames(*client);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->closing && (*it)->out.empty()) {
                Client* doomed = it->get();
                DropClient(doomed);
                it = clients_.begin();
                continue;
            }
            ++it;
        }
        // New clients after the departed are gone, so that a full house frees its places first.
        if (ready > 0 && (polls[0].revents & POLLIN)) Accept();
        CheckWaiters(true);
    }
}

// Refuses a connection, saying why: the client tells its user the session has no free place.
void Refuse(int fd, const std::string& why)
{
    std::string frame = WireWriter().Str(why).Frame(Type::Refused, 0);
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void Server::Accept()
{
    for (;;) {
        unsigned long long acceptedAt = BootTicks();
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && errno == EINTR) continue;
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spareFd_ >= 0) {
            // Out of descriptors: a pending connection would wake poll again at once. Refuse it
            // through the spare descriptor, then keep one spare again.
            close(spareFd_);
            int refused = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (refused >= 0) close(refused);
            spareFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (refused < 0) return; // nothing was pending
            std::fprintf(stderr, "zorvsession: out of descriptors; a connection was refused\n");
            continue;
        }
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            std::fprintf(stderr, "zorvsession: refused a client of uid %u (pid %d)\n",
                         static_cast<unsigned>(peer.uid), static_cast<int>(peer.pid));
            close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->pid = static_cast<uint32_t>(peer.pid);
        client->pidfd = PinPeer(fd, client->pid, acceptedAt);
        std::string refusal;
        if (!MakePlace(client->pid, client->pidfd >= 0, &refusal)) {
            std::fprintf(stderr, "zorvsession: refused pid %u: %s\n", client->pid, refusal.c_str());
            Refuse(fd, refusal);
            if (client->pidfd >= 0) close(client->pidfd);
            continue;
        }
        clients_.push_back(std::move(client));
    }
}

// Finds a place for a new connection of process `pid` (`alive`: its process has not ended).
// A process holds at most kMaxClientsPerProcess places. When all are taken, the newcomer takes
// the place idle longest of a connection whose process has ended, else of the process holding
// the most places, when that holds more than the newcomer's and more than one: a process's only
// connection is never taken, and a process with none finds a place unless every place is the
// only one of its process.
bool Server::MakePlace(uint32_t pid, bool alive, std::string* refusal)
{
    std::map<uint32_t, std::vector<Client*>> byProcess; // live processes' open connections
    std::vector<Client*> orphans;                       // connections whose process has ended
    for (auto& client : clients_) {
        if (client->closing) continue;
        if (HasEnded(client->pidfd))
            orphans.push_back(client.get());
        else
            byProcess[client->pid].push_back(client.get());
    }
    size_t own = alive ? byProcess[pid].size() : 0;
    if (own >= kMaxClientsPerProcess) {
        *refusal = std::to_string(kMaxClientsPerProcess) + " connections of this process already";
        return false;
    }
    if (clients_.size() < kMaxClients) return true;
    std::vector<Client*>* from = &orphans;
    if (orphans.empty()) {
        from = nullptr;
        for (auto& entry : byProcess)
            if (entry.second.size() > std::max<size_t>(own, 1) &&
                (!from || entry.second.size() > from->size()))
                from = &entry.second;
    }
    if (!from) {
        *refusal = std::to_string(kMaxClients) + " connections already";
        return false;
    }
    Client* idlest = *std::min_element(from->begin(), from->end(), [](const Client* a, const Client* b) {
        return a->lastActive < b->lastActive;
    });
    std::fprintf(stderr, "zorvsession: every connection taken; pid %u's idle one gives its place\n",
                 idlest->pid);
    DropClient(idlest);
    return true;
}

// The stream offset of the last frame that begins at `from` or after, in what the client sent;
// kNoFrame when none does.
uint64_t LastFrameStart(const Client& client, uint64_t from)
{
    uint64_t found = kNoFrame;
    uint64_t end = client.inOffset + client.in.size();
    for (uint64_t at = client.inOffset; at < end;) {
        if (at >= from) found = at;
        FrameHeader header;
        if (end - at < kHeaderSize ||
            !ParseHeader(client.in.data() + (at - client.inOffset), &header, kMaxRequest))
            break;
        at += kHeaderSize + header.length;
    }
    return found;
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
            DiscardReplies(client);
            return;
        }
        uint64_t chunk = client.inOffset + client.in.size();
        client.in.append(buffer, static_cast<size_t>(n));
        // A descriptor rides with the first bytes of its request's frame: it belongs to the last
        // frame that begins in the bytes it came with, and to none when no frame begins there.
        uint64_t frame = LastFrameStart(client, chunk);
        bool stray = (message.msg_flags & MSG_CTRUNC) != 0;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                stray = stray || frame == kNoFrame || client.fds.size() == kMaxPendingFds ||
                        (!client.fds.empty() && client.fds.back().frame == frame);
                client.fds.push_back({fd, frame});
            }
        }
        if (stray) {
            std::fprintf(stderr, "zorvsession: pid %u sent descriptors no request uses; connection ended\n",
                         client.pid);
            EndConnection(client);
            return;
        }
        // Whole frames are taken below; at most one request's worth waits here.
        if (client.in.size() >= kHeaderSize + kMaxRequest) break;
    }
}

// A few requests of one client per turn: a client that sends many at once cannot keep the
// others waiting.
void Server::HandleFrames(Client& client)
{
    for (int handled = 0; handled < kFramesPerTurn && client.in.size() >= kHeaderSize && !client.closing;
         ++handled) {
        FrameHeader header;
        if (!ParseHeader(client.in.data(), &header, kMaxRequest)) {
            std::fprintf(stderr, "zorvsession: pid %u sent a frame of %u bytes; connection ended\n",
                         client.pid, header.length);
            EndConnection(client);
            return;
        }
        if (client.in.size() < kHeaderSize + header.length) break;
        std::string frame = client.in.substr(0, kHeaderSize + header.length);
        int descriptor = -1;
        if (!client.fds.empty() && client.fds.front().frame == client.inOffset) {
            descriptor = client.fds.front().fd;
            client.fds.erase(client.fds.begin());
        }
        client.in.erase(0, frame.size());
        client.inOffset += frame.size();
        client.lastActive = Clock::now();
        Handle(client, header, frame.data() + kHeaderSize, descriptor);
        if (descriptor >= 0) close(descriptor);
    }
}

void Server::WriteTo(Client& client)
{
    while (!client.out.empty()) {
        const std::string& front = client.out.front();
        ssize_t n = send(client.fd, front.data() + client.outSent, front.size() - client.outSent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            client.closing = true;
            DiscardReplies(client);
            return;
        }
        client.outSent += static_cast<size_t>(n);
        if (client.outSent == front.size()) {
            client.outHeld -= front.capacity();
            unreadTotal_ -= front.capacity();
            client.out.pop_front();
            client.outSent = 0;
        }
    }
}

// Queues a frame, each frame in a buffer of its own so that nothing is copied or grown: a
// client's queue holds at most kMaxUnreadBytes, and all queues together kMaxUnreadTotal.
void Server::Push(Client& client, std::string frame)
{
    if (client.closing) return;
    size_t size = frame.capacity();
    if (client.outHeld + size > kMaxUnreadBytes) {
        std::fprintf(stderr, "zorvsession: pid %u leaves its replies unread; connection ended\n", client.pid);
        EndConnection(client);
        return;
    }
    while (unreadTotal_ + size > kMaxUnreadTotal) {
        Client* greediest = &client;
        for (auto& other : clients_)
            if (other->outHeld > greediest->outHeld) greediest = other.get();
        std::fprintf(stderr,
                     "zorvsession: the clients leave %zu MiB of replies unread; pid %u's connection, "
                     "holding the most, ended\n",
                     unreadTotal_ >> 20, greediest->pid);
        EndConnection(*greediest);
        if (greediest == &client) return;
    }
    bool wasEmpty = client.out.empty();
    client.outHeld += size;
    unreadTotal_ += size;
    client.out.push_back(std::move(frame));
    if (wasEmpty) WriteTo(client);
}

void Server::DiscardReplies(Client& client)
{
    unreadTotal_ -= client.outHeld;
    client.outHeld = 0;
    client.outSent = 0;
    client.out.clear();
}

// Nothing more is read from or sent to the client; it is dropped at the end of this turn.
void Server::EndConnection(Client& client)
{
    client.closing = true;
    DiscardReplies(client);
    client.in.clear();
    shutdown(client.fd, SHUT_RDWR);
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

// Maps a window surface read-only, only when it is memory that can no longer shrink (a sealed
// memfd) and holds width x height pixels: a client can then never make a read of it fault.
std::unique_ptr<Surface> Server::MapSurface(int fd, uint32_t width, uint32_t height)
{
    size_t bytes = static_cast<size_t>(width) * height * 2;
    int seals = fcntl(fd, F_GET_SEALS);
    struct stat info {};
    if (bytes == 0 || seals < 0 || !(seals & F_SEAL_SHRINK) || fstat(fd, &info) != 0 ||
        static_cast<uint64_t>(info.st_size) < bytes)
        return nullptr;
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    auto surface = std::make_unique<Surface>();
    surface->pixels = static_cast<const uint16_t*>(map);
    surface->bytes = bytes;
    surface->width = static_cast<int>(width);
    surface->height = static_cast<int>(height);
    surface->shown.assign(static_cast<size_t>(width) * height, 0);
    return surface;
}

void Server::Reply(Client& client, Type type, uint32_t sequence, const WireWriter& fields)
{
    Push(client, fields.Frame(type, sequence));
}

void Server::DropClient(Client* client)
{
    for (auto it = windows_.begin(); it != windows_.end();)
        it = it->second->owner == client ? windows_.erase(it) : std::next(it);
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
    for (const Descriptor& descriptor : client->fds)
        close(descriptor.fd);
    DiscardReplies(*client);
    if (client->pidfd >= 0) close(client->pidfd);
    close(client->fd);
    clients_.erase(std::find_if(clients_.begin(), clients_.end(),
                                [&](const std::unique_ptr<Client>& c) { return c.get() == client; }));
    CheckWaiters(false);
}

void Server::ProcessEnded(int pidfd, uint32_t exitCode)
{
    auto it = std::find_if(processes_.begin(), processes_.end(),
                           [&](const Process& p) { return p.pidfd == pidfd; });
    if (it == processes_.end()) return;
    uint32_t pid = it->pid;
    close(it->pidfd);
    // A process's windows go with it, even if its connection is still draining.
    if (it->client) {
        Client* client = it->client;
        for (auto w = windows_.begin(); w != windows_.end();)
            w = w->second->owner == client ? windows_.erase(w) : std::next(w);
    }
    processes_.erase(it);
    ended_.push_back(Ended{pid, exitCode});
    if (ended_.size() > kRecentExits) ended_.pop_front();
    CheckWaiters(false);
}

void Server::CheckWaiters(bool timeUp)
{
    auto now = Clock::now();
    for (auto it = processWaiters_.begin(); it != processWaiters_.end();) {
        bool alive = FindProcess(it->pid) != nullptr;
        if (!alive || (timeUp && now >= it->deadline)) {
            // The latest end of that pid, if the session saw one.
            auto ended = std::find_if(ended_.rbegin(), ended_.rend(),
                                      [&](const Ended& e) { return e.pid == it->pid; });
            WaitResult result = alive                    ? WaitResult::Running
                                : ended != ended_.rend() ? WaitResult::Ended
                                                         : WaitResult::Unknown;
            uint32_t code = ended != ended_.rend() ? ended->exitCode : 0;
            Client* client = it->client;
            uint32_t sequence = it->sequence;
            it = processWaiters_.erase(it);
            Reply(*client, Type::WaitProcess, sequence,
                  WireWriter().U32(static_cast<uint32_t>(result)).U32(code));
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
                    surface.shown[static_cast<size_t>(y) * surface.width + x];
            }
        }
    }
    return frame;
}

uint32_t Server::StartProcess(const StartProcessRequest& request, uint32_t* pid)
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

void Server::Handle(Client& client, const FrameHeader& header, const char* payload, int descriptor)
{
    Request request;
    if (!DecodeRequest(header.type, payload, header.length, &request)) {
        std::fprintf(stderr,
                     "zorvsession: pid %u sent a malformed frame (type %u, %u bytes); connection ended\n",
                     client.pid, header.type, header.length);
        EndConnection(client);
        return;
    }
    const uint32_t sequence = header.sequence;
    const Type type = static_cast<Type>(header.type);
    // Only a top-level window takes a descriptor: its surface.
    bool takesDescriptor = type == Type::CreateWindow && std::get<CreateWindowRequest>(request).parent == 0;
    if (descriptor >= 0 && !takesDescriptor) {
        std::fprintf(stderr, "zorvsession: pid %u sent descriptors no request uses; connection ended\n",
                     client.pid);
        EndConnection(client);
        return;
    }
    switch (type) {
    case Type::Hello: {
        const auto& hello = std::get<HelloRequest>(request);
        client.role = hello.role;
        // A connection whose process has ended belongs to no device process, whoever holds it.
        if (client.role == Role::Process && HasEnded(client.pidfd)) {
            std::fprintf(stderr, "zorvsession: pid %u has ended; its connection is no device process\n",
                         client.pid);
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
        Reply(client, type, sequence, WireWriter().U32(screenWidth_).U32(screenHeight_));
        return;
    }
    case Type::CreateWindow: {
        const auto& create = std::get<CreateWindowRequest>(request);
        auto window = std::make_unique<Window>();
        window->parent = create.parent;
        window->info.style = create.style;
        window->info.exStyle = create.exStyle;
        window->info.x = create.x;
        window->info.y = create.y;
        window->info.width = create.width;
        window->info.height = create.height;
        window->info.title = create.title;
        window->info.visible = (create.style & 0x10000000u) ? 1 : 0;
        window->info.pid = client.pid;
        window->owner = &client;
        window->topmost = (create.exStyle & 0x8u) != 0;
        window->order = nextOrder_++;
        if (descriptor >= 0) {
            window->surface = MapSurface(descriptor, create.surfaceWidth, create.surfaceHeight);
            if (!window->surface) {
                std::fprintf(stderr,
                             "zorvsession: pid %u handed over a window surface that is not sealed "
                             "memory of its size; window refused\n",
                             client.pid);
                Reply(client, type, sequence, WireWriter().U32(0));
                return;
            }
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
        uint32_t id = std::get<WindowRequest>(request).id;
        Window* window = FindWindowById(id);
        if (window && window->owner == &client) windows_.erase(id);
        Reply(client, type, sequence, WireWriter());
        CheckWaiters(false);
        return;
    }
    case Type::SurfaceDrawn: {
        Window* window = FindWindowById(std::get<WindowRequest>(request).id);
        if (window && window->owner == &client && window->surface) {
            Surface& surface = *window->surface;
            std::memcpy(surface.shown.data(), surface.pixels, surface.bytes);
        }
        Reply(client, type, sequence, WireWriter());
        return;
    }
    case Type::ChangeWindow: {
        const auto& change = std::get<ChangeWindowRequest>(request);
        Window* window = FindWindowById(change.id);
        if (window && window->owner == &client) {
            if (change.mask & kChangeTitle) window->info.title = change.title;
            if (change.mask & kChangeStyle) window->info.style = change.style;
            if (change.mask & kChangeExStyle) {
                window->info.exStyle = change.exStyle;
                window->topmost = (change.exStyle & 0x8u) != 0;
            }
            if (change.mask & kChangePosition) {
                window->info.x = change.x;
                window->info.y = change.y;
                window->info.width = change.width;
                window->info.height = change.height;
            }
            if (change.mask & kChangeVisible) window->info.visible = change.visible;
            if (change.mask & kChangeZOrder) {
                if (change.order == ZOrder::Topmost) window->topmost = true;
                if (change.order == ZOrder::NoTopmost) window->topmost = false;
                if (change.order == ZOrder::Bottom)
                    window->order = 0;
                else if (change.order != ZOrder::Keep)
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
        Window* window = FindTopLevel(std::get<NameRequest>(request).name);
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
        const auto& post = std::get<PostRequest>(request);
        auto lParam = static_cast<int64_t>(post.lParam);
        uint32_t error = 0;
        if (post.window == kBroadcast) {
            for (Window* window : TopLevelOrdered())
                Deliver(*window, post.message, post.wParam, lParam);
        } else if (Window* window = FindWindowById(post.window)) {
            error = Deliver(*window, post.message, post.wParam, lParam);
        } else {
            error = 1400; // ERROR_INVALID_WINDOW_HANDLE
        }
        Reply(client, type, sequence, WireWriter().U32(error));
        return;
    }
    case Type::RegisterMessage: {
        const std::string& name = std::get<NameRequest>(request).name;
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
        if (id != 0 && client.role == Role::Process) processMessages_.insert(id);
        Reply(client, type, sequence, WireWriter().U32(id));
        return;
    }
    case Type::FindMessage: {
        auto it = messageIds_.find(FoldName(std::get<NameRequest>(request).name));
        uint32_t id = it != messageIds_.end() && processMessages_.count(it->second) ? it->second : 0;
        Reply(client, type, sequence, WireWriter().U32(id));
        return;
    }
    case Type::MessageName: {
        uint32_t id = std::get<MessageNameRequest>(request).id;
        std::string name;
        if (id >= kFirstRegisteredMessage && id - kFirstRegisteredMessage < messageNames_.size())
            name = messageNames_[id - kFirstRegisteredMessage];
        Reply(client, type, sequence, WireWriter().Str(name));
        return;
    }
    case Type::StartProcess: {
        uint32_t pid = 0;
        uint32_t error = StartProcess(std::get<StartProcessRequest>(request), &pid);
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
        const auto& terminate = std::get<TerminateRequest>(request);
        Reply(client, type, sequence, WireWriter().U32(Terminate(terminate.pid, terminate.exitCode)));
        return;
    }
    case Type::WaitProcess: {
        const auto& wait = std::get<WaitProcessRequest>(request);
        auto deadline = wait.timeoutMs == 0xFFFFFFFFu
                            ? Clock::time_point::max()
                            : Clock::now() + std::chrono::milliseconds(wait.timeoutMs);
        processWaiters_.push_back({&client, sequence, wait.pid, deadline});
        CheckWaiters(wait.timeoutMs == 0);
        return;
    }
    case Type::WaitWindow: {
        const auto& wait = std::get<WaitWindowRequest>(request);
        windowWaiters_.push_back({&client, sequence, wait.title, wait.gone,
                                  Clock::now() + std::chrono::milliseconds(wait.timeoutMs)});
        CheckWaiters(wait.timeoutMs == 0);
        return;
    }
    case Type::Touch: {
        const auto& touch = std::get<TouchRequest>(request);
        uint32_t target = 0;
        for (Window* window : TopLevelOrdered()) {
            const WindowInfo& info = window->info;
            if (!info.visible || touch.x < info.x || touch.y < info.y ||
                static_cast<int64_t>(touch.x) >= static_cast<int64_t>(info.x) + info.width ||
                static_cast<int64_t>(touch.y) >= static_cast<int64_t>(info.y) + info.height)
                continue;
            uint32_t message = touch.kind == TouchKind::Down ? 0x0201u
                               : touch.kind == TouchKind::Up ? 0x0202u
                                                             : 0x0200u;
            uint64_t keys = touch.kind == TouchKind::Up ? 0 : 1; // MK_LBUTTON while the finger is down
            uint32_t point = (static_cast<uint32_t>(touch.y - info.y) << 16) |
                             (static_cast<uint32_t>(touch.x - info.x) & 0xFFFF);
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
        const auto& screen = std::get<SetScreenRequest>(request);
        screenWidth_ = screen.width;
        screenHeight_ = screen.height;
        Reply(client, type, sequence, WireWriter());
        return;
    }
    case Type::Posted:
    case Type::Refused:
        break;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && cli::IsVersion(argv[1])) return cli::PrintVersion("zorvsession");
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
    // Listening again here makes the socket name this process, not the starter's first one,
    // to the clients that ask it who the server is (SO_PEERCRED).
    server.Relisten();
    int log = open(LogPath(root).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        close(null);
    }
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
        close(log);
    }
    return server.Run();
}
