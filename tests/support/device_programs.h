// Programs of the build installed on a test device and started as the device starts them.
//
// Windows build: the built executable (beside the running test) is copied to the device path.
// Host build: the device path gets a placeholder file (or the bytes given, e.g. a PE with a
// version resource) and the executable table in DEVICE/.state/device.conf names the host
// program. Waits are bounded and poll a real condition, pumping this process's messages; they
// sleep on the real clock (the host tests' Sleep is virtual).
#pragma once

#include "test_device.h"
#include "zplatform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The device file the Zorv stand-in is started from on the host: a PE whose version resource
// says 1.0.0.1, as the Windows build's stand-in carries in its own resources.
std::string ZorvStandinImage();

// Puts the build's program `buildProgram` (e.g. "session_probe") at `devicePath`.
::testing::AssertionResult InstallDeviceProgram(const TestDevice& device, const std::wstring& devicePath,
                                                const std::string& buildProgram,
                                                const std::string& hostImage = std::string());

// Appends "key = value" (or any line) to DEVICE/.state/device.conf.
void AddDeviceConfigLine(const TestDevice& device, const std::string& line);

// Pumps this process's messages and polls `condition` until it holds or `timeoutMs` passed.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 20000);
HWND WaitForWindow(const wchar_t* title, int timeoutMs = 20000);

// Process ids whose Toolhelp name equals `exeName` without regard to case.
std::vector<DWORD> FindProcesses(const wchar_t* exeName);

#ifdef _WIN32
// regedit.exe of the Wine prefix (or of Windows) with the given arguments; its exit code.
DWORD RunRegedit(const std::wstring& arguments);
#endif

// Started device processes, terminated (and waited for) when this goes away.
class StartedPrograms {
  public:
    StartedPrograms() = default;
    ~StartedPrograms();
    StartedPrograms(const StartedPrograms&) = delete;
    StartedPrograms& operator=(const StartedPrograms&) = delete;

    // CreateProcessW of the device path; the process information, or hProcess null (with the
    // last error in `error`) when it did not start.
    PROCESS_INFORMATION Start(const std::wstring& devicePath, DWORD* error = nullptr);
    void Forget(HANDLE process);
    // Terminates those still running and waits for them; a test ends them before what they may
    // have started, so that nothing starts anew behind its back.
    void EndAll();

  private:
    std::vector<PROCESS_INFORMATION> started_;
};
