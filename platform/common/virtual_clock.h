// The virtual clock of the unit tests, the same on both builds: while it is on, Sleep returns at
// once and adds up what was asked, and GetTickCount moves on by what was slept. The programs'
// fixed waits then cost a test nothing and can be checked to the millisecond. Off by default:
// programs, and tests that wait for other processes, sleep in real time.
#pragma once

#include <cstdint>

namespace zclock {

// On or off; either way the total of virtual milliseconds starts again at 0.
void UseVirtualClock(bool enabled);
// Milliseconds slept on the virtual clock since it was last switched.
uint64_t VirtualMillisecondsSlept();

} // namespace zclock
