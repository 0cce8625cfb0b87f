// zorvsession: the device session's server, one per running device folder.
//
// It owns everything the device's processes share: the processes themselves, top-level
// windows with their titles and surfaces, registered message names and the
// screen. Clients (the device's programs through the host layer, and zorvctl) talk to it over
// DEVICE/.state/session.sock. The first client that finds no server starts it; it exits when
// no client and no process is left. This file: the loop, its clients and the table of
// handlers; windows, processes and messages have files of their own.
//
//   zorvsession --device ROOT     (started by the host layer; detaches once it listens)
#include "command_line.h"
#include "server.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zserver {
namespace {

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
// Requests not yet whole, as the buffers hold them: a client's holds at most one request and one
// read; beyond the total the client holding the most is dropped. The largest request a program
// makes (a start with all its arguments) is about 270 KiB.
constexpr size_t kReadSize = 65536;
constexpr size_t kMaxInputBytes = kHeaderSize + kMaxRequest + kReadSize;
constexpr size_t kMaxInputTotal = 16u << 20;
constexpr size_t kMaxPendingFds = 4;
constexpr int kFramesPerTurn = 8;
constexpr uint64_t kNoFrame = ~uint64_t{0};

// Refuses a connection, saying why: the client tells its user the session has no free place.
void Refuse(int fd, const std::string& why)
{
    std::string frame = Encode(RefusedEvent{why}).Frame(RefusedEvent::kType, 0);
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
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

} // namespace

void Server::OpenLog()
{
    log_ = open(LogPath(root_).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_ >= 0) dup2(log_, 2);
}

void Server::Log(const char* format, ...)
{
    char line[1024] = "zorvsession: ";
    size_t prefix = std::strlen(line);
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(line + prefix, sizeof(line) - prefix - 1, format, arguments);
    va_end(arguments);
    size_t length = std::min(prefix + static_cast<size_t>(std::max(n, 0)), sizeof(line) - 2);
    line[length++] = '\n';
    // One write per line: the programs the server starts write to the same file.
    if (write(log_ >= 0 ? log_ : 2, line, length) < 0) return;
}

void Server::Relisten()
{
    listen(listenFd_, kBacklog);
}

bool Server::Listen(std::string* error)
{
    config_ = ReadDeviceConfig(root_ + "/.state/device.conf");
    for (const std::string& problem : config_.errors)
        Log("%s", problem.c_str());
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
            ProcessesEnded(gone);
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
            Log("out of descriptors; a connection was refused");
            continue;
        }
        if (fd < 0) return;
        ucred peer{};
        socklen_t size = sizeof(peer);
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
            Log("refused a client of uid %u (pid %d)", static_cast<unsigned>(peer.uid),
                static_cast<int>(peer.pid));
            close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->pid = static_cast<uint32_t>(peer.pid);
        client->pidfd = PinPeer(fd, client->pid, acceptedAt);
        std::string refusal;
        if (!MakePlace(client->pid, client->pidfd >= 0, &refusal)) {
            Log("refused pid %u: %s", client->pid, refusal.c_str());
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
    Log("every connection taken; pid %u's idle one gives its place", idlest->pid);
    DropClient(idlest);
    return true;
}

void Server::ReadFrom(Client& client)
{
    char buffer[kReadSize];
    // Whole frames are taken in HandleFrames; at most one request's worth waits here.
    while (!client.closing && client.in.size() < kHeaderSize + kMaxRequest) {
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
        std::vector<int> received;
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
                received.push_back(fd);
            }
        }
        uint64_t chunk = client.inOffset + client.in.size();
        if (!HoldInput(client, buffer, static_cast<size_t>(n))) {
            for (int fd : received)
                close(fd);
            return;
        }
        // A descriptor rides with the first bytes of its request's frame: it belongs to the last
        // frame that begins in the bytes it came with, and to none when no frame begins there.
        uint64_t frame = LastFrameStart(client, chunk);
        bool stray = (message.msg_flags & MSG_CTRUNC) != 0;
        for (int fd : received) {
            stray = stray || frame == kNoFrame || client.fds.size() == kMaxPendingFds ||
                    (!client.fds.empty() && client.fds.back().frame == frame);
            client.fds.push_back({fd, frame});
        }
        if (stray) {
            Log("pid %u sent descriptors no request uses; connection ended", client.pid);
            EndConnection(client);
            return;
        }
    }
}

