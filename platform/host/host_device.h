// Host build only: which device folder the API works on, and the controls tests need.
//
// A device is a folder; each top-level folder is a volume ("\NAND\..." is DEVICE/NAND/...),
// any volume can be mounted from another host folder, and DEVICE/.state/ holds the device's
// own state (option store, registry, debug log), out of reach of device paths.
#pragma once

#include "win_types.h"

#include "common/device_options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zhost {

// Selects the device folder (created when missing) and the volumes mounted from elsewhere.
// Returns false with a message when the folder or a mount cannot be used.
bool OpenDevice(const std::string& root, const std::vector<DeviceMount>& mounts, std::string* error);
const std::string& DeviceRoot();
// DEVICE/.state/<name>; the folder is created on demand.
std::string StateFilePath(const char* name);

// Parses "--device DIR", "--mount VOLUME=DIR" (also "--device=DIR", "--mount=..."), "--screen WxH",
// "--display sdl|headless" and "--echo-debug" out of argv, removing them; without --device the current
// folder is the device. Opens the device; with --display sdl starts its presenter unless one runs.
// Tools that only look at or control a device ask for an existing folder instead of a new one.
enum class DeviceFolder { CreateMissing, MustExist };
bool OpenDeviceFromArguments(int& argc, char** argv, std::string* error,
                             DeviceFolder folder = DeviceFolder::CreateMissing);
// One line for --help texts.
const char* DeviceOptionsHelp();

// Leaves the device session: this process's windows are forgotten and the connection closed,
// so that the next call opens a session of the device then selected (tests).
void CloseDeviceSession();

// Debug output goes to DEVICE/.state/debug.log; optionally echoed to stderr as well.
void EchoDebugOutput(bool enabled);
// Off: debug output is not kept in the device's log (a tool that must change nothing).
void KeepDebugLog(bool enabled);
bool DebugLogKept();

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
    FindFirstFile,
    ReadData,   // half-way through a copy, on the source's path (a card pulled)
    WriteData,  // half-way through a copy, on the destination's path (a full flash)
    OptionStore // a write of the option store
};
void InjectFault(FaultCall call, const std::wstring& devicePath, DWORD error, int count = 0);
// A fuller volume: GetDiskFreeSpaceExW reports at most `bytes` free on the volume that holds
// `devicePath` (its first component), until cleared.
void LimitFreeSpace(const std::wstring& devicePath, uint64_t bytes);
// The limit set for the volume of `devicePath`, or UINT64_MAX.
uint64_t FreeSpaceLimit(const std::wstring& devicePath);
void ClearFaults();
// Used by the implementation: true (and SetLastError) when a fault applies to this call.
bool TakeFault(FaultCall call, const std::wstring& devicePath);

// The card volume's speed (device.conf card-read-rate, card-write-rate): a transfer of `bytes`
// to or from a file of the volume "Storage Card" returns once a card of that speed would have
// moved them. Real time, also under the virtual clock: it stands for the card's own speed.
bool OnCardVolume(const std::wstring& devicePath);
enum class CardTransfer { Read, Write };
bool CardIsPaced(CardTransfer direction);
void PaceCardTransfer(CardTransfer direction, uint64_t bytes);

// Power cut: `calls` more file-system calls (the half-way points of copies count as calls) run,
// then every later one fails with ERROR_NOT_READY and changes nothing; a copy cut half-way
// leaves its partial file. A negative count (and ClearFaults) brings the power back.
void CutPowerAfter(int calls);
bool PowerIsOff();

// Work done so far, for the benchmarks: searches started and host folders listed.
uint64_t SearchesStarted();
uint64_t FolderListings();

} // namespace zhost
