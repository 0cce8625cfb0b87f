// The device session's server against hostile clients: frames cut short or padded for every
// request, oversized and unknown frames, shared memory that is not sealed, a pid claimed for
// another process, replies never read, requests left half-sent, too many connections,
// descriptors running out and a client of another user. After each the server still answers and
// nothing changed.
#include "host/host_device.h"
#include "host/host_session.h"
#include "session/protocol.h"
#include "test_device.h"
#include "zplatform.h"

#include <gtest/gtest.h>
#include <linux/sockios.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace zsession;

// A connection that speaks the protocol by hand.
class RawClient {
  public:
    RawClient() : fd_(ConnectUnix(SocketPath(zhost::DeviceRoot()))) {}
    // A connection made elsewhere (another process's, handed over).
    explicit RawClient(int fd) : fd_(fd) {}
    ~RawClient()
    {
        if (fd_ >= 0) close(fd_);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    int fd() const { return fd_; }
    bool Send(const std::string& bytes, int passFd = -1) const { return SendAll(fd_, bytes, passFd); }

    // The payload of the next frame; false when the connection ends or nothing comes in time.
    bool Receive(std::string* payload, int timeoutMs = 10000)
    {
        for (;;) {
            FrameHeader header;
            if (in_.size() >= kHeaderSize && ParseHeader(in_.data(), &header) &&
                in_.size() >= kHeaderSize + header.length) {
                payload->assign(in_, kHeaderSize, header.length);
                in_.erase(0, kHeaderSize + header.length);
                return true;
            }
            if (!ReadMore(timeoutMs)) return false;
        }
    }
    // A request (and a descriptor beside it) and its reply, decoded whole.
    template <class R> typename R::Reply Ask(const R& request, int passFd = -1)
    {
        std::string payload;
        typename R::Reply reply;
        const uint32_t type = static_cast<uint32_t>(R::kType);
        EXPECT_TRUE(Send(Encode(request).Frame(R::kType, 7), passFd));
        EXPECT_TRUE(Receive(&payload)) << "no reply to request " << type;
        EXPECT_TRUE(Decode(payload, &reply)) << "a malformed reply to request " << type;
        return reply;
    }
    // True when the server ends the connection within the time (whatever it sent first is read).
    bool EndedByServer(int timeoutMs = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return true;
        }
        return false;
    }