// Keeps bytes the client sent, its buffer doubling up to kMaxInputBytes and never past it.
// False when that would take all clients' input beyond kMaxInputTotal and this client, holding
// the most, was dropped for it (the bytes are not kept).
bool Server::HoldInput(Client& client, const char* bytes, size_t length)
{
    size_t needed = client.in.size() + length; // below kMaxInputBytes: see ReadFrom's loop
    size_t capacity = client.in.capacity();
    if (needed > capacity) capacity = std::min(kMaxInputBytes, std::max(needed, 2 * capacity));
    while (inputTotal_ - client.inHeld + capacity > kMaxInputTotal) {
        Client* greediest = &client;
        size_t most = capacity;
        for (auto& other : clients_) {
            if (other->inHeld > most) {
                greediest = other.get();
                most = other->inHeld;
            }
        }
        Log("the clients hold %zu MiB of requests not yet whole; pid %u's connection, "
            "holding the most, ended",
            (inputTotal_ - client.inHeld + capacity) >> 20, greediest->pid);
        EndConnection(*greediest);
        if (greediest == &client) return false;
    }
    client.in.reserve(capacity);
    client.in.insert(client.in.end(), bytes, bytes + length);
    inputTotal_ += client.in.capacity() - client.inHeld;
    client.inHeld = client.in.capacity();
    return true;
}

// Gives back what the client's buffer holds beyond twice its bytes: all of it once they are
// handled, so that an idle client holds none.
void Server::TrimInput(Client& client)
{
    if (client.in.capacity() <= 2 * client.in.size()) return;
    std::vector<char>(client.in.begin(), client.in.end()).swap(client.in);
    inputTotal_ = inputTotal_ - client.inHeld + client.in.capacity();
    client.inHeld = client.in.capacity();
}

// A few requests of one client per turn: a client that sends many at once cannot keep the
// others waiting.
void Server::HandleFrames(Client& client)
{
    for (int handled = 0; handled < kFramesPerTurn && client.in.size() >= kHeaderSize && !client.closing;
         ++handled) {
        FrameHeader header;
        if (!ParseHeader(client.in.data(), &header, kMaxRequest)) {
            Log("pid %u sent a frame of %u bytes; connection ended", client.pid, header.length);
            EndConnection(client);
            return;
        }
        if (client.in.size() < kHeaderSize + header.length) break;
        std::string frame(client.in.data(), kHeaderSize + header.length);
        int descriptor = -1;
        if (!client.fds.empty() && client.fds.front().frame == client.inOffset) {
            descriptor = client.fds.front().fd;
            client.fds.erase(client.fds.begin());
        }
        client.in.erase(client.in.begin(), client.in.begin() + static_cast<ptrdiff_t>(frame.size()));
        client.inOffset += frame.size();
        client.lastActive = Clock::now();
        Handle(client, header, frame.data() + kHeaderSize, descriptor);
        if (descriptor >= 0) close(descriptor);
    }
    TrimInput(client);
}

