// The device session's protocol: every request a client can make, each with its reply, and
// the events the server pushes. One header, so the whole interface reads in one place.
//
// Transport: a Unix stream socket, DEVICE/.state/session.sock, owner-only; the server takes a
// client's pid and uid from the socket (SO_PEERCRED) and refuses other users. A frame is a
// 12-byte header (payload length, type, sequence number; little-endian) and a payload of fields
// listed once per message below. The server decodes a request whole (Decode) before it acts: every field
// present and in range, nothing after the last; a malformed frame ends the connection and changes nothing. A
// reply carries the type and sequence number of its request; events carry sequence 0. A window surface
// travels as a file descriptor (SCM_RIGHTS) beside its CreateWindow request, in a sending call that begins
// with that request's frame: a memfd sealed against shrinking, or the server refuses it. A descriptor beside
// any other request ends the connection before the request is carried out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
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
    Hello = 1,
    CreateWindow,
    DestroyWindow,
    ChangeWindow,
    FindWindow,
    ListWindows,
    Post,
    RegisterMessage,
    MessageName,
    StartProcess,
    ListProcesses,
    TerminateProcess,
    WaitProcess,
    WaitWindow,
    Touch,
    Screenshot,
    SetScreen,
    SurfaceDrawn,
    FindMessage,

    // Server -> client events.
    Posted = 100,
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

// Window places and sizes far beyond any screen, so that no sum of them overflows.
constexpr int32_t kMaxCoordinate = 1 << 20;

// What a text field may hold, beyond its length.
enum TextRule : uint32_t { kAnyText = 0, kNoNul = 1, kNotEmpty = 2 };

// Every message below lists its fields once, in wire order, in `Fields`: the same list writes it
// (WireWriter) and reads it (WireReader, which also checks each field's range). A field is a
// 32-bit integer (enums and bools too; a bool is 0 or 1), a 64-bit integer, a text (UTF-8,
// length first, at most its maximum) or a list (count first, at most its maximum; texts in a
// list are names without NUL, at most kMaxString).

struct WindowInfo {
    uint32_t id = 0;
    uint32_t pid = 0;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t visible = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.id), v.Field(s.pid), v.Text(s.title, kMaxString), v.Field(s.style), v.Field(s.exStyle);
        v.Field(s.x), v.Field(s.y), v.Field(s.width), v.Field(s.height), v.Field(s.visible);
    }
};

struct ProcessInfo {
    uint32_t pid = 0;
    std::string imageName; // as started
    std::string imagePath; // device path, empty for a program run directly
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.pid), v.Text(s.imageName, kMaxString), v.Text(s.imagePath, kMaxString);
    }
};

struct NoFields {
    template <class S, class V> static void Fields(S&, V&) {}
};

// Who connects: a device process registers with its image (device path or empty, and name).
struct HelloRequest {
    static constexpr Type kType = Type::Hello;
    Role role = Role::Tool;
    std::string imagePath, imageName;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.role, Role::Process, Role::Tool), v.Text(s.imagePath, kMaxString),
            v.Text(s.imageName, kMaxString);
    }
    struct Reply {
        uint32_t screenWidth = 0, screenHeight = 0;
        template <class S, class V> static void Fields(S& s, V& v)
        {
            v.Field(s.screenWidth), v.Field(s.screenHeight);
        }
    };
};

// A window (parent 0: top-level). A top-level window's surface, a memfd of RGB 565 pixels of
// the surface's size, rides along. Replies the window's id, 0 when refused.
struct CreateWindowRequest {
    static constexpr Type kType = Type::CreateWindow;
    uint32_t parent = 0, style = 0, exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::string title;
    uint32_t surfaceWidth = 0, surfaceHeight = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.parent), v.Field(s.style), v.Field(s.exStyle);
        v.Field(s.x, -kMaxCoordinate, kMaxCoordinate), v.Field(s.y, -kMaxCoordinate, kMaxCoordinate);
        v.Field(s.width, 0, kMaxCoordinate), v.Field(s.height, 0, kMaxCoordinate);
        v.Text(s.title, kMaxString);
        v.Field(s.surfaceWidth, 0u, kMaxSurfaceSide), v.Field(s.surfaceHeight, 0u, kMaxSurfaceSide);
    }
    struct Reply {
        uint32_t window = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.window); }
    };
};