    // True when the server shuts the connection within the time, seen without reading a byte.
    bool ShutByServerUnread(int timeoutMs)
    {
        pollfd shut{fd_, POLLRDHUP, 0};
        return poll(&shut, 1, timeoutMs) > 0 && (shut.revents & (POLLRDHUP | POLLHUP));
    }
    // True once the server has read all that was sent (nothing waits in the socket) within the time.
    bool AllReadByServer(int timeoutMs = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int waiting = 0;
            if (ioctl(fd_, SIOCOUTQ, &waiting) != 0) return false;
            if (waiting == 0) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    // A timeout, the end of the connection and an error all give false; the caller cannot tell
    // them apart.
    bool ReadMore(int timeoutMs)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return false;
        char buffer[65536];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        in_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    // Bytes received but not yet handed out. A frame may arrive in several pieces, or several in
    // one read.
    std::string in_;
};

template <class R> std::string FrameOf(const R& request, uint32_t sequence = 1)
{
    return Encode(request).Frame(R::kType, sequence);
}

HelloRequest ToolHello()
{
    return {Role::Tool, "", "raw.exe"};
}

HelloRequest ProcessHello()
{
    return {Role::Process, "\\x.exe", "x.exe"};
}

// A new connection is greeted and listed: the server is alive and serving.
::testing::AssertionResult ServerAnswers()
{
    RawClient client;
    if (client.fd() < 0) return ::testing::AssertionFailure() << "cannot connect";
    std::string reply;
    HelloRequest::Reply hello;
    if (!client.Send(FrameOf(ToolHello())) || !client.Receive(&reply) || !Decode(reply, &hello))
        return ::testing::AssertionFailure() << "no greeting";
    ListProcessesRequest::Reply list;
    if (!client.Send(FrameOf(ListProcessesRequest())) || !client.Receive(&reply) || !Decode(reply, &list))
        return ::testing::AssertionFailure() << "no process list";
    return ::testing::AssertionSuccess() << hello.screenWidth << "x" << hello.screenHeight;
}

std::vector<uint32_t> DeviceProcessIds()
{
    RawClient client;
    client.Ask(ToolHello());
    std::vector<uint32_t> pids;
    for (const ProcessInfo& process : client.Ask(ListProcessesRequest()).processes)
        pids.push_back(process.pid);
    return pids;
}

// The session server's pid, as the socket tells it.
pid_t ServerPid(const RawClient& client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    // On the connecting side this names the process that listens on the socket. If the call fails,
    // the zeroed structure gives pid 0, which the caller rejects.
    getsockopt(client.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &size);
    return peer.pid;
}

// A host process outside the device, ended when this goes away.
struct OutsideProcess {
    OutsideProcess()
    {
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
        posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
    }
    ~OutsideProcess()
    {
        kill(pid, SIGKILL);
        // Collects the killed child, which would otherwise stay behind as a zombie.
        waitpid(pid, nullptr, 0);
    }
    // With WNOHANG the result is 0 while the child runs. Probing with a signal would not do, since
    // it also succeeds on a child that has ended but has not been collected.
    bool Alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    pid_t pid = 0;
};

// Runs zorvctl on this test's device; its exit code, -1 when it did not exit.
int RunZorvctl(const std::vector<std::string>& arguments)
{
    std::string program = zhost::HostBinFolder() + "/zorvctl";
    std::string device = zhost::DeviceRoot();
    std::vector<std::string> words = {program, "--device", device};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, program.c_str(), &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false; // the sanitizer's allocator keeps freed memory
#else
constexpr bool kMeasuresMemory = true;
#endif

// The most memory the process has held (VmHWM), in KiB.
size_t PeakMemoryKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

// A descriptor received over a socket pair, -1 when none came.
int ReceiveDescriptor(int socket)
{
    char byte;
    iovec part{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (recvmsg(socket, &message, MSG_CMSG_CLOEXEC) <= 0) return -1;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS) return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// Children that each hold `connections` idle connections to the session until this goes away.
struct CrowdOfProcesses {
    CrowdOfProcesses(int processes, int connections)
    {
        int release[2], ready[2];
        if (pipe2(release, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) return;
        std::string socket = SocketPath(zhost::DeviceRoot());
        for (int i = 0; i < processes; ++i) {
            pid_t child = fork();
            if (child == 0) {
                close(release[1]);
                close(ready[0]);
                for (int c = 0; c < connections; ++c)
                    ConnectUnix(socket);
                char byte = 0;
                if (write(ready[1], &byte, 1) != 1) _exit(1);
                (void)!read(release[0], &byte, 1); // until the parent closes its end
                _exit(0);
            }
            if (child > 0) children.push_back(child);
        }
        close(ready[1]);
        for (size_t i = 0; i < children.size(); ++i) {
            pollfd child{ready[0], POLLIN, 0};
            char byte;
            if (poll(&child, 1, 10000) <= 0 || read(ready[0], &byte, 1) != 1) break;
            ++ready_;
        }
        close(ready[0]);
        close(release[0]);
        release_ = release[1];
    }
    ~CrowdOfProcesses()
    {
        close(release_);
        for (pid_t child : children)
            waitpid(child, nullptr, 0);
    }
    std::vector<pid_t> children;
    size_t ready_ = 0; // children holding their connections
    int release_ = -1;
};

// Connections made by children, 8 each (the most a process may hold), handed to this process,
// whatever places it holds itself; the children end.
std::vector<std::unique_ptr<RawClient>> HandedConnections(size_t count)
{
    std::vector<std::unique_ptr<RawClient>> handed;
    std::string socket = SocketPath(zhost::DeviceRoot());
    for (size_t asked = 0; handed.size() == asked && asked < count;) {
        size_t batch = std::min<size_t>(8, count - asked);
        asked += batch;
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
        pid_t child = fork();
        if (child == 0) {
            for (size_t i = 0; i < batch; ++i)
                if (!SendAll(pair[1], "c", ConnectUnix(socket))) _exit(1);
            _exit(0);
        }
        close(pair[1]);
        for (size_t i = 0; child > 0 && i < batch; ++i) {
            int fd = ReceiveDescriptor(pair[0]);
            if (fd < 0) break;
            handed.push_back(std::make_unique<RawClient>(fd));
        }
        close(pair[0]);
        if (child > 0) waitpid(child, nullptr, 0);
    }
    return handed;
}

// A global, because a window procedure is a plain function with no place for the test object.
// SetUp sets it back for each test.
UINT g_closes = 0;
LRESULT CALLBACK CountCloses(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        ++g_closes;
        // Handled here, as DefWindowProcW would destroy the window on WM_CLOSE, and later checks
        // still look for it.
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class SessionServerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_closes = 0;
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = CountCloses;
        windowClass.lpszClassName = L"ZorvCloseCounter";
        // The result is not looked at here; a class that is missing shows as a null window below.
        RegisterClassW(&windowClass);
        // A window a broadcast would reach: the session runs from here on.
        window_ = CreateWindowExW(0, L"ZorvCloseCounter", L"target", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(nullptr, window_);
    }
    void TearDown() override
    {
        // Runs even after a fatal failure in SetUp, hence the check. The device is a member and is
        // destroyed only after this, so the window goes first.
        if (window_) DestroyWindow(window_);
    }
    // Messages that reached this process so far.
    void Pump()
    {
        // One round trip through the session: anything it pushed before has arrived.
        FindWindowW(nullptr, L"target");
        // Without dispatching, a delivered WM_CLOSE would sit in the queue uncounted, and a count
        // of 0 would prove nothing.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    TestDevice device_;
    HWND window_ = nullptr;
};

TEST_F(SessionServerTest, AFrameCutShortOrPaddedEndsItsConnectionAndChangesNothing)
{
    OutsideProcess outside;
    ASSERT_TRUE(outside.Alive());
    struct Case {
        Type type;
        WireWriter fields;
    };
    auto of = [](const auto& request) {
        return Case{std::decay_t<decltype(request)>::kType, Encode(request)};
    };
    const uint32_t outsider = static_cast<uint32_t>(outside.pid);
    // One well-formed payload per request; each is sent one byte short and one byte long.
    const Case requests[] = {
        of(HelloRequest{Role::Process, "\\Windows\\x.exe", "x.exe"}),
        of(CreateWindowRequest{0, 0x10000000, 0, 0, 0, 9, 9, "raw", 0, 0}),
        of(DestroyWindowRequest{0x10010}),
        of(ChangeWindowRequest{0x10010, kChangeTitle, "renamed", 0, 0, 0, 0, 1, 1, 1, ZOrder::Keep}),
        of(FindWindowRequest{"target"}),
        of(ListWindowsRequest()),
        of(PostRequest{kBroadcast, WM_CLOSE, 0, 0}),
        of(RegisterMessageRequest{"RawName"}),
        of(MessageNameRequest{0xC000}),
        of(StartProcessRequest{"/bin/sh", "\\x.exe", "x.exe", {"-c", "touch started"}}),
        of(ListProcessesRequest()),
        of(TerminateProcessRequest{outsider, 1}),
        of(WaitProcessRequest{1, 0}),
        of(WaitWindowRequest{"target", false, 0}),
        of(TouchRequest{TouchKind::Down, 5, 5}),
        of(ScreenshotRequest()),
        of(SetScreenRequest{320, 200}),
        of(SurfaceDrawnRequest{0x10010}),
        of(FindMessageRequest{"RawName"}),
    };
    static_assert(sizeof(requests) / sizeof(requests[0]) == std::variant_size_v<Request>, "every request");
    for (const Case& c : requests) {
        std::string frame = c.fields.Frame(c.type, 1);
        std::vector<std::string> broken;
        std::string payload = frame.substr(kHeaderSize);
        auto withPayload = [&](const std::string& body) {
            std::string header = frame.substr(0, kHeaderSize);
            for (int i = 0; i < 4; ++i)
                header[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
            return header + body;
        };
        if (!payload.empty()) broken.push_back(withPayload(payload.substr(0, payload.size() - 1)));
        broken.push_back(withPayload(payload + '\0'));
        for (size_t i = 0; i < broken.size(); ++i) {
            RawClient client;
            ASSERT_GE(client.fd(), 0);
            ASSERT_TRUE(client.Send(broken[i]));
            EXPECT_TRUE(client.EndedByServer())
                << "request " << static_cast<uint32_t>(c.type)
                << (i + 1 == broken.size() ? " padded" : " cut short") << ": connection kept";
        }
    }
    // The issue's own case: a 20-byte Post of a broadcast WM_CLOSE.
    {
        RawClient client;
        std::string post = FrameOf(PostRequest{kBroadcast, WM_CLOSE, 0, 0});
        std::string cut = post.substr(0, kHeaderSize + 20);
        cut[0] = 20;
        ASSERT_TRUE(client.Send(cut));
        EXPECT_TRUE(client.EndedByServer());
    }
    ASSERT_TRUE(ServerAnswers());
    Pump();
    EXPECT_EQ(0u, g_closes) << "a broken Post was delivered";
    EXPECT_EQ(800, zhost::SessionScreenWidth());
    EXPECT_TRUE(outside.Alive()) << "a broken TerminateProcess ended a process";
    EXPECT_EQ(window_, FindWindowW(nullptr, L"target")) << "a broken ChangeWindow renamed the window";
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"raw")) << "a broken CreateWindow made a window";
    EXPECT_FALSE(std::ifstream(zhost::DeviceRoot() + "/started").good()) << "a broken StartProcess ran";
}

TEST_F(SessionServerTest, FramesTooLongOrOfNoRequestEndTheirConnection)
{
    // In order: one byte over the limit, the largest length, type 0, a type that is not a request,
    // and an unknown type with a complete body.
    const struct {
        uint32_t length, type;
    } cases[] = {
        {kMaxRequest + 1, static_cast<uint32_t>(Type::FindWindow)},
        {0xFFFFFFFFu, static_cast<uint32_t>(Type::Screenshot)},
        {0, 0},
        {0, static_cast<uint32_t>(Type::Posted)},
        {4, 999},
    };
    for (const auto& c : cases) {
        RawClient client;
        // An empty Hello is a bare header. Its length, bytes 0 to 3, and type, bytes 4 to 7, are
        // then overwritten and the rest is kept.
        std::string frame = WireWriter().Frame(Type::Hello, 3);
        for (int i = 0; i < 4; ++i) {
            frame[i] = static_cast<char>((c.length >> (8 * i)) & 0xFF);
            frame[4 + i] = static_cast<char>((c.type >> (8 * i)) & 0xFF);
        }
        // Sends 4 body bytes at most. For the oversized lengths the server must therefore decide
        // from the header alone, as the rest never comes.
        frame += std::string(std::min<uint32_t>(c.length, 4), 'x');
        ASSERT_TRUE(client.Send(frame));
        EXPECT_TRUE(client.EndedByServer()) << "length " << c.length << " type " << c.type;
    }
    EXPECT_TRUE(ServerAnswers());
}

TEST_F(SessionServerTest, SurfaceMemoryThatCanShrinkIsRefusedAndScreenshotsStaySafe)
{
    const size_t bytes = 800 * 480 * 2;
    struct Case {
        const char* what;
        unsigned seals;
        size_t size;
    };
    const Case cases[] = {
        {"unsealed", 0, bytes},
        {"sealed against growing only", F_SEAL_GROW, bytes},
        {"sealed but smaller than its surface", F_SEAL_SHRINK | F_SEAL_GROW, bytes / 2},
    };
    for (const Case& c : cases) {
        int memory = memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(memory, 0);
        ASSERT_EQ(0, ftruncate(memory, static_cast<off_t>(c.size)));
        if (c.seals) {
            ASSERT_EQ(0, fcntl(memory, F_ADD_SEALS, c.seals));
        }
        RawClient client;
        client.Ask(ToolHello());
        CreateWindowRequest create{0, 0x10000000, 0, 0, 0, 800, 480, c.what, 800, 480};
        EXPECT_EQ(0u, client.Ask(create, memory).window) << c.what << ": window accepted";
        // The attack: shrink the memory, then have the server read it.
        if (!(c.seals & F_SEAL_SHRINK)) {
            ASSERT_EQ(0, ftruncate(memory, 0)) << c.what;
        }
        close(memory);
        EXPECT_EQ(bytes, client.Ask(ScreenshotRequest()).pixels.size()) << c.what;
    }
    EXPECT_TRUE(ServerAnswers());
}

TEST_F(SessionServerTest, ScreenshotsShowOnlyWholeDrawingOperations)
{
    const uint32_t width = 800, height = 480;
    const size_t bytes = width * height * 2;
    int memory = memfd_create("frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(0, ftruncate(memory, static_cast<off_t>(bytes)));
    ASSERT_EQ(0, fcntl(memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW));
    auto* pixels =
        static_cast<uint16_t*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(pixels));
    RawClient painter;
    painter.Ask(ToolHello());
    CreateWindowRequest create{0, 0x10000000, 8, 0, 0, 800, 480, "frames", width, height};
    uint32_t id = painter.Ask(create, memory).window;
    ASSERT_NE(0u, id);

    // Whole frames of one colour after another, each a drawing operation; screenshots meanwhile.
    std::atomic<bool> painting{true};
    std::thread paint([&] {
        for (uint16_t colour = 1; painting; colour = static_cast<uint16_t>(colour * 3 + 1)) {
            std::fill(pixels, pixels + width * height, colour);
            painter.Ask(SurfaceDrawnRequest{id});
        }
    });
    RawClient viewer;
    viewer.Ask(ToolHello());
    size_t mixed = 0;
    for (int shot = 0; shot < 40; ++shot) {
        std::string frame = viewer.Ask(ScreenshotRequest()).pixels;
        ASSERT_EQ(bytes, frame.size());
        if (frame.compare(2, std::string::npos, frame, 0, frame.size() - 2) != 0) ++mixed;
    }
    painting = false;
    paint.join();
    munmap(pixels, bytes);
    close(memory);
    EXPECT_EQ(0u, mixed) << "screenshots showing parts of two frames";
}

TEST_F(SessionServerTest, TheSocketNotTheClientSaysWhoItIs)
{
    OutsideProcess outside;
    RawClient client;
    // As a device process: the session lists the pid that connected, whatever is claimed.
    client.Ask(ProcessHello());
    std::vector<uint32_t> pids = DeviceProcessIds();
    EXPECT_NE(pids.end(), std::find(pids.begin(), pids.end(), static_cast<uint32_t>(getpid())));
    EXPECT_EQ(pids.end(), std::find(pids.begin(), pids.end(), static_cast<uint32_t>(outside.pid)));
    // A host process that is not the device's cannot be ended through the session.
    EXPECT_NE(0u, client.Ask(TerminateProcessRequest{static_cast<uint32_t>(outside.pid), 1}).error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(outside.Alive());
}

TEST_F(SessionServerTest, AClientThatNeverReadsItsRepliesIsDropped)
{
    RawClient greedy;
    greedy.Ask(ToolHello());
    std::string requests;
    for (int i = 0; i < 400; ++i)
        requests += FrameOf(ScreenshotRequest(), 100 + i);
    ASSERT_TRUE(greedy.Send(requests));
    // Its replies (768,000 bytes each) pile up unread until the server gives up on it.
    ASSERT_TRUE(ServerAnswers());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(ServerAnswers());
    EXPECT_TRUE(greedy.ShutByServerUnread(60000)) << "still connected after 400 unread screenshots";
}

// CPU time the process has used, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so
    // counting starts behind the last one. Adding 2 skips the parenthesis and the space.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    // The first field after the name is number 3; user time is number 14 and system time number
    // 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stol(field);
        if (i == 15) system = std::stol(field);
    }
    return user + system;
}

size_t OpenDescriptors(pid_t pid)
{
    size_t count = 0;
    // The iterator's own descriptor belongs to this process and so is not counted for another one.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(SessionServerTest, ConnectionsAreCappedAndRunningOutOfDescriptorsDoesNotSpin)
{
    RawClient probe;
    probe.Ask(ToolHello());
    pid_t server = ServerPid(probe);
    ASSERT_GT(server, 0);
    size_t held = OpenDescriptors(server);
    std::vector<std::unique_ptr<RawClient>> crowd;
    for (int i = 0; i < 150; ++i)
        crowd.push_back(std::make_unique<RawClient>());
    // Those beyond the places are refused as the server comes to them.
    size_t ended = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        ended = static_cast<size_t>(std::count_if(
            crowd.begin(), crowd.end(), [](auto& client) { return client->ShutByServerUnread(0); }));
        if (ended >= 150u - 128u || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(ended, 150u - 128u) << "no connection was refused";
    // Gone, the crowd's places are free again once the server has let go of their descriptors.
    crowd.clear();
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (OpenDescriptors(server) > held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ServerAnswers());

    rlimit before{};
    ASSERT_EQ(0, prlimit(server, RLIMIT_NOFILE, nullptr, &before));
    rlimit tight = before;
    tight.rlim_cur = OpenDescriptors(server) + 2;
    ASSERT_EQ(0, prlimit(server, RLIMIT_NOFILE, &tight, nullptr));
    for (int i = 0; i < 6; ++i)
        crowd.push_back(std::make_unique<RawClient>());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long start = CpuTicks(server);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = CpuTicks(server) - start;
    ASSERT_EQ(0, prlimit(server, RLIMIT_NOFILE, &before, nullptr));
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 4) << "the server spun while out of descriptors";
    crowd.clear();
    EXPECT_TRUE(ServerAnswers());
}

// A child connects, greets as a tool, hands its socket to its parent and ends; its pid then
// comes round again: the server's test hook gives the ended child's number to a `sleep`, as the
// kernel does after enough forks. The parent's hello as a device process on that socket adopts
// nothing, whether the server took the peer's pidfd from the socket or opened one at accept.
TEST_F(SessionServerTest, AConnectionWhoseProcessEndedIsNotADeviceProcess)
{
    for (bool fromSocket : {true, false}) {
        SCOPED_TRACE(fromSocket ? "pidfd from the socket" : "pidfd opened at accept");
        TestDevice fresh;
        OutsideProcess reused;
        int pair[2], go[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
        ASSERT_EQ(0, pipe2(go, O_CLOEXEC));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            char byte;
            if (read(go[0], &byte, 1) != 1) _exit(1);
            RawClient own;
            std::string reply;
            if (!own.Send(FrameOf(ToolHello())) || !own.Receive(&reply)) _exit(2);
            _exit(SendAll(pair[1], "s", own.fd()) ? 0 : 3);
        }
        std::string reuse = std::to_string(child) + ":" + std::to_string(reused.pid);
        setenv("ZORV_SESSION_TEST_PID_REUSE", reuse.c_str(), 1);
        if (!fromSocket) setenv("ZORV_SESSION_TEST_NO_PEERPIDFD", "1", 1);
        ASSERT_EQ(800, zhost::SessionScreenWidth()); // the server starts with the hooks
        unsetenv("ZORV_SESSION_TEST_PID_REUSE");
        unsetenv("ZORV_SESSION_TEST_NO_PEERPIDFD");
        ASSERT_EQ(1, write(go[1], "g", 1));
        RawClient handed(ReceiveDescriptor(pair[0]));
        int status = 0;
        waitpid(child, &status, 0);
        close(pair[0]);
        close(pair[1]);
        close(go[0]);
        close(go[1]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        ASSERT_GE(handed.fd(), 0);

        handed.Ask(ProcessHello());
        std::vector<uint32_t> pids = DeviceProcessIds();
        EXPECT_EQ(pids.end(), std::find(pids.begin(), pids.end(), static_cast<uint32_t>(child)))
            << "the ended child is listed as a device process";
        EXPECT_NE(0u, handed.Ask(TerminateProcessRequest{static_cast<uint32_t>(child), 9}).error)
            << "ending the reused pid succeeded";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(reused.Alive()) << "the process that got the pid was ended";
    }
}

// One process's idle connections, or those of many processes, take no place another needs:
// zorvctl still answers, and a process refused a place is told so.
TEST_F(SessionServerTest, NoProcessTakesThePlacesOfOthers)
{
    {
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int i = 0; i < 127; ++i)
            idle.push_back(std::make_unique<RawClient>());
        EXPECT_EQ(0, RunZorvctl({"ps"})) << "with 127 idle connections of one process";
        // This process holds every place it may (its own connection and 7 others): a place
        // given up and taken again by another connection, its next is refused, truly.
        zhost::CloseSession();
        idle.push_back(std::make_unique<RawClient>());
        EXPECT_FALSE(zhost::Call(ListProcessesRequest()));
        zhost::SessionProblem problem = zhost::LastSessionProblem();
        EXPECT_EQ(zhost::SessionFailure::Full, problem.failure) << problem.detail;
        EXPECT_NE(std::string::npos, device_.SessionLog().find("8 connections of this process already"))
            << device_.SessionLog();
    }
    {
        CrowdOfProcesses crowd(20, 8);
        ASSERT_EQ(20u, crowd.ready_);
        EXPECT_EQ(0, RunZorvctl({"ps"})) << "with 20 processes of 8 idle connections each";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(ServerAnswers());
}

// A descriptor beside a request that takes none ends the connection before the request is
// carried out, the first time.
TEST_F(SessionServerTest, AStrayDescriptorEndsItsConnectionBeforeItsRequest)
{
    RawClient observer;
    observer.Ask(ToolHello());
    struct Case {
        const char* what;
        bool ownWindow; // the request renames the sender's own window (made first)
        std::string frame;
    };
    const Case cases[] = {
        {"window change", true, std::string()},
        {"broadcast", false, FrameOf(PostRequest{kBroadcast, WM_CLOSE, 0, 0}, 9)},
        {"screen size", false, FrameOf(SetScreenRequest{320, 200}, 9)},
    };
    for (const Case& c : cases) {
        RawClient sender;
        sender.Ask(ToolHello());
        std::string frame = c.frame;
        if (c.ownWindow) {
            uint32_t id = sender.Ask(CreateWindowRequest{0, 0x10000000, 0, 0, 0, 9, 9, "own", 0, 0}).window;
            ASSERT_NE(0u, id);
            frame = FrameOf(
                ChangeWindowRequest{id, kChangeTitle, "changed", 0, 0, 0, 0, 9, 9, 1, ZOrder::Keep}, 9);
            // Answered at once should the window get the title.
            ASSERT_TRUE(observer.Send(FrameOf(WaitWindowRequest{"changed", false, 1000}, 5)));
        }
        int stray = memfd_create("stray", MFD_CLOEXEC);
        ASSERT_TRUE(sender.Send(frame, stray));
        close(stray);
        std::string reply;
        bool answered = sender.Receive(&reply, 2000);
        EXPECT_FALSE(answered) << c.what << ": answered";
        EXPECT_TRUE(sender.EndedByServer()) << c.what << ": connection kept";
        if (c.ownWindow) {
            WaitWindowRequest::Reply waited;
            ASSERT_TRUE(observer.Receive(&reply) && Decode(reply, &waited));
            EXPECT_EQ(0u, waited.holds) << "the window was renamed";
        }
    }
    Pump();
    EXPECT_EQ(3u, Occurrences(device_.SessionLog(), "sent descriptors no request uses; connection ended"))
        << device_.SessionLog();
    EXPECT_EQ(0u, g_closes) << "the broadcast was delivered";
    EXPECT_EQ(800u, observer.Ask(ScreenshotRequest()).width) << "the screen was resized";
}

// Replies a client never reads: each client holds at most 128 MiB of them, all clients together
// at most 256 MiB, and the server's memory grows no further than that.
TEST_F(SessionServerTest, UnreadRepliesStayWithinTheirLimits)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    const struct {
        int clients;
        size_t limitMiB;
    } cases[] = {{1, 128}, {3, 256}};
    for (const auto& c : cases) {
        TestDevice fresh;
        ASSERT_EQ(800, zhost::SessionScreenWidth());
        RawClient probe;
        pid_t server = ServerPid(probe);
        ASSERT_GT(server, 0);
        size_t before = PeakMemoryKiB(server);
        std::string requests;
        for (int i = 0; i < 400; ++i)
            requests += FrameOf(ScreenshotRequest(), 100 + i);
        std::vector<std::unique_ptr<RawClient>> greedy;
        for (int i = 0; i < c.clients; ++i) {
            greedy.push_back(std::make_unique<RawClient>());
            ASSERT_TRUE(greedy.back()->Send(requests));
        }
        for (auto& client : greedy)
            EXPECT_TRUE(client->ShutByServerUnread(60000)) << c.clients << " clients: one still connected";
        size_t grownMiB = (PeakMemoryKiB(server) - before) / 1024;
        // Beyond the replies: one screenshot being made and the server's own bookkeeping.
        EXPECT_LE(grownMiB, c.limitMiB + 16) << c.clients << " clients";
        EXPECT_TRUE(ServerAnswers());
    }
}

// Requests sent all but their last byte: their buffers hold at most 16 MiB over all clients,
// beyond which the client holding the most is dropped and the others' bytes are kept.
TEST_F(SessionServerTest, HalfSentRequestsStayWithinTheirLimit)
{
    TestDevice fresh;
    ASSERT_EQ(800, zhost::SessionScreenWidth());
    RawClient probe;
    pid_t server = ServerPid(probe);
    ASSERT_GT(server, 0);
    size_t before = PeakMemoryKiB(server);
    std::vector<std::unique_ptr<RawClient>> clients = HandedConnections(73);
    ASSERT_EQ(73u, clients.size());
    // The greedy client: one request of the largest size (1 MiB).
    std::unique_ptr<RawClient> greedy = std::move(clients.back());
    clients.pop_back();
    std::string largest = WireWriter().Str(std::string(kMaxRequest - 4, 'x')).Frame(Type::FindWindow, 4);
    ASSERT_TRUE(greedy->Send(largest.substr(0, largest.size() - 1)));
    ASSERT_TRUE(greedy->AllReadByServer());
    // The others: a program start of about 256 KiB each, one after another until the greedy
    // client is dropped: up to 60 before it would be, holding 15 MiB with the greedy's 1 MiB.
    StartProcessRequest start{zhost::DeviceRoot() + "/no-such-program", "", "",
                              std::vector<std::string>(64, std::string(4000, 'a'))};
    std::string frame = FrameOf(start, 3);
    size_t sent = 0;
    while (sent < clients.size() && !greedy->ShutByServerUnread(0)) {
        ASSERT_TRUE(clients[sent]->Send(frame.substr(0, frame.size() - 1)));
        ASSERT_TRUE(clients[sent]->AllReadByServer()) << "client " << sent;
        ++sent;
    }
    EXPECT_TRUE(greedy->ShutByServerUnread(0)) << "still connected beside " << sent << " half-sent requests";
    EXPECT_GE(sent, 30u) << "dropped before the buffers could hold 16 MiB";
    for (size_t i = 0; i < sent; ++i)
        EXPECT_FALSE(clients[i]->ShutByServerUnread(0)) << "client " << i << " of " << sent << " dropped";
    // What they sent is kept whole: the last byte makes each request, and each is answered.
    for (size_t i = 0; i < sent; ++i) {
        ASSERT_TRUE(clients[i]->Send(frame.substr(frame.size() - 1)));
        std::string payload;
        StartProcessRequest::Reply reply;
        ASSERT_TRUE(clients[i]->Receive(&payload) && Decode(payload, &reply)) << "client " << i;
        EXPECT_EQ(2u, reply.error) << "client " << i; // ERROR_FILE_NOT_FOUND
    }
    EXPECT_EQ(1u, Occurrences(fresh.SessionLog(), "of requests not yet whole; pid")) << fresh.SessionLog();
    EXPECT_TRUE(ServerAnswers());
    // Beyond the buffers: a request being handled and the server's own bookkeeping.
    if (kMeasuresMemory) {
        EXPECT_LE((PeakMemoryKiB(server) - before) / 1024, 16u + 4u) << sent << " half-sent requests";
    }
}

TEST_F(SessionServerTest, TheSocketIsOwnerOnlyEvenUnderAnOpenUmask)
{
    // A new session, started under umask 0.
    TestDevice fresh;
    // The mask belongs to the whole process and is inherited by what it starts, so it is open just
    // for the call that brings up the session, and restored before any assertion can leave the
    // test.
    mode_t before = umask(0);
    int width = zhost::SessionScreenWidth();
    umask(before);
    ASSERT_EQ(800, width);
    struct stat info {};
    ASSERT_EQ(0, stat(SocketPath(zhost::DeviceRoot()).c_str(), &info));
    // No permission bit for group or others may be set, while the owner's bits are left open. The
    // message prints the mode in octal.
    EXPECT_EQ(0u, info.st_mode & 077) << std::oct << (info.st_mode & 0777);
}

TEST_F(SessionServerTest, AClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a client as another user";
    passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    std::string socket = SocketPath(zhost::DeviceRoot());
    // Even with the socket opened to everyone, the server itself refuses the other user.
    chmod(zhost::DeviceRoot().c_str(), 0711);
    chmod((zhost::DeviceRoot() + "/.state").c_str(), 0711);
    chmod(socket.c_str(), 0666);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(10);
        int fd = ConnectUnix(socket);
        if (fd < 0) _exit(11);
        SendAll(fd, FrameOf(HelloRequest{Role::Tool, "", "x"}));
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 10000) <= 0) _exit(12);
        char byte;
        _exit(recv(fd, &byte, 1, 0) <= 0 ? 0 : 13); // closed without a reply
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "10: cannot drop to nobody, 11: cannot connect, 12: no answer, "
                                         "13: the other user got a reply";
    EXPECT_TRUE(ServerAnswers());
}

// The fuzz target's seeds: every frame of a valid-* file decodes, the first of a bad-* file does not.
TEST(SessionFrames, FuzzSeedsReplay)
{
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZORV_SESSION_CORPUS)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string name = entry.path().filename().string();
        bool bad = name.rfind("bad-", 0) == 0;
        size_t offset = 0, frames = 0;
        // The subtraction cannot wrap, because the offset advances only over frames already found
        // to fit.
        while (bytes.size() - offset >= kHeaderSize) {
            FrameHeader header;
            Request request;
            // The order matters: the length is read from a header that parsed, is compared with
            // what is left by subtraction so that no sum can overflow, and only then is the body
            // decoded.
            bool decoded =
                ParseHeader(bytes.data() + offset, &header, kMaxRequest) &&
                header.length <= bytes.size() - offset - kHeaderSize &&
                DecodeRequest(header.type, bytes.data() + offset + kHeaderSize, header.length, &request);
            EXPECT_EQ(!bad, decoded) << name << ": frame " << frames << " (type " << header.type << ")";
            // After a frame that does not decode there is no reliable start for the next one.
            if (bad || !decoded) break;
            offset += kHeaderSize + header.length;
            ++frames;
        }
        if (!bad) {
            // Catches a valid seed that ends in fewer bytes than a header, which the loop would
            // pass over silently.
            EXPECT_EQ(bytes.size(), offset) << name << ": bytes after the last frame";
        }
        ++files;
    }
    EXPECT_GT(files, 20u);
}

} // namespace
