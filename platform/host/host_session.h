// Host build internals: this process's connection to its device session.
//
// The connection opens on first use: a program that never touches windows, processes or
// mutexes never starts a session. The first client of a device starts the server
// (zorvsession, found in the build's bin folder or at $ZORV_SESSION_SERVER) under a lock in
// DEVICE/.state/, so two starters cannot both win. A process registers itself with its pid
// and image (the device executable it was started as, $ZORV_IMAGE, or its own name).
#pragma once

#include "win_types.h"
#include "../session/protocol.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

// The exit code of a device process that ends because its session ended (the server died):
// it writes one line on stderr and leaves, as a program loses its machine on a power cut.
constexpr int kExitSessionEnded = 69;

// Tools (zorvctl) are clients but not processes of the device; call before the first request.
void UseSessionAsTool();

// Why the last request that failed could not be made, for a tool to tell its user: no server
// program to start, a server that could not be started (or would not answer), a session with
// no free connection for this process, or a session that went away during the request.
// `detail` says what happened, with the system's error text.
enum class SessionFailure { None, NoServerProgram, NotStarted, Full, Lost };
struct SessionProblem {
    SessionFailure failure = SessionFailure::None;
    std::string detail;
};
SessionProblem LastSessionProblem();

// Sends a request and waits for its reply; false (last error ERROR_NOT_READY) when the session
// cannot be reached. passFd rides along with the request. A device process whose session
// ends does not return: it ends (kExitSessionEnded).
bool SessionRequest(zsession::Type type, const zsession::WireWriter& fields, std::string* reply,
                    int passFd = -1);
// A reply that does not decode: the request failed (ERROR_NOT_READY); always false.
bool MalformedReply();

// A request of the protocol and its reply (see session/protocol.h), as SessionRequest.
template <class R> bool Call(const R& request, typename R::Reply* reply = nullptr, int passFd = -1)
{
    std::string bytes;
    typename R::Reply ignored;
    if (!SessionRequest(R::kType, zsession::Encode(request), &bytes, passFd)) return false;
    return zsession::Decode(bytes, reply ? reply : &ignored) || MalformedReply();
}

// A message another process (or the session, for touches) posted to one of our windows.
struct PostedEvent {
    uint32_t window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};
// Takes the oldest event received; false when none is waiting (never blocks).
bool TakeSessionEvent(PostedEvent* event);
// Waits up to timeoutMs (-1: no limit) for events to arrive; false on time-out or a lost session.
bool WaitForSessionEvent(int timeoutMs);

// The device's processes in start order, and its top-level windows, topmost first.
using SessionProcess = zsession::ProcessInfo;
bool ListSessionProcesses(std::vector<SessionProcess>* processes);
bool ListSessionWindows(std::vector<zsession::WindowInfo>* windows);

// The screen of the session (connects), or of the device's configuration before that.
int SessionScreenWidth();
int SessionScreenHeight();
// The pid of the session server this process is connected to, 0 when not connected (a tool
// that ends the session watches it go).
uint32_t SessionServerPid();

// This process's image: the device path it was started as (empty when run directly) and
// the name Toolhelp shows.
const std::wstring& ImagePath();
std::wstring ImageName();

// The host folder with the device's programs: $ZORV_BIN_DIR; else this program's own folder in
// a build (every program, tool and test side by side), or an installation's lib/zorv-tools/
// beside the bin/ this tool runs from.
std::string HostBinFolder();

// Ends the connection (tests: the next request opens a new one, for another device).
void CloseSession();

} // namespace zhost
