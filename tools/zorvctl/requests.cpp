// The requests zorvctl makes of the device session beyond what the platform API offers: the
// finger, the composed screen, and waits the session answers when they are met.
#include "zorvctl.h"

#include <cstring>

namespace zorvctl {

using namespace zsession;

bool Touch(TouchKind kind, int32_t x, int32_t y, uint32_t* window)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::Touch, WireWriter().U32(static_cast<uint32_t>(kind)).I32(x).I32(y),
                               &reply))
        return false;
    WireReader reader(reply.data(), reply.size());
    *window = reader.U32();
    return true;
}

bool TakeScreenshot(int* width, int* height, std::vector<uint16_t>* pixels)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::Screenshot, WireWriter(), &reply)) return false;
    WireReader reader(reply.data(), reply.size());
    *width = static_cast<int>(reader.U32());
    *height = static_cast<int>(reader.U32());
    std::string bytes = reader.Str();
    size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    if (!reader.ok() || *width <= 0 || *height <= 0 || bytes.size() != count * 2) return false;
    pixels->resize(count);
    std::memcpy(pixels->data(), bytes.data(), bytes.size());
    return true;
}

bool WaitForProcess(uint32_t pid, uint32_t timeoutMs, WaitResult* result, uint32_t* code)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::WaitProcess, WireWriter().U32(pid).U32(timeoutMs), &reply)) return false;
    WireReader reader(reply.data(), reply.size());
    *result = static_cast<WaitResult>(reader.U32());
    *code = reader.U32();
    return reader.ok();
}

bool WaitForWindow(const std::string& title, bool gone, uint32_t timeoutMs, bool* met)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::WaitWindow, WireWriter().Str(title).U32(gone ? 1 : 0).U32(timeoutMs),
                               &reply))
        return false;
    WireReader reader(reply.data(), reply.size());
    *met = reader.U32() != 0 && reader.ok();
    return true;
}

bool FindRegisteredMessage(const std::string& name, uint32_t* message)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::FindMessage, WireWriter().Str(name), &reply)) return false;
    WireReader reader(reply.data(), reply.size());
    *message = reader.U32();
    if (!reader.ok()) *message = 0;
    return true;
}

bool EndProcess(uint32_t pid, uint32_t exitCode)
{
    return zhost::SessionRequest(Type::TerminateProcess, WireWriter().U32(pid).U32(exitCode), nullptr);
}

} // namespace zorvctl