// Which requests take a descriptor: only a top-level window's creation, its surface.
template <class R> bool TakesDescriptor(const R&)
{
    return false;
}
inline bool TakesDescriptor(const CreateWindowRequest& request)
{
    return request.parent == 0;
}

struct DestroyWindowRequest {
    static constexpr Type kType = Type::DestroyWindow;
    uint32_t window = 0;
    template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.window); }
    using Reply = NoFields;
};

// The fields of the mask (WindowChange) are set; the others are sent but not used. Replies 1
// when the window exists.
struct ChangeWindowRequest {
    static constexpr Type kType = Type::ChangeWindow;
    uint32_t window = 0, mask = 0;
    std::string title;
    uint32_t style = 0, exStyle = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t visible = 0;
    ZOrder order = ZOrder::Keep;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.window), v.Field(s.mask, 0u, 63u), v.Text(s.title, kMaxString), v.Field(s.style),
            v.Field(s.exStyle);
        v.Field(s.x, -kMaxCoordinate, kMaxCoordinate), v.Field(s.y, -kMaxCoordinate, kMaxCoordinate);
        v.Field(s.width, 0, kMaxCoordinate), v.Field(s.height, 0, kMaxCoordinate);
        v.Field(s.visible, 0u, 1u), v.Field(s.order, ZOrder::Keep, ZOrder::NoTopmost);
    }
    struct Reply {
        uint32_t exists = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.exists); }
    };
};

// The topmost top-level window with that title (any case), or 0.
struct FindWindowRequest {
    static constexpr Type kType = Type::FindWindow;
    std::string title;
    template <class S, class V> static void Fields(S& s, V& v) { v.Text(s.title, kMaxString); }
    struct Reply {
        uint32_t window = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.window); }
    };
};

// The top-level windows, topmost first.
struct ListWindowsRequest : NoFields {
    static constexpr Type kType = Type::ListWindows;
    struct Reply {
        std::vector<WindowInfo> windows;
        template <class S, class V> static void Fields(S& s, V& v) { v.List(s.windows, kMaxFrame); }
    };
};

// To a window, or to every top-level window (kBroadcast). Replies an error, 0 when posted.
struct PostRequest {
    static constexpr Type kType = Type::Post;
    uint32_t window = 0, message = 0;
    uint64_t wParam = 0, lParam = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.window), v.Field(s.message), v.Field(s.wParam), v.Field(s.lParam);
    }
    struct Reply {
        uint32_t error = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.error); }
    };
};

// Replies the name's identifier (kFirstRegisteredMessage..kLastRegisteredMessage), the same for
// every case of the name; 0 when the table is full or the name empty.
struct RegisterMessageRequest {
    static constexpr Type kType = Type::RegisterMessage;
    std::string name;
    template <class S, class V> static void Fields(S& s, V& v) { v.Text(s.name, kMaxString); }
    struct Reply {
        uint32_t message = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.message); }
    };
};

// Replies the registered name of an identifier, empty when not registered.
struct MessageNameRequest {
    static constexpr Type kType = Type::MessageName;
    uint32_t message = 0;
    template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.message); }
    struct Reply {
        std::string name;
        template <class S, class V> static void Fields(S& s, V& v) { v.Text(s.name, kMaxString); }
    };
};

// Starts a host program as a device process. Replies an error (0 = started) and its pid.
struct StartProcessRequest {
    static constexpr Type kType = Type::StartProcess;
    std::string program, imagePath, imageName;
    std::vector<std::string> arguments;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Text(s.program, kMaxString, kNotEmpty | kNoNul), v.Text(s.imagePath, kMaxString),
            v.Text(s.imageName, kMaxString), v.List(s.arguments, kMaxArguments);
    }
    struct Reply {
        uint32_t error = 0, pid = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.error), v.Field(s.pid); }
    };
};

