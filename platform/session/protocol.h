// The device session's protocol: every request a client can make, each with its reply, and
// the events the server pushes. One header, so the whole interface reads in one place.
//
// Transport: a Unix stream socket, DEVICE/.state/session.sock, owner-only; the server takes a
// client's pid and uid from the socket (SO_PEERCRED) and refuses other users. A frame is a
// 12-byte header (payload length, type, sequence number; little-endian) and a payload of fields
// written with WireWriter: 32/64-bit integers and strings (UTF-8, length first). The server
// decodes a request whole (DecodeRequest) before it acts: every field present and in range,
// nothing after the last; a malformed frame ends the connection and changes nothing. A reply
// carries the type and sequence number of its request; events carry sequence 0. A window
// surface travels as a file descriptor (SCM_RIGHTS) beside its CreateWindow request, in a
// sending call that begins with that request's frame: a memfd sealed against shrinking, or the
// server refuses it. A descriptor beside any other request ends the connection before the
// request is carried out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zsession {

constexpr uint32_t kMaxFrame = 64u * 1024 * 1024; // a reply: a screenshot of the largest screen fits
constexpr uint32_t kMaxRequest = 1024u * 1024;    // a request: a program start with all its arguments
constexpr uint32_t kMaxString = 4096;
constexpr uint32_t kMaxArguments = 64;
constexpr uint32_t kMaxSurfaceSide = 4096;
constexpr uint32_t kFirstWindowId = 0x10010;
constexpr uint32_t kBroadcast = 0xFFFF;
constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;
static_assert(2ull * kMaxSurfaceSide * kMaxSurfaceSide + 64 <= kMaxFrame, "a screenshot fits in a frame");

enum class Type : uint32_t {
    // Client -> server, each answered by a reply of the same type.

    // role (Role), image path (device path or empty), image name
    // -> screen width, screen height
    Hello = 1,
    // parent id (0 = top-level), style, extended style, x, y, width, height, title, surface
    // width, surface height; a top-level window's surface (a memfd of RGB 565 pixels) rides
    // along -> window id
    CreateWindow,
    // window id -> (nothing)
    DestroyWindow,
    // window id, WindowChange mask, title, style, extended style, x, y, width, height,
    // visible, z-order (ZOrder) -> 1 when the window exists
    ChangeWindow,
    // title -> window id of the topmost top-level window with that title (any case), or 0
    FindWindow,
    // -> count, {WindowInfo}... top-level windows, topmost first
    ListWindows,
    // window id or kBroadcast, message, wParam, lParam -> error (0 = posted)
    Post,
    // name -> identifier (0xC000..0xFFFF), 0 when the table is full or the name empty
    RegisterMessage,
    // identifier -> name, empty when not registered
    MessageName,
    // host program, device image path, image name, argument count, {argument}...
    // -> error (0 = started), pid
    StartProcess,
    // -> count, {pid, image name, image path}... in start order
    ListProcesses,
    // pid, exit code -> error (0 = terminated)
    TerminateProcess,
    // pid, timeout in ms (0xFFFFFFFF = none) -> WaitResult, exit code (answered when it ends
    // or the time is up; a process that ended recently answers at once with its code)
    WaitProcess,
    // title, 1 = wait until gone, timeout in ms -> 1 when the condition holds (window id)
    WaitWindow,
    // TouchKind, screen x, screen y -> window id that got it, 0 when none is under the point
    Touch,
    // -> width, height, pixels (RGB 565, rows top to bottom) as a string of bytes
    Screenshot,
    // width, height -> (nothing); new surfaces get this size
    SetScreen,
    // window id -> (nothing): a drawing operation on the window's surface is complete, and the
    // screen shows the surface as it is now
    SurfaceDrawn,
    // name -> identifier when a device process has registered the name, 0 otherwise (registers
    // nothing: a tool asks before it posts a name that may be mistyped)
    FindMessage,

    // Server -> client events.

    // window id, message, wParam, lParam: a message posted to a window of this process
    Posted = 100,
    // reason: no place for this connection (too many of its process, or of all); the server
    // closes it after this
    Refused,
};

enum class Role : uint32_t { Process = 1, Tool = 2 };
enum class WaitResult : uint32_t { Running = 0, Ended = 1, Unknown = 2 };

