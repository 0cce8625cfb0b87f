// Host build: the connection to the device session (see host_session.h).
#include "host_session.h"

#include "host_api.h"
#include "host_device.h"
#include "host_paths.h"

#include "common/device_config.h"
#include "common/wide_format.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// Holds this process's single link to the server of its device session and carries requests over
// it. A call that needs the session takes the lock and connects on demand, starting the server
// when nobody answers. It then sends a numbered frame and reads until the reply with that number
// arrives, queueing the posted events it meets on the way. The first exchange on a new connection
// is a greeting that gives the role and image and brings back the screen size. Losing the link
// ends a device process, while a tool gets a failed call and a recorded reason.
extern char** environ;

namespace zhost {
namespace {

using namespace zsession;

struct Session {
    // Held through a whole request or wait, so that no other thread can read the reply or split
    // the byte stream.
    std::recursive_mutex mutex;
    int fd = -1;
    std::string root; // device the connection belongs to
    // Received bytes that do not yet make up taken frames. A frame cut by a read stays here until
    // its rest arrives, so the buffer must be emptied whenever the connection changes.
    std::string in;
    std::deque<PostedEvent> events;
    // Skips 0, which marks posted events on the wire and means "no reply awaited" in TakeFrames.
    uint32_t nextSequence = 1;
    Role role = Role::Process;
    int screenWidth = 0;
    int screenHeight = 0;
    // Kept apart from the path, because an empty path is a valid answer and must not cause another
    // lookup.
    bool imageKnown = false;
    std::wstring imagePath;
    // A device process watches its connection from a thread of its own, so that it ends with
    // the session even while it is busy elsewhere (a long copy) and never talks to it.
    std::thread watcher;
    int stopWatcher = -1;   // write end of the watcher's wake-up pipe
    SessionProblem problem; // why the last request failed
};

// The object is not destroyed at exit. Destroying a std::thread that is still joinable would
// terminate the process, and the watcher may still be running then.
Session& State()
{
    static Session* session = new Session; // used up to the last moment of the process
    return *session;
}

std::string OwnExecutable()
{
    char buffer[4096];
    // readlink does not terminate the text, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ServerProgram()
{
    if (const char* path = std::getenv("ZORV_SESSION_SERVER"); path && *path) return path;
    return HostBinFolder() + "/zorvsession";
}

// Records the reason and returns false, so that a caller can fail in one expression. A later
// failure replaces an earlier one.
bool Fails(Session& session, SessionFailure failure, const std::string& detail)
{
    session.problem = SessionProblem{failure, detail};
    return false;
}

// Starts the server for this device; it detaches once it listens. Called under the start lock.
bool StartServer(Session& session, const std::string& root)
{
    std::string program = ServerProgram();
    // The argument vector needs writable characters, hence a copy of the root.
    std::string device = root;
    char* argv[] = {const_cast<char*>("zorvsession"), const_cast<char*>("--device"), &device[0], nullptr};
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno.
    if (int error = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ)) {
        return Fails(session, error == ENOENT ? SessionFailure::NoServerProgram : SessionFailure::NotStarted,
                     program + ": " + std::strerror(error));
    }
    int status = 0;
    // A signal must not end the wait: status is still 0 then and would read as a successful exit.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    if (WIFSIGNALED(status))
        return Fails(session, SessionFailure::NotStarted,
                     program + " was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         strsignal(WTERMSIG(status)) + ")");
    return Fails(session, SessionFailure::NotStarted,
                 program + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

// Reads whatever the socket holds into the buffer; with timeoutMs it first waits that long.
// False when the connection is gone.
bool ReadSome(Session& session, int timeoutMs)
{
    pollfd ready{session.fd, POLLIN, 0};
    // A timeout of 0 only looks, and -1 waits without limit. A time-out or a signal also counts as
    // success, so callers cannot take true to mean that bytes have arrived.
    int n = poll(&ready, 1, timeoutMs);
    if (n < 0) return errno == EINTR || Fails(session, SessionFailure::Lost, std::strerror(errno));
    if (n == 0) return true;
    char buffer[65536];
    ssize_t got = recv(session.fd, buffer, sizeof(buffer), 0);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN ||
               Fails(session, SessionFailure::Lost, std::strerror(errno));
    // Zero bytes from a readable stream socket mean that the peer has closed its end.
    if (got == 0) return Fails(session, SessionFailure::Lost, "the server closed the connection");
    session.in.append(buffer, static_cast<size_t>(got));
    return true;
}

// Takes complete frames out of the buffer: events go to the queue; the reply for `sequence`
// (if any) is returned through reply. False when the stream is malformed.
bool TakeFrames(Session& session, uint32_t sequence, std::string* reply, bool* gotReply)
{
    while (session.in.size() >= kHeaderSize) {
        FrameHeader header;
        if (!ParseHeader(session.in.data(), &header))
            return Fails(session, SessionFailure::Lost, "the server sent a malformed frame");
        if (session.in.size() < kHeaderSize + header.length) break;
        const char* payload = session.in.data() + kHeaderSize;
        if (header.type == static_cast<uint32_t>(Type::Posted) && header.sequence == 0) {
            zsession::PostedEvent event;
            if (Decode(payload, header.length, &event))
                session.events.push_back(
                    {event.window, event.message, event.wParam, static_cast<int64_t>(event.lParam)});
        } else if (header.type == static_cast<uint32_t>(Type::Refused) && header.sequence == 0) {
            RefusedEvent refused;
            return Fails(session, SessionFailure::Full,
                         Decode(payload, header.length, &refused) ? refused.reason : "no reason given");
        } else if (sequence != 0 && header.sequence == sequence) {
            reply->assign(payload, header.length);
            *gotReply = true;
        }
        session.in.erase(0, kHeaderSize + header.length);
        if (*gotReply) return true;
    }
    return true;
}

[[noreturn]] void EndWithSession(const char* what)
{
    static std::atomic<bool> ending{false};
    // The first thread to arrive prints and exits. A second one parks here, so that the line is
    // written once.
    if (ending.exchange(true)) {
        for (;;)
            pause(); // the other thread is ending the process
    }
    std::fprintf(stderr, "%s: %s; the device's programs end with it\n", program_invocation_short_name, what);
    // Leaves without exit handlers or static destructors, so the end does not depend on what other
    // threads hold or are doing.
    _exit(kExitSessionEnded);
}

void WatchConnection(int connection, int stop)
{
    // POLLRDHUP reports the peer's hang-up but not incoming data, which is left to the requesting
    // thread. POLLHUP and POLLERR are reported without being asked for.
    pollfd watched[2] = {{connection, POLLRDHUP, 0}, {stop, POLLIN, 0}};
    for (;;) {
        int n = poll(watched, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The stop pipe is looked at first, so a wanted disconnect wins over a hang-up seen in the
        // same poll.
        if (n < 0 || watched[1].revents) break;
        if (watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) EndWithSession("the device session ended");
    }
    // The thread owns both descriptors it was given and closes them itself.
    close(connection);
    close(stop);
}

void StartWatcher(Session& session)
{
    int wake[2];
    // Without a pipe or a duplicate descriptor the process runs on unwatched, and a lost
    // connection is noticed at its next use.
    if (pipe2(wake, O_CLOEXEC) != 0) return;
    // The thread gets its own duplicate, so its descriptor number cannot be closed and reused for
    // another file under it.
    int connection = fcntl(session.fd, F_DUPFD_CLOEXEC, 0);
    if (connection < 0) {
        close(wake[0]);
        close(wake[1]);
        return;
    }
    session.stopWatcher = wake[1];
    session.watcher = std::thread(WatchConnection, connection, wake[0]);
}

void StopWatcher(Session& session)
{
    if (!session.watcher.joinable()) return;
    char stop = 0;
    while (write(session.stopWatcher, &stop, 1) < 0 && errno == EINTR) {
    }
    // Joining with the session lock held cannot deadlock, as the watcher does not take that lock.
    session.watcher.join();
    close(session.stopWatcher);
    session.stopWatcher = -1;
}

void Disconnect(Session& session)
{
    // The watcher goes first: its duplicate keeps the socket open, so the server would not see the
    // end until that is closed as well.
    StopWatcher(session);
    if (session.fd >= 0) close(session.fd);
    session.fd = -1;
    session.in.clear();
}

bool Exchange(Session& session, Type type, const WireWriter& fields, std::string* reply, int passFd)
{
    uint32_t sequence = session.nextSequence++;
    if (session.nextSequence == 0) session.nextSequence = 1;
    if (!SendAll(session.fd, fields.Frame(type, sequence), passFd)) {
        std::string error = std::strerror(errno);
        // A connection refused for want of a place says so before the server closes it.
        bool unused = false;
        if (ReadSome(session, 0) && !TakeFrames(session, 0, nullptr, &unused)) return false;
        return Fails(session, SessionFailure::Lost, error);
    }
    bool gotReply = false;
    for (;;) {
        if (!TakeFrames(session, sequence, reply, &gotReply)) return false;
        if (gotReply) return true;
        if (!ReadSome(session, -1)) return false;
    }
}

bool Hello(Session& session)
{
    HelloRequest hello;
    hello.role = session.role;
    hello.imagePath = WideToUtf8(ImagePath());
    hello.imageName = WideToUtf8(ImageName());
    std::string bytes;
    if (!Exchange(session, HelloRequest::kType, Encode(hello), &bytes, -1)) return false;
    HelloRequest::Reply reply;
    if (!Decode(bytes, &reply))
        return Fails(session, SessionFailure::Lost, "its answer to the greeting was malformed");
    session.screenWidth = static_cast<int>(reply.screenWidth);
    session.screenHeight = static_cast<int>(reply.screenHeight);
    return true;
}

// The server went away (or spoke nonsense): a device process ends, as on a power cut; a tool
// is told and may try again.
void ConnectionLost(Session& session)
{
    if (session.role == Role::Process) EndWithSession("the device session ended");
    Disconnect(session);
}

bool Connect(Session& session)
{
    const std::string& root = DeviceRoot();
    if (session.fd >= 0 && session.root == root) return true;
    Disconnect(session);
    session.events.clear();
    session.root = root;
    StateFilePath("debug.log"); // makes sure .state/ exists
    std::string socketPath = SocketPath(root);
    for (int attempt = 0; attempt < 5; ++attempt) {
        session.fd = ConnectUnix(socketPath);
        if (session.fd < 0) {
            // Nobody answers: start a server, unless another starter got there first.
            std::string lockPath = LockPath(root);
            int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0)
                return Fails(session, SessionFailure::NotStarted, lockPath + ": " + std::strerror(errno));
            flock(lock, LOCK_EX);
            session.fd = ConnectUnix(socketPath);
            if (session.fd < 0 && StartServer(session, root)) {
                session.fd = ConnectUnix(socketPath);
                if (session.fd < 0)
                    Fails(session, SessionFailure::NotStarted,
                          "the server started but " + socketPath +
                              " does not answer: " + std::strerror(errno));
            }
            close(lock);
            // Starting again would fail again.
            if (session.problem.failure == SessionFailure::NoServerProgram) return false;
        }
        // A server on its way out resets new connections: then try again.
        if (session.fd >= 0 && Hello(session)) {
            if (session.role == Role::Process) StartWatcher(session);
            return true;
        }
        // No place: trying again would be refused again.
        if (session.problem.failure == SessionFailure::Full) return false;
        if (session.fd >= 0)
            Fails(session, SessionFailure::NotStarted,
                  "the server at " + socketPath + " did not answer (" + session.problem.detail + ")");
        Disconnect(session);
        usleep(20000);
    }
    return false;
}

} // namespace

void UseSessionAsTool()
{
    // The role is sent in the greeting, so a change after connecting would not reach the server.
    State().role = Role::Tool;
}

SessionProblem LastSessionProblem()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    return session.problem;
}

bool SessionRequest(Type type, const WireWriter& fields, std::string* reply, int passFd)
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    std::string ignored;
    // Cleared first, so that LastSessionProblem speaks of this request and not of an older one.
    session.problem = SessionProblem();
    // A device process that cannot connect gets false here. Only the loss of a connection already
    // made ends it.
    if (!Connect(session)) {
        Disconnect(session);
        SetLastError(ERROR_NOT_READY);
        return false;
    }
    if (Exchange(session, type, fields, reply ? reply : &ignored, passFd)) return true;
    // Returns for tools only. The request is not sent a second time, as the server may already
    // have carried it out.
    ConnectionLost(session);
    SetLastError(ERROR_NOT_READY);
    return false;
}

bool ListSessionProcesses(std::vector<SessionProcess>* processes)
{
    ListProcessesRequest::Reply reply;
    if (!Call(ListProcessesRequest(), &reply)) return false;
    processes->insert(processes->end(), reply.processes.begin(), reply.processes.end());
    return true;
}

bool ListSessionWindows(std::vector<WindowInfo>* windows)
{
    ListWindowsRequest::Reply reply;
    if (!Call(ListWindowsRequest(), &reply)) return false;
    windows->insert(windows->end(), reply.windows.begin(), reply.windows.end());
    return true;
}

bool MalformedReply()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    SetLastError(ERROR_NOT_READY);
    return Fails(session, SessionFailure::Lost, "its answer was malformed");
}

