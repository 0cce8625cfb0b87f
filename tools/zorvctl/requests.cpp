// The requests zorvctl makes of the device session beyond what the platform API offers: the
// finger, the composed screen, and waits the session answers when they are met.
#include "zorvctl.h"

#include <cstring>

namespace zorvctl {

using namespace zsession;

bool Touch(TouchKind kind, int32_t x, int32_t y, uint32_t* window)
{
    TouchRequest::Reply reply;
    if (!zhost::Call(TouchRequest{kind, x, y}, &reply)) return false;
    *window = reply.window;
    return true;
}

bool TakeScreenshot(int* width, int* height, std::vector<uint16_t>* pixels)
{
    ScreenshotRequest::Reply reply;
    if (!zhost::Call(ScreenshotRequest(), &reply)) return false;
    *width = static_cast<int>(reply.width);
    *height = static_cast<int>(reply.height);
    size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    if (*width <= 0 || *height <= 0 || reply.pixels.size() != count * 2) return false;
    pixels->resize(count);
    std::memcpy(pixels->data(), reply.pixels.data(), reply.pixels.size());
    return true;
}

bool WaitForProcess(uint32_t pid, uint32_t timeoutMs, WaitResult* result, uint32_t* code)
{
    WaitProcessRequest::Reply reply;
    if (!zhost::Call(WaitProcessRequest{pid, timeoutMs}, &reply)) return false;
    *result = reply.result;
    *code = reply.exitCode;
    return true;
}

bool WaitForWindow(const std::string& title, bool gone, uint32_t timeoutMs, bool* met)
{
    WaitWindowRequest::Reply reply;
    if (!zhost::Call(WaitWindowRequest{title, gone, timeoutMs}, &reply)) return false;
    *met = reply.holds != 0;
    return true;
}

bool FindRegisteredMessage(const std::string& name, uint32_t* message)
{
    FindMessageRequest::Reply reply;
    if (!zhost::Call(FindMessageRequest{name}, &reply)) return false;
    *message = reply.message;
    return true;
}

bool EndProcess(uint32_t pid, uint32_t exitCode)
{
    return zhost::Call(TerminateProcessRequest{pid, exitCode});
}

} // namespace zorvctl
