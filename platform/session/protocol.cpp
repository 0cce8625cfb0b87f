// Encoding of the session protocol's frames and the socket helpers both sides use.
#include "protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zsession {
namespace {

void PutU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const char* bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

std::string StatePath(const std::string& deviceRoot, const char* name)
{
    return deviceRoot + "/.state/" + name;
}

} // namespace

WireWriter& WireWriter::U32(uint32_t value)
{
    PutU32(payload_, value);
    return *this;
}

WireWriter& WireWriter::U64(uint64_t value)
{
    PutU32(payload_, static_cast<uint32_t>(value));
    PutU32(payload_, static_cast<uint32_t>(value >> 32));
    return *this;
}

WireWriter& WireWriter::Str(const std::string& text)
{
    PutU32(payload_, static_cast<uint32_t>(text.size()));
    payload_ += text;
    return *this;
}

WireWriter& WireWriter::Info(const WindowInfo& info)
{
    U32(info.id).U32(info.pid).Str(info.title).U32(info.style).U32(info.exStyle);
    I32(info.x).I32(info.y).I32(info.width).I32(info.height).U32(info.visible);
    return *this;
}

std::string WireWriter::Frame(Type type, uint32_t sequence) const
{
    std::string frame;
    frame.reserve(kHeaderSize + payload_.size());
    PutU32(frame, static_cast<uint32_t>(payload_.size()));
    PutU32(frame, static_cast<uint32_t>(type));
    PutU32(frame, sequence);
    frame += payload_;
    return frame;
}

uint32_t WireReader::U32()
{
    if (!ok_ || size_ - offset_ < 4) {
        ok_ = false;
        return 0;
    }
    uint32_t value = GetU32(data_ + offset_);
    offset_ += 4;
    return value;
}

uint64_t WireReader::U64()
{
    uint64_t low = U32();
    uint64_t high = U32();
    return low | (high << 32);
}

std::string WireReader::Str(uint32_t maxLength)
{
    uint32_t length = U32();
    // Strings are short names and titles; only a screenshot's pixels travel as a long one.
    if (!ok_ || length > maxLength || length > size_ - offset_) {
        ok_ = false;
        return std::string();
    }
    std::string text(data_ + offset_, length);
    offset_ += length;
    return text;
}

WindowInfo WireReader::Info()
{
    WindowInfo info;
    info.id = U32();
    info.pid = U32();
    info.title = Str();
    info.style = U32();
    info.exStyle = U32();
    info.x = I32();
    info.y = I32();
    info.width = I32();
    info.height = I32();
    info.visible = U32();
    return info;
}

bool ParseHeader(const char* bytes, FrameHeader* header, uint32_t maxLength)
{
    header->length = GetU32(bytes);
    header->type = GetU32(bytes + 4);
    header->sequence = GetU32(bytes + 8);
    return header->length <= maxLength;
}