bool TakeSessionEvent(PostedEvent* event)
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    if (session.fd >= 0) {
        // Whatever already arrived counts, without waiting.
        bool unused = false;
        // Sequence 0 awaits no reply, so only events are kept.
        if (!ReadSome(session, 0) || !TakeFrames(session, 0, nullptr, &unused)) ConnectionLost(session);
    }
    if (session.events.empty()) return false;
    *event = session.events.front();
    session.events.pop_front();
    return true;
}

bool WaitForSessionEvent(int timeoutMs)
{
    Session& session = State();
    std::unique_lock<std::recursive_mutex> guard(session.mutex);
    if (!session.events.empty()) return true;
    // Messages come only through the session: a process that cannot have one would wait forever.
    if (!Connect(session)) {
        if (session.role == Role::Process) EndWithSession("the device session cannot be reached");
        Disconnect(session);
        // Unlocked before the pause, so that other threads need not wait for it.
        guard.unlock();
        if (timeoutMs > 0) usleep(static_cast<useconds_t>(timeoutMs) * 1000);
        return false;
    }
    bool unused = false;
    // Reads once. A signal or half a frame can end the wait before timeoutMs with no event, so
    // callers that need one must loop.
    if (!ReadSome(session, timeoutMs) || !TakeFrames(session, 0, nullptr, &unused)) {
        ConnectionLost(session);
        return false;
    }
    return !session.events.empty();
}