// The device's processes, in start order.
struct ListProcessesRequest : NoFields {
    static constexpr Type kType = Type::ListProcesses;
    struct Reply {
        std::vector<ProcessInfo> processes;
        template <class S, class V> static void Fields(S& s, V& v) { v.List(s.processes, kMaxFrame); }
    };
};

// Replies an error, 0 when the process was ended.
struct TerminateProcessRequest {
    static constexpr Type kType = Type::TerminateProcess;
    uint32_t pid = 0, exitCode = 0;
    template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.pid), v.Field(s.exitCode); }
    struct Reply {
        uint32_t error = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.error); }
    };
};

// Answered when the process ends or the time is up (timeout 0xFFFFFFFF: none); a process that
// ended recently answers at once with its code.
struct WaitProcessRequest {
    static constexpr Type kType = Type::WaitProcess;
    uint32_t pid = 0, timeoutMs = 0;
    template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.pid), v.Field(s.timeoutMs); }
    struct Reply {
        WaitResult result = WaitResult::Unknown;
        uint32_t exitCode = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.result), v.Field(s.exitCode); }
    };
};

// Answered when a top-level window of that title is there (or gone), or the time is up;
// replies 1 when the condition holds, and the window's id.
struct WaitWindowRequest {
    static constexpr Type kType = Type::WaitWindow;
    std::string title;
    bool gone = false;
    uint32_t timeoutMs = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Text(s.title, kMaxString), v.Field(s.gone), v.Field(s.timeoutMs);
    }
    struct Reply {
        uint32_t holds = 0, window = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.holds), v.Field(s.window); }
    };
};

// A finger at a screen point. Replies the window that got it, 0 when none is under the point.
struct TouchRequest {
    static constexpr Type kType = Type::Touch;
    TouchKind kind = TouchKind::Down;
    int32_t x = 0, y = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.kind, TouchKind::Down, TouchKind::Move);
        v.Field(s.x, -kMaxCoordinate, kMaxCoordinate), v.Field(s.y, -kMaxCoordinate, kMaxCoordinate);
    }
    struct Reply {
        uint32_t window = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.window); }
    };
};

// The composed screen: RGB 565 pixels, rows top to bottom.
struct ScreenshotRequest : NoFields {
    static constexpr Type kType = Type::Screenshot;
    struct Reply {
        uint32_t width = 0, height = 0;
        std::string pixels;
        template <class S, class V> static void Fields(S& s, V& v)
        {
            v.Field(s.width), v.Field(s.height), v.Text(s.pixels, kMaxFrame);
        }
    };
};

// New surfaces get this size.
struct SetScreenRequest {
    static constexpr Type kType = Type::SetScreen;
    int32_t width = 0, height = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.width, 1, int32_t{kMaxSurfaceSide}), v.Field(s.height, 1, int32_t{kMaxSurfaceSide});
    }
    using Reply = NoFields;
};

// A drawing operation on the window's surface is complete: the screen shows the surface as it
// is now.
struct SurfaceDrawnRequest {
    static constexpr Type kType = Type::SurfaceDrawn;
    uint32_t window = 0;
    template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.window); }
    using Reply = NoFields;
};

// Replies the identifier when a device process has registered the name, 0 otherwise; registers
// nothing (a tool asks before it posts a name that may be mistyped).
struct FindMessageRequest {
    static constexpr Type kType = Type::FindMessage;
    std::string name;
    template <class S, class V> static void Fields(S& s, V& v) { v.Text(s.name, kMaxString); }
    struct Reply {
        uint32_t message = 0;
        template <class S, class V> static void Fields(S& s, V& v) { v.Field(s.message); }
    };
};

// Event: a message posted to a window of this process.
struct PostedEvent {
    static constexpr Type kType = Type::Posted;
    uint32_t window = 0, message = 0;
    uint64_t wParam = 0, lParam = 0;
    template <class S, class V> static void Fields(S& s, V& v)
    {
        v.Field(s.window), v.Field(s.message), v.Field(s.wParam), v.Field(s.lParam);
    }
};

