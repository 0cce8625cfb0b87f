// Windows build: Sleep and GetTickCount with the unit tests' virtual clock, as on the host build.
#include "zplatform.h"

#include "common/virtual_clock.h"

#include <atomic>

#undef Sleep
#undef GetTickCount

namespace {
std::atomic<bool> g_virtualClock{false};
std::atomic<uint64_t> g_virtualMilliseconds{0}; // since the clock was last switched
std::atomic<uint64_t> g_virtualTotal{0};        // never reset, so the tick count never goes back
} // namespace

namespace zclock {

void UseVirtualClock(bool enabled)
{
    g_virtualClock = enabled;
    g_virtualMilliseconds = 0;
}

uint64_t VirtualMillisecondsSlept()
{
    return g_virtualMilliseconds;
}

} // namespace zclock

void CeSleep(DWORD milliseconds)
{
    if (g_virtualClock) {
        g_virtualMilliseconds += milliseconds;
        g_virtualTotal += milliseconds;
        return;
    }
    ::Sleep(milliseconds);
}

DWORD CeGetTickCount()
{
    return static_cast<DWORD>(::GetTickCount() + g_virtualTotal);
}
