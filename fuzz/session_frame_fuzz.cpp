// libFuzzer target for the device session server's frame decoding: any bytes, as a hostile
// client could send them on the session socket.
//
// The bytes are cut into frames as the server cuts its input (header, length bounded by the
// largest request); each frame's payload is decoded for its type. A decoded request must
// also be the only reading of its bytes: the same payload one byte shorter or one byte longer
// never decodes, so no frame cut short or padded is ever acted on.
#include "session/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

[[noreturn]] void Broken(const char* what, uint32_t type, size_t length)
{
    std::fprintf(stderr, "invariant broken: %s (type %u, %zu bytes)\n", what, type, length);
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t offset = 0;
    while (bytes.size() - offset >= zsession::kHeaderSize) {
        zsession::FrameHeader header;
        if (!zsession::ParseHeader(bytes.data() + offset, &header, zsession::kMaxRequest)) break;
        size_t available = bytes.size() - offset - zsession::kHeaderSize;
        if (header.length > available) break;
        const char* payload = bytes.data() + offset + zsession::kHeaderSize;
        zsession::Request request;
        if (zsession::DecodeRequest(header.type, payload, header.length, &request)) {
            zsession::Request other;
            if (header.length > 0 && zsession::DecodeRequest(header.type, payload, header.length - 1, &other))
                Broken("a request cut short decodes", header.type, header.length);
            std::string longer(payload, header.length);
            longer.push_back('\0');
            if (zsession::DecodeRequest(header.type, longer.data(), longer.size(), &other))
                Broken("a request with a byte more decodes", header.type, header.length);
        }
        offset += zsession::kHeaderSize + header.length;
    }
    return 0;
}