int SessionScreenWidth()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    if (Connect(session)) return session.screenWidth;
    // Without a session the device's configuration file gives the size.
    return ReadDeviceConfig(StateFilePath("device.conf")).screenWidth;
}

int SessionScreenHeight()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    if (Connect(session)) return session.screenHeight;
    return ReadDeviceConfig(StateFilePath("device.conf")).screenHeight;
}

uint32_t SessionServerPid()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (session.fd < 0 || getsockopt(session.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
    return static_cast<uint32_t>(peer.pid);
}

const std::wstring& ImagePath()
{
    Session& session = State();
    // The environment is read once, and later changes to it are not seen. The returned reference
    // stays valid because the state is not freed.
    if (!session.imageKnown) {
        const char* image = std::getenv("ZORV_IMAGE");
        session.imagePath = image ? Utf8ToWide(image) : std::wstring();
        session.imageKnown = true;
    }
    return session.imagePath;
}

std::wstring ImageName()
{
    const std::wstring& path = ImagePath();
    // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole path is taken
    // as the name.
    if (!path.empty()) return path.substr(path.find_last_of(L'\\') + 1);
    std::string own = OwnExecutable();
    std::wstring name = Utf8ToWide(own.substr(own.find_last_of('/') + 1));
    // Run directly, a program shows as the device would list it.
    if (name.find(L'.') == std::wstring::npos) name += L".exe";
    return name;
}

std::string HostBinFolder()
{
    if (const char* folder = std::getenv("ZORV_BIN_DIR"); folder && *folder) return folder;
    std::string own = OwnExecutable();
    own = own.substr(0, own.find_last_of('/'));
    // The session server is one of the device's programs: where it is, they all are.
    if (access((own + "/zorvsession").c_str(), X_OK) == 0) return own;
    std::string installed = own.substr(0, own.find_last_of('/')) + "/lib/zorv-tools";
    if (access((installed + "/zorvsession").c_str(), X_OK) == 0) return installed;
    return own;
}

void CloseSession()
{
    Session& session = State();
    std::lock_guard<std::recursive_mutex> guard(session.mutex);
    Disconnect(session);
    session.events.clear();
    session.root.clear();
}

} // namespace zhost
