// Host build: the device folder in use, the virtual clock and fault injection.
#include "host_device.h"

#include "host_api.h"
#include "host_errors.h"
#include "host_paths.h"
#include "host_session.h"

#include "common/device_config.h"
#include "common/device_options.h"
#include "common/virtual_clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Keeps one process-wide record of the selected device and of the test controls, which the setters
// change and the other calls consult. Start-up runs in a fixed order: the options are taken from
// the arguments, the device is opened, the screen size is stored and the presenter is started,
// since the later steps build their paths from the root that opening sets. Faults, the planned
// power cut and the free-space limits stay in the record until used up or cleared. Sleeping either
// really waits or only advances the counters that the tick count adds to real time.
extern char** environ;

namespace fs = std::filesystem;

namespace zhost {
namespace {

constexpr DWORD kErrorNotReady = 21; // ERROR_NOT_READY: the device is gone

// Entries are tried in the order they were injected and the first match wins; an empty path
// matches every path.
struct Fault {
    FaultCall call;
    std::wstring path;
    DWORD error;
    int remaining; // 0 = until cleared
};

struct DeviceState {
    std::string root;
    std::vector<DeviceMount> mounts;
    bool virtualClock = false;
    uint64_t virtualMilliseconds = 0; // since the clock was last switched on
    uint64_t virtualTotal = 0;        // never reset, so GetTickCount never goes back
    bool echoDebug = false;
    bool keepDebugLog = true;
    std::vector<Fault> faults;
    std::vector<std::pair<std::wstring, uint64_t>> freeSpaceLimits; // volume, bytes
    // With 2 here, two more calls pass and count it down to 0, and from then on each call fails
    // until the value is set again.
    int powerCountdown = -1; // calls left before the power goes; -1: no cut planned
    // The card's speed in bytes a second (0: unpaced), read from device.conf when first needed,
    // and when each direction is free again.
    bool cardRatesRead = false;
    uint64_t cardRates[2] = {0, 0};
    std::chrono::steady_clock::time_point cardFree[2];
};

// Built on first use, so it is ready even for a call made while other static objects are still
// being constructed.
DeviceState& State()
{
    static DeviceState state;
    return state;
}

// Starts the SDL presenter (zorvctl display) for the device, unless one already shows it. The
// presenter detaches once it holds DEVICE/.state/display.lock.
bool StartPresenter(std::string* error)
{
    // The lock is only a probe: failing to get it means a presenter holds it. If the lock file
    // cannot be opened, the start is tried anyway.
    int lock = open(StateFilePath("display.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
        close(lock);
        return true;
    }
    // Closing gives up the lock the probe just took; the new presenter could not take it
    // otherwise.
    if (lock >= 0) close(lock);
    std::string program = HostBinFolder() + "/zorvctl";
    // A local copy, because the argument array needs writable characters; it outlives the spawn
    // call that reads it.
    std::string root = DeviceRoot();
    char* argv[] = {const_cast<char*>("zorvctl"),
                    const_cast<char*>("display"),
                    const_cast<char*>("--detach"),
                    const_cast<char*>("--device"),
                    &root[0],
                    nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0) {
        // Waits for the started program itself, which returns early because of --detach. A signal
        // that interrupts the wait only repeats it.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    }
    if (error) *error = "--display sdl: cannot start the presenter " + program;
    return false;
}

} // namespace

// Everything is checked before the state is touched, so a refused mount leaves the previously
// selected device in place, though a missing root folder may already have been created.
bool OpenDevice(const std::string& root, const std::vector<DeviceMount>& mounts, std::string* error)
{
    std::error_code ec;
    fs::create_directories(root, ec);
    if (!fs::is_directory(root, ec)) {
        if (error) *error = "device folder \"" + root + "\" cannot be created or is not a folder";
        return false;
    }
    // Links are resolved here and for the mounts below, so the comparison with the state folder
    // works on real locations, not on spellings.
    std::string canonicalRoot = fs::canonical(root, ec).string();
    std::string stateFolder = (fs::path(canonicalRoot) / ".state").string();
    std::vector<DeviceMount> checked;
    for (const DeviceMount& mount : mounts) {
        if (!IsValidVolumeName(mount.volume)) {
            if (error) *error = "\"" + WideToUtf8(mount.volume) + "\" is not a volume name";
            return false;
        }
        for (const DeviceMount& other : checked) {
            if (SameName(other.volume, mount.volume)) {
                if (error) *error = "volume \"" + WideToUtf8(mount.volume) + "\" is mounted twice";
                return false;
            }
        }
        std::string folder = fs::canonical(mount.folder, ec).string();
        if (ec || !fs::is_directory(folder, ec)) {
            if (error) *error = "mount folder \"" + mount.folder + "\" is not a folder";
            return false;
        }
        // The device's state stays out of reach: no volume may hold it or lie inside it.
        if (IsInsideFolder(folder, stateFolder, true) || IsInsideFolder(stateFolder, folder, true)) {
            if (error)
                *error = "mount folder \"" + mount.folder + "\" would expose the device's .state folder";
            return false;
        }
        checked.push_back({mount.volume, folder});
    }
    DeviceState& state = State();
    state.root = canonicalRoot;
    state.mounts = checked;
    // The rates belong to the former root's device.conf, so the next paced transfer must read them
    // again.
    state.cardRatesRead = false;
    return true;
}

// Without an opened device the current folder is taken at the first call and kept, so a later
// change of the working folder does not move the device.
const std::string& DeviceRoot()
{
    DeviceState& state = State();
    if (state.root.empty()) state.root = fs::current_path().string();
    return state.root;
}

const std::vector<DeviceMount>& Mounts()
{
    return State().mounts;
}

// A failure to create the folder is not reported here; it shows when the caller opens the returned
// path.
std::string StateFilePath(const char* name)
{
    fs::path folder = fs::path(DeviceRoot()) / ".state";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return (folder / name).string();
}

namespace {

// The screen size of the device (DEVICE/.state/device.conf); false with a message when the
// text is not "WxH". A running session takes it for windows created afterwards.
bool SetDeviceScreen(const std::string& size, std::string* error)
{
    int width = 0, height = 0;
    if (!ParseScreenSize(size, &width, &height)) {
        if (error)
            *error = "--screen takes WIDTHxHEIGHT, each 1.." + std::to_string(kMaxScreenSide) +
                     " (a screenshot of the screen must fit in one reply), got \"" + size + "\"";
        return false;
    }
    // The file is written first, so the size is kept even when no session is there to be told.
    std::string config = StateFilePath("device.conf");
    if (!SetDeviceConfigValue(config, "screen", size)) {
        if (error) *error = "cannot write " + config;
        return false;
    }
    // A session already running hears of it now; none is started for it.
    int probe = zsession::ConnectUnix(zsession::SocketPath(DeviceRoot()));
    // The probe connection only shows that a session is listening and is closed unused; the
    // request goes through Call, whose outcome does not change the result here.
    if (probe >= 0) {
        close(probe);
        Call(zsession::SetScreenRequest{width, height});
    }
    return true;
}

} // namespace

bool OpenDeviceFromArguments(int& argc, char** argv, std::string* error, DeviceFolder folder)
{
    DeviceOptions options;
    if (!TakeDeviceOptions(argc, argv, &options, error)) return false;
    if (options.echoDebug) EchoDebugOutput(true);
    const std::string& root = options.root;
    const std::string& screen = options.screen;
    const std::string& display = options.display;
    std::error_code ec;
    // Must come before OpenDevice, which would create the missing folder.
    if (folder == DeviceFolder::MustExist && !fs::is_directory(root, ec)) {
        if (error) *error = root + ": no such device folder";
        return false;
    }
    if (!OpenDevice(root, options.mounts, error)) return false;
    if (!screen.empty() && !SetDeviceScreen(screen, error)) return false;
    // Comes last because the presenter is handed the opened root and its lock file lies in that
    // device's state folder.
    return display != "sdl" || StartPresenter(error);
}

const char* DeviceOptionsHelp()
{
    return "  --device DIR           the device folder (default: the current folder); each top-level\n"
           "                         folder is a volume: DIR/NAND is \"\\NAND\", DIR/Storage Card is\n"
           "                         \"\\Storage Card\"\n"
           "  --mount VOLUME=DIR     take a volume from another folder, e.g. --mount \"Storage "
           "Card=/media/sd\"\n"
           "  --screen WxH           the head unit's screen size (default 800x480), kept in\n"
           "                         DIR/.state/device.conf\n"
           "  --display sdl|headless show the screen in a window (zorvctl display; the mouse is the\n"
           "                         finger), or not (headless, the default)\n"
           "  --echo-debug           also print the debug output (DIR/.state/debug.log) on stderr\n";
}

void EchoDebugOutput(bool enabled)
{
    State().echoDebug = enabled;
}

void KeepDebugLog(bool enabled)
{
    State().keepDebugLog = enabled;
}

bool DebugLogKept()
{
    return State().keepDebugLog;
}

bool DebugEchoEnabled()
{
    return State().echoDebug;
}

// A count of 0 or below never runs out; only ClearFaults removes such an entry.
void InjectFault(FaultCall call, const std::wstring& devicePath, DWORD error, int count)
{
    State().faults.push_back({call, devicePath, error, count});
}

// "\\NAND\\ZORV\\x" -> "NAND".
static std::wstring VolumeOf(const std::wstring& devicePath)
{
    const size_t start = devicePath.find_first_not_of(L'\\');
    if (start == std::wstring::npos) return std::wstring();
    // With no further backslash the search gives npos, and the huge length left after subtracting
    // is clipped by substr to the end: "\\NAND" also yields "NAND".
    return devicePath.substr(start, devicePath.find(L'\\', start) - start);
}

// Limits add up rather than replace each other, and the smallest counts: 5000 followed by 8000 for
// the same volume still reports 5000.
void LimitFreeSpace(const std::wstring& devicePath, uint64_t bytes)
{
    State().freeSpaceLimits.emplace_back(VolumeOf(devicePath), bytes);
}

uint64_t FreeSpaceLimit(const std::wstring& devicePath)
{
    uint64_t limit = UINT64_MAX;
    const std::wstring volume = VolumeOf(devicePath);
    for (const auto& entry : State().freeSpaceLimits)
        if (lstrcmpiW(entry.first.c_str(), volume.c_str()) == 0) limit = std::min(limit, entry.second);
    return limit;
}

// Also ends a power cut, but leaves the clock and the debug settings as they are.
void ClearFaults()
{
    State().faults.clear();
    State().freeSpaceLimits.clear();
    CutPowerAfter(-1);
}

bool OnCardVolume(const std::wstring& devicePath)
{
    return lstrcmpiW(VolumeOf(devicePath).c_str(), L"Storage Card") == 0;
}

namespace {

// The transfers of one process come from one thread at a time (the programs have one), a
// progress watcher's aside.
std::mutex g_cardPace;

// Callers hold g_cardPace, because the first call fills in the rates.
uint64_t CardRate(CardTransfer direction)
{
    DeviceState& state = State();
    if (!state.cardRatesRead) {
        // Read where it lies, without making the state folder: a tool that changes nothing asks too.
        const DeviceConfig config =
            ReadDeviceConfig((fs::path(DeviceRoot()) / ".state" / "device.conf").string());
        // The configured value is in millions of bytes a second: 20 becomes 20000000. Widening
        // before the multiplication keeps large values from overflowing.
        state.cardRates[0] = uint64_t(config.cardReadRate) * 1000000;
        state.cardRates[1] = uint64_t(config.cardWriteRate) * 1000000;
        state.cardRatesRead = true;
    }
    return state.cardRates[direction == CardTransfer::Read ? 0 : 1];
}

} // namespace

bool CardIsPaced(CardTransfer direction)
{
    std::lock_guard<std::mutex> guard(g_cardPace);
    return CardRate(direction) != 0;
}

void PaceCardTransfer(CardTransfer direction, uint64_t bytes)
{
    using namespace std::chrono;
    steady_clock::time_point until;
    {
        std::lock_guard<std::mutex> guard(g_cardPace);
        const uint64_t rate = CardRate(direction);
        if (rate == 0 || bytes == 0) return;
        // A reference, so the additions below book the time for later transfers too. Each
        // direction has its own entry, so reads do not delay writes.
        steady_clock::time_point& free = State().cardFree[direction == CardTransfer::Read ? 0 : 1];
        const auto now = steady_clock::now();
        // Idle time is not saved up: a card is no faster after a pause.
        if (free < now) free = now;
        // At 10000000 bytes a second, 5000000 bytes book 0.5 s. A second such transfer asked for
        // 0.1 s later starts from that booking and returns 1.0 s after the first began.
        free += duration_cast<steady_clock::duration>(duration<double>(double(bytes) / double(rate)));
        until = free;
    }
    // Sleeps after the lock is released, so others can book their transfers or ask for the rate
    // meanwhile.
    std::this_thread::sleep_until(until);
}

// Zero cuts the power at once; every negative count is stored as -1.
void CutPowerAfter(int calls)
{
    State().powerCountdown = calls < 0 ? -1 : calls;
}

bool PowerIsOff()
{
    return State().powerCountdown == 0;
}

// True tells the caller to fail, with the last error already set. An absent power supply overrides
// all injected faults.
bool TakeFault(FaultCall call, const std::wstring& devicePath)
{
    DeviceState& state = State();
    if (state.powerCountdown == 0) return zhost::Fail(kErrorNotReady, true);
    // Counted before the faults are searched, so a call that then fails by injection uses up one
    // of the remaining calls as well.
    if (state.powerCountdown > 0) --state.powerCountdown;
    auto& faults = state.faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->call != call) continue;
        if (!it->path.empty() && lstrcmpiW(it->path.c_str(), devicePath.c_str()) != 0) continue;
        SetLastError(it->error);
        // With a count of 2, the first match leaves 1 and the second removes the entry. Erasing
        // inside the loop works because the function returns straight away.
        if (it->remaining > 0 && --it->remaining == 0) faults.erase(it);
        return true;
    }
    return false;
}

} // namespace zhost

