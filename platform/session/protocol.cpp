// Encoding of the session protocol's frames and the socket helpers both sides use.
#include "protocol.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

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

bool ParseHeader(const char* bytes, FrameHeader* header, uint32_t maxLength)
{
    header->length = GetU32(bytes);
    header->type = GetU32(bytes + 4);
    header->sequence = GetU32(bytes + 8);
    return header->length <= maxLength;
}

namespace {

// The request of that type, decoded into its alternative of the variant.
template <size_t... I>
bool DecodeAlternative(uint32_t type, const char* payload, size_t length, Request* request,
                       std::index_sequence<I...>)
{
    bool decoded = false;
    auto one = [&](auto alternative) {
        using R = decltype(alternative);
        if (type != static_cast<uint32_t>(R::kType)) return;
        R message;
        decoded = Decode(payload, length, &message);
        *request = std::move(message);
    };
    (one(std::variant_alternative_t<I, Request>()), ...);
    return decoded;
}

} // namespace

bool DecodeRequest(uint32_t type, const char* payload, size_t length, Request* request)
{
    return DecodeAlternative(type, payload, length, request,
                             std::make_index_sequence<std::variant_size_v<Request>>());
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