// Event: no place for this connection (too many of its process, or of all), and why; the
// server closes the connection after it.
struct RefusedEvent {
    static constexpr Type kType = Type::Refused;
    std::string reason;
    template <class S, class V> static void Fields(S& s, V& v) { v.Text(s.reason, kMaxString); }
};

using Request = std::variant<HelloRequest, CreateWindowRequest, DestroyWindowRequest, ChangeWindowRequest,
                             FindWindowRequest, ListWindowsRequest, PostRequest, RegisterMessageRequest,
                             MessageNameRequest, StartProcessRequest, ListProcessesRequest,
                             TerminateProcessRequest, WaitProcessRequest, WaitWindowRequest, TouchRequest,
                             ScreenshotRequest, SetScreenRequest, SurfaceDrawnRequest, FindMessageRequest>;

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
    // The whole frame: header and payload.
    std::string Frame(Type type, uint32_t sequence) const;

    // A message's fields (see Fields above); ranges are for the reader.
    void Field(uint32_t value) { U32(value); }
    void Field(int32_t value) { I32(value); }
    void Field(uint64_t value) { U64(value); }
    void Field(bool value) { U32(value ? 1 : 0); }
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>> void Field(E value)
    {
        U32(static_cast<uint32_t>(value));
    }
    template <class T> void Field(T value, T, T) { Field(value); }
    void Text(const std::string& text, uint32_t, uint32_t = kAnyText) { Str(text); }
    void List(const std::vector<std::string>& items, uint32_t)
    {
        U32(static_cast<uint32_t>(items.size()));
        for (const std::string& item : items)
            Str(item);
    }
    template <class T> void List(const std::vector<T>& items, uint32_t)
    {
        U32(static_cast<uint32_t>(items.size()));
        for (const T& item : items)
            T::Fields(item, *this);
    }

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
    bool ok() const { return ok_; }

    // A message's fields (see Fields above), each checked against its range.
    void Field(uint32_t& value) { value = U32(); }
    void Field(int32_t& value) { value = I32(); }
    void Field(uint64_t& value) { value = U64(); }
    void Field(bool& value)
    {
        uint32_t read = U32();
        ok_ = ok_ && read <= 1;
        value = read != 0;
    }
    template <class E, class = std::enable_if_t<std::is_enum<E>::value>> void Field(E& value)
    {
        value = static_cast<E>(U32());
    }
    template <class T> void Field(T& value, T low, T high)
    {
        Field(value);
        ok_ = ok_ && !(value < low) && !(high < value);
    }
    void Text(std::string& text, uint32_t maxLength, uint32_t rule = kAnyText)
    {
        text = Str(maxLength);
        if ((rule & kNoNul) && text.find('\0') != std::string::npos) ok_ = false;
        if ((rule & kNotEmpty) && text.empty()) ok_ = false;
    }
    template <class T> void List(std::vector<T>& items, uint32_t maxCount)
    {
        uint32_t count = U32();
        ok_ = ok_ && count <= maxCount;
        items.clear();
        for (uint32_t i = 0; i < count && ok_; ++i) {
            items.emplace_back();
            Item(items.back());
        }
    }
    // Every byte read and nothing read past the end.
    bool Done() const { return ok_ && offset_ == size_; }

  private:
    void Item(std::string& text) { Text(text, kMaxString, kNoNul); }
    template <class T> void Item(T& item) { T::Fields(item, *this); }

    const char* data_;
    size_t size_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// A message's payload, and a payload read whole into a message: false when a field is missing,
// out of range or followed by more bytes.
template <class M> WireWriter Encode(const M& message)
{
    WireWriter out;
    M::Fields(message, out);
    return out;
}
template <class M> bool Decode(const char* payload, size_t length, M* message)
{
    WireReader in(payload, length);
    M::Fields(*message, in);
    return in.Done();
}
template <class M> bool Decode(const std::string& payload, M* message)
{
    return Decode(payload.data(), payload.size(), message);
}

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