namespace zclock {

// Restarts the count of slept milliseconds whether switching on or off; the total behind
// GetTickCount is kept.
void UseVirtualClock(bool enabled)
{
    zhost::State().virtualClock = enabled;
    zhost::State().virtualMilliseconds = 0;
}

uint64_t VirtualMillisecondsSlept()
{
    return zhost::State().virtualMilliseconds;
}

} // namespace zclock

// Under the virtual clock it returns at once and advances both counters.
void Sleep(DWORD milliseconds)
{
    auto& state = zhost::State();
    if (state.virtualClock) {
        state.virtualMilliseconds += milliseconds;
        state.virtualTotal += milliseconds;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Reads the host's real clock, so virtual sleeps do not show in it.
void GetLocalTime(LPSYSTEMTIME time)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    // The C fields count years from 1900 and months from 0: 125 and 0 become 2025 and 1.
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds =
        static_cast<WORD>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
}

// Virtual sleeps remain added after the virtual clock is switched off. The sum is cut to 32 bits
// and wraps about every 49.7 days, so compare ticks by unsigned difference.
DWORD GetTickCount()
{
    using namespace std::chrono;
    auto& state = zhost::State();
    auto real = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<DWORD>(static_cast<uint64_t>(real) + state.virtualTotal);
}