enum WindowChange : uint32_t {
    kChangeTitle = 1,
    kChangeStyle = 2,
    kChangeExStyle = 4,
    kChangePosition = 8,
    kChangeVisible = 16,
    kChangeZOrder = 32,
};

enum class ZOrder : uint32_t { Keep = 0, Top, Bottom, Topmost, NoTopmost };
enum class TouchKind : uint32_t { Down = 1, Up, Move };

struct WindowInfo {
    uint32_t id = 0;
    uint32_t pid = 0;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t visible = 0;
};

// The requests as the server decodes them.
struct HelloRequest {
    Role role;
    std::string imagePath, imageName;
};
struct CreateWindowRequest {
    uint32_t parent, style, exStyle;
    int32_t x, y, width, height;
    std::string title;
    uint32_t surfaceWidth, surfaceHeight;
};
struct WindowRequest { // DestroyWindow, SurfaceDrawn
    uint32_t id;
};
struct ChangeWindowRequest {
    uint32_t id, mask;
    std::string title;
    uint32_t style, exStyle;
    int32_t x, y, width, height;
    uint32_t visible;
    ZOrder order;
};
struct NameRequest { // FindWindow, RegisterMessage, FindMessage
    std::string name;
};
struct EmptyRequest { // ListWindows, ListProcesses, Screenshot
};
struct PostRequest {
    uint32_t window, message;
    uint64_t wParam, lParam;
};
struct MessageNameRequest {
    uint32_t id;
};
struct StartProcessRequest {
    std::string program, imagePath, imageName;
    std::vector<std::string> arguments;
};
struct TerminateRequest {
    uint32_t pid, exitCode;
};
struct WaitProcessRequest {
    uint32_t pid, timeoutMs;
};
struct WaitWindowRequest {
    std::string title;
    bool gone;
    uint32_t timeoutMs;
};
struct TouchRequest {
    TouchKind kind;
    int32_t x, y;
};
struct SetScreenRequest {
    int32_t width, height;
};
using Request =
    std::variant<HelloRequest, CreateWindowRequest, WindowRequest, ChangeWindowRequest, NameRequest,
                 EmptyRequest, PostRequest, MessageNameRequest, StartProcessRequest, TerminateRequest,
                 WaitProcessRequest, WaitWindowRequest, TouchRequest, SetScreenRequest>;

// Decodes a request's payload for its type; false when the type is not a request or any
// field is missing, out of range or followed by more bytes.
bool DecodeRequest(uint32_t type, const char* payload, size_t length, Request* request);

struct FrameHeader {
    uint32_t length;
    uint32_t type;
    uint32_t sequence;
};
constexpr size_t kHeaderSize = 12;

class WireWriter {
  public:
    WireWriter& U32(uint32_t value);
    WireWriter& I32(int32_t value) { return U32(static_cast<uint32_t>(value)); }
    WireWriter& U64(uint64_t value);
    WireWriter& Str(const std::string& text);
    WireWriter& Info(const WindowInfo& info);
    // The whole frame: header and payload.
    std::string Frame(Type type, uint32_t sequence) const;

  private:
    std::string payload_;
};

// Reads fields in order; after a read past the end every read gives 0 or "" and ok() is false.
class WireReader {
  public:
    WireReader(const char* data, size_t size) : data_(data), size_(size) {}
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    std::string Str(uint32_t maxLength = kMaxFrame);
    WindowInfo Info();
    bool ok() const { return ok_; }
    // Every byte read and nothing read past the end.
    bool Done() const { return ok_ && offset_ == size_; }

  private:
    const char* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// Parses a header out of the first kHeaderSize bytes; false when the length is above `maxLength`.
bool ParseHeader(const char* bytes, FrameHeader* header, uint32_t maxLength = kMaxFrame);

// Where a device's session lives.
std::string SocketPath(const std::string& deviceRoot);
std::string LockPath(const std::string& deviceRoot);
std::string LogPath(const std::string& deviceRoot);
// Connects a Unix socket to `path` (long paths through the folder's descriptor); -1 on failure.
int ConnectUnix(const std::string& path);
// Sends all bytes, with optional descriptor; false on any failure.
bool SendAll(int fd, const std::string& bytes, int passFd = -1);

// Case-insensitive key for names (ASCII letters fold; other characters compare as they are).
std::string FoldName(const std::string& utf8);

} // namespace zsession