namespace {

bool InRange(uint32_t value, uint32_t low, uint32_t high)
{
    return value >= low && value <= high;
}

// Window places and sizes far beyond any screen, so that no sum of them overflows.
constexpr int32_t kMaxCoordinate = 1 << 20;

bool Place(int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto within = [](int32_t v, int32_t low) { return v >= low && v <= kMaxCoordinate; };
    return within(x, -kMaxCoordinate) && within(y, -kMaxCoordinate) && within(width, 0) && within(height, 0);
}

// Each request's fields, in the order the header above lists them; false on a value out of range.
bool Decode(Type type, WireReader& in, Request* request)
{
    switch (type) {
    case Type::Hello: {
        uint32_t role = in.U32();
        HelloRequest r{static_cast<Role>(role), in.Str(kMaxString), in.Str(kMaxString)};
        *request = r;
        return InRange(role, 1, 2);
    }
    case Type::CreateWindow: {
        CreateWindowRequest r{};
        r.parent = in.U32();
        r.style = in.U32();
        r.exStyle = in.U32();
        r.x = in.I32();
        r.y = in.I32();
        r.width = in.I32();
        r.height = in.I32();
        r.title = in.Str(kMaxString);
        r.surfaceWidth = in.U32();
        r.surfaceHeight = in.U32();
        *request = r;
        return Place(r.x, r.y, r.width, r.height) && r.surfaceWidth <= kMaxSurfaceSide &&
               r.surfaceHeight <= kMaxSurfaceSide;
    }
    case Type::DestroyWindow:
    case Type::SurfaceDrawn:
        *request = WindowRequest{in.U32()};
        return true;
    case Type::ChangeWindow: {
        ChangeWindowRequest r{};
        r.id = in.U32();
        r.mask = in.U32();
        r.title = in.Str(kMaxString);
        r.style = in.U32();
        r.exStyle = in.U32();
        r.x = in.I32();
        r.y = in.I32();
        r.width = in.I32();
        r.height = in.I32();
        r.visible = in.U32();
        uint32_t order = in.U32();
        r.order = static_cast<ZOrder>(order);
        *request = r;
        return r.mask < 64 && Place(r.x, r.y, r.width, r.height) && r.visible <= 1 &&
               order <= static_cast<uint32_t>(ZOrder::NoTopmost);
    }
    case Type::FindWindow:
    case Type::RegisterMessage:
    case Type::FindMessage:
        *request = NameRequest{in.Str(kMaxString)};
        return true;
    case Type::ListWindows:
    case Type::ListProcesses:
    case Type::Screenshot:
        *request = EmptyRequest{};
        return true;
    case Type::Post: {
        PostRequest r{};
        r.window = in.U32();
        r.message = in.U32();
        r.wParam = in.U64();
        r.lParam = in.U64();
        *request = r;
        return true;
    }
    case Type::MessageName:
        *request = MessageNameRequest{in.U32()};
        return true;
    case Type::StartProcess: {
        StartProcessRequest r;
        r.program = in.Str(kMaxString);
        r.imagePath = in.Str(kMaxString);
        r.imageName = in.Str(kMaxString);
        uint32_t count = in.U32();
        if (count > kMaxArguments) return false;
        for (uint32_t i = 0; i < count && in.ok(); ++i)
            r.arguments.push_back(in.Str(kMaxString));
        bool usable = !r.program.empty() && r.program.find('\0') == std::string::npos;
        for (const std::string& argument : r.arguments)
            usable = usable && argument.find('\0') == std::string::npos;
        *request = std::move(r);
        return usable;
    }
    case Type::TerminateProcess: {
        TerminateRequest r{};
        r.pid = in.U32();
        r.exitCode = in.U32();
        *request = r;
        return true;
    }
    case Type::WaitProcess: {
        WaitProcessRequest r{};
        r.pid = in.U32();
        r.timeoutMs = in.U32();
        *request = r;
        return true;
    }
    case Type::WaitWindow: {
        WaitWindowRequest r{};
        r.title = in.Str(kMaxString);
        uint32_t gone = in.U32();
        r.gone = gone != 0;
        r.timeoutMs = in.U32();
        *request = r;
        return gone <= 1;
    }
    case Type::Touch: {
        uint32_t kind = in.U32();
        TouchRequest r{static_cast<TouchKind>(kind), in.I32(), in.I32()};
        *request = r;
        return InRange(kind, 1, 3) && Place(r.x, r.y, 0, 0);
    }
    case Type::SetScreen: {
        SetScreenRequest r{in.I32(), in.I32()};
        *request = r;
        return InRange(static_cast<uint32_t>(r.width), 1, kMaxSurfaceSide) &&
               InRange(static_cast<uint32_t>(r.height), 1, kMaxSurfaceSide);
    }
    case Type::Posted:
    case Type::Refused:
        break;
    }
    return false;
}

} // namespace

bool DecodeRequest(uint32_t type, const char* payload, size_t length, Request* request)
{
    WireReader in(payload, length);
    return Decode(static_cast<Type>(type), in, request) && in.Done();
}

std::string SocketPath(const std::string& deviceRoot)
{
    return StatePath(deviceRoot, "session.sock");
}

std::string LockPath(const std::string& deviceRoot)
{
    return StatePath(deviceRoot, "session.lock");
}

std::string LogPath(const std::string& deviceRoot)
{
    return StatePath(deviceRoot, "session.log");
}

int ConnectUnix(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string target = path;
    int folder = -1;
    if (target.size() >= sizeof(address.sun_path)) {
        // A deep device folder: reach the socket through a descriptor of its folder.
        size_t slash = path.rfind('/');
        folder = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            close(fd);
            return -1;
        }
        target = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
    }
    std::memcpy(address.sun_path, target.c_str(), target.size() + 1);
    int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (folder >= 0) close(folder);
    if (result != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes, int passFd)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        msghdr message{};
        iovec part{const_cast<char*>(bytes.data() + sent), bytes.size() - sent};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        if (passFd >= 0 && sent == 0) {
            std::memset(control, 0, sizeof(control));
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
        }
        ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string FoldName(const std::string& utf8)
{
    std::string folded = utf8;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace zsession
