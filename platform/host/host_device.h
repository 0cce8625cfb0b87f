// Host build only: which device folder the API works on, and the controls tests need.
//
// A device is a folder; each top-level folder is a volume ("\NAND\..." is DEVICE/NAND/...),
// any volume can be mounted from another host folder, and DEVICE/.state/ holds the device's
// own state (option store, registry, debug log), out of reach of device paths.
#pragma once

#include "win_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

struct VolumeMount {
    std::wstring volume;  // e.g. L"Storage Card"
    std::string hostPath; // host folder that holds the volume's content
};

// Selects the device folder (created when missing) and the volumes mounted from elsewhere.
// Returns false with a message when the folder or a mount cannot be used.
bool OpenDevice(const std::string& root, const std::vector<VolumeMount>& mounts, std::string* error);
const std::string& DeviceRoot();
// DEVICE/.state/<name>; the folder is created on demand.
std::string StateFilePath(const char* name);

// Parses "--device DIR", "--mount VOLUME=DIR" (also "--device=DIR", "--mount=..."), "--screen WxH",
// "--display sdl|headless" and "--echo-debug" out of argv, removing them; without --device the current
// folder is the device. Opens the device; with --display sdl starts its presenter unless one runs.
bool OpenDeviceFromArguments(int& argc, char** argv, std::string* error);
// One line for --help texts.
const char* DeviceOptionsHelp();

// Leaves the device session: this process's windows are forgotten and the connection closed,
// so that the next call opens a session of the device then selected (tests).
void CloseDeviceSession();
// The screen size of the device (DEVICE/.state/device.conf); false with a message when the
// text is not "WxH". A running session takes it for windows created afterwards.
bool SetDeviceScreen(const std::string& size, std::string* error);

// Sleep: real by default; the virtual clock returns at once and adds up what was asked.
void UseVirtualClock(bool enabled);
uint64_t VirtualMillisecondsSlept();

// Debug output goes to DEVICE/.state/debug.log; optionally echoed to stderr as well.
void EchoDebugOutput(bool enabled);

// Fault injection: the next calls of `call` on `devicePath` (compared without regard to case;
// empty = any path) fail with `error`, `count` times (0 = until cleared).
enum class FaultCall {
    CopyFile,
    MoveFile,
    CreateFile,
    OpenStream,
    DeleteFile,
    CreateDirectory,
    RemoveDirectory,
    FileOperation,
    FindFirstFile
};
void InjectFault(FaultCall call, const std::wstring& devicePath, DWORD error, int count = 0);
void ClearFaults();
// Used by the implementation: true (and SetLastError) when a fault applies to this call.
bool TakeFault(FaultCall call, const std::wstring& devicePath);

} // namespace zhost
