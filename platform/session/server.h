// zorvsession's insides, shared by its files: the loop and its clients (server.cpp), windows
// (windows.cpp), processes (processes.cpp) and messages (messages.cpp). One thread, one poll
// loop: requests are handled one at a time, so no state needs a lock.
#pragma once

#include "device_config.h"
#include "protocol.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zserver {

using namespace zsession;
using Clock = std::chrono::steady_clock;

// A descriptor received, and the stream offset of the frame it came with: the last frame that
// begins in the bytes it arrived with.
struct Descriptor {
    int fd;
    uint64_t frame;
};

struct Client {
    int fd = -1;
    uint32_t pid = 0;      // as the kernel saw it at connect
    int pidfd = -1;        // that process, pinned at accept; -1 when it had already ended
    std::vector<char> in;  // bytes received, not yet handled (a vector: its reserve is exact)
    size_t inHeld = 0;     // what in's buffer holds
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
    ~Surface();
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

// A request as it arrived: its sequence number and the descriptor that came with it (-1).
struct Call {
    Client& client;
    uint32_t sequence;
    int descriptor;
};

class Server {
  public:
    explicit Server(std::string root) : root_(std::move(root)) {}
    bool Listen(std::string* error);
    void Relisten();
    int Run();
    // Opens DEVICE/.state/session.log, where the server's lines and those of the programs it
    // starts go, and what the runtime itself reports on stderr (a sanitizer's findings).
    void OpenLog();
    // One line of the log, "zorvsession: ..." (on stderr before the log is open).
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  private:
    // The handlers, one per request (the table in server.cpp lists them).
    void Hello(Call& call, const HelloRequest& request);
    void CreateWindow(Call& call, const CreateWindowRequest& request);
    void DestroyWindow(Call& call, const DestroyWindowRequest& request);
    void ChangeWindow(Call& call, const ChangeWindowRequest& request);
    void FindWindow(Call& call, const FindWindowRequest& request);
    void ListWindows(Call& call, const ListWindowsRequest& request);
    void Post(Call& call, const PostRequest& request);
    void RegisterMessage(Call& call, const RegisterMessageRequest& request);
    void MessageName(Call& call, const MessageNameRequest& request);
    void StartProcess(Call& call, const StartProcessRequest& request);
    void ListProcesses(Call& call, const ListProcessesRequest& request);
    void TerminateProcess(Call& call, const TerminateProcessRequest& request);
    void WaitProcess(Call& call, const WaitProcessRequest& request);
    void WaitWindow(Call& call, const WaitWindowRequest& request);
    void Touch(Call& call, const TouchRequest& request);
    void Screenshot(Call& call, const ScreenshotRequest& request);
    void SetScreen(Call& call, const SetScreenRequest& request);
    void SurfaceDrawn(Call& call, const SurfaceDrawnRequest& request);
    void FindMessage(Call& call, const FindMessageRequest& request);

    // Decodes a request of its type and hands it to its handler (server.cpp).
    template <class R, void (Server::*Handler)(Call&, const R&)>
    void Dispatch(Call& call, const char* payload, size_t length);

    // The loop and its clients.
    void Accept();
    bool MakePlace(uint32_t pid, bool alive, std::string* refusal);
    void ReadFrom(Client& client);
    bool HoldInput(Client& client, const char* bytes, size_t length);
    void TrimInput(Client& client);
    void HandleFrames(Client& client);
    bool FramesWaiting() const;
    void WriteTo(Client& client);
    void Handle(Client& client, const FrameHeader& header, const char* payload, int descriptor);
    template <class R> void Answer(Client& client, uint32_t sequence, const typename R::Reply& reply)
    {
        Push(client, Encode(reply).Frame(R::kType, sequence));
    }
    template <class R> void Answer(Call& call, const typename R::Reply& reply)
    {
        Answer<R>(call.client, call.sequence, reply);
    }
    void Push(Client& client, std::string frame);
    void DiscardReplies(Client& client);
    void DropClient(Client* client);
    void EndConnection(Client& client);
    void CheckWaiters(bool timeUp);
    int NextTimeoutMs() const;
    bool Idle() const;

    // Processes.
    Process* FindProcess(uint32_t pid);
    Process* FindLiveProcess(uint32_t pid);
    void ProcessesEnded(const std::vector<int>& pidfds);
    void ProcessEnded(int pidfd, uint32_t exitCode);
    uint32_t Start(const StartProcessRequest& request, uint32_t* pid);
    uint32_t Terminate(uint32_t pid, uint32_t exitCode);

    // Windows and messages.
    std::unique_ptr<Surface> MapSurface(int fd, uint32_t width, uint32_t height);
    Window* FindWindowById(uint32_t id);
    Window* FindTopLevel(const std::string& title);
    std::vector<Window*> TopLevelOrdered(); // topmost first
    void DropWindowsOf(const Client* client);
    uint32_t Deliver(Window& window, uint32_t message, uint64_t wParam, int64_t lParam);
    std::string Compose();

    std::string root_;
    int log_ = -1;
    DeviceConfig config_;
    int listenFd_ = -1;
    struct stat socketFile_ {}; // the socket's file as bound, so that a successor's is never removed
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<Process> processes_;
    std::deque<Ended> ended_; // exit codes of processes that ended recently, oldest first
    int spareFd_ = -1;        // given up to refuse a connection when descriptors run out
    size_t unreadTotal_ = 0;  // what every client's unread replies hold
    size_t inputTotal_ = 0;   // what every client's input buffer holds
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

// The process behind an accepted socket, pinned (processes.cpp): a pidfd, -1 when it has ended.
int PinPeer(int fd, uint32_t pid, unsigned long long acceptedAt);
// Now, in the clock ticks since boot that /proc gives start times in.
unsigned long long BootTicks();
// True when the process of the pidfd has ended (or there is none).
bool HasEnded(int pidfd);

} // namespace zserver