// The handler of each request, in the order of the protocol's list.
void Server::Handle(Client& client, const FrameHeader& header, const char* payload, int descriptor)
{
    using Handler = void (Server::*)(Call&, const char*, size_t);
    struct Entry {
        Type type;
        Handler handler;
    };
    static const Entry table[] = {
        {Type::Hello, &Server::Dispatch<HelloRequest, &Server::Hello>},
        {Type::CreateWindow, &Server::Dispatch<CreateWindowRequest, &Server::CreateWindow>},
        {Type::DestroyWindow, &Server::Dispatch<DestroyWindowRequest, &Server::DestroyWindow>},
        {Type::ChangeWindow, &Server::Dispatch<ChangeWindowRequest, &Server::ChangeWindow>},
        {Type::FindWindow, &Server::Dispatch<FindWindowRequest, &Server::FindWindow>},
        {Type::ListWindows, &Server::Dispatch<ListWindowsRequest, &Server::ListWindows>},
        {Type::Post, &Server::Dispatch<PostRequest, &Server::Post>},
        {Type::RegisterMessage, &Server::Dispatch<RegisterMessageRequest, &Server::RegisterMessage>},
        {Type::MessageName, &Server::Dispatch<MessageNameRequest, &Server::MessageName>},
        {Type::StartProcess, &Server::Dispatch<StartProcessRequest, &Server::StartProcess>},
        {Type::ListProcesses, &Server::Dispatch<ListProcessesRequest, &Server::ListProcesses>},
        {Type::TerminateProcess, &Server::Dispatch<TerminateProcessRequest, &Server::TerminateProcess>},
        {Type::WaitProcess, &Server::Dispatch<WaitProcessRequest, &Server::WaitProcess>},
        {Type::WaitWindow, &Server::Dispatch<WaitWindowRequest, &Server::WaitWindow>},
        {Type::Touch, &Server::Dispatch<TouchRequest, &Server::Touch>},
        {Type::Screenshot, &Server::Dispatch<ScreenshotRequest, &Server::Screenshot>},
        {Type::SetScreen, &Server::Dispatch<SetScreenRequest, &Server::SetScreen>},
        {Type::SurfaceDrawn, &Server::Dispatch<SurfaceDrawnRequest, &Server::SurfaceDrawn>},
        {Type::FindMessage, &Server::Dispatch<FindMessageRequest, &Server::FindMessage>},
    };
    static_assert(sizeof(table) / sizeof(table[0]) == std::variant_size_v<Request>, "a handler per request");
    Call call{client, header.sequence, descriptor};
    for (const Entry& entry : table) {
        if (static_cast<uint32_t>(entry.type) == header.type) {
            (this->*entry.handler)(call, payload, header.length);
            return;
        }
    }
    Log("pid %u sent a malformed frame (type %u, %u bytes); connection ended", client.pid, header.type,
        header.length);
    EndConnection(client);
}

// A request is decoded whole before anything is done, and a descriptor beside a request that
// takes none ends the connection before the request is carried out.
template <class R, void (Server::*Handler)(Call&, const R&)>
void Server::Dispatch(Call& call, const char* payload, size_t length)
{
    R request;
    if (!Decode(payload, length, &request)) {
        Log("pid %u sent a malformed frame (type %u, %zu bytes); connection ended", call.client.pid,
            static_cast<uint32_t>(R::kType), length);
        EndConnection(call.client);
        return;
    }
    if (call.descriptor >= 0 && !TakesDescriptor(request)) {
        Log("pid %u sent descriptors no request uses; connection ended", call.client.pid);
        EndConnection(call.client);
        return;
    }
    (this->*Handler)(call, request);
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
        Log("pid %u leaves its replies unread; connection ended", client.pid);
        EndConnection(client);
        return;
    }
    while (unreadTotal_ + size > kMaxUnreadTotal) {
        Client* greediest = &client;
        for (auto& other : clients_)
            if (other->outHeld > greediest->outHeld) greediest = other.get();
        Log("the clients leave %zu MiB of replies unread; pid %u's connection, "
            "holding the most, ended",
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
    TrimInput(client);
    shutdown(client.fd, SHUT_RDWR);
}

void Server::DropClient(Client* client)
{
    DropWindowsOf(client);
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
    inputTotal_ -= client->inHeld;
    if (client->pidfd >= 0) close(client->pidfd);
    close(client->fd);
    clients_.erase(std::find_if(clients_.begin(), clients_.end(),
                                [&](const std::unique_ptr<Client>& c) { return c.get() == client; }));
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
            Answer<WaitProcessRequest>(*client, sequence, {result, code});
        } else {
            ++it;
        }
    }
    for (auto it = windowWaiters_.begin(); it != windowWaiters_.end();) {
        Window* window = FindTopLevel(it->title);
        bool holds = it->gone ? window == nullptr : window != nullptr;
        if (holds || (timeUp && now >= it->deadline)) {
            Answer<WaitWindowRequest>(*it->client, it->sequence,
                                      {holds ? 1u : 0u, window ? window->info.id : 0});
            it = windowWaiters_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zserver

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
    zserver::Server server(root);
    std::string error;
    if (!server.Listen(&error)) {
        server.Log("%s", error.c_str());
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
    server.OpenLog();
    // Nothing of the starter's terminal is kept.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        close(null);
    }
    return server.Run();
}
