#include "device_programs.h"

#include "common/wide_format.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

::testing::AssertionResult InstallDeviceProgram(const TestDevice& device, const std::wstring& devicePath,
                                                const std::string& buildProgram, const std::string& hostImage)
{
    fs::path target = device.Native(devicePath);
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
#ifdef _WIN32
    (void)hostImage;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    fs::path built = fs::path(self).parent_path() / fs::u8path(buildProgram + ".exe");
    if (!fs::copy_file(built, target, fs::copy_options::overwrite_existing, error))
        return ::testing::AssertionFailure() << "cannot copy " << built.u8string() << " to "
                                             << target.u8string() << ": " << error.message();
#else
    device.Put(devicePath, hostImage.empty() ? std::string("placeholder for ") + buildProgram : hostImage);
    std::string name = WideToUtf8(devicePath.substr(devicePath.find_last_of(L'\\') + 1));
    AddDeviceConfigLine(device, "program " + name + " = " + buildProgram);
#endif
    return ::testing::AssertionSuccess();
}

#ifdef _WIN32
DWORD RunRegedit(const std::wstring& arguments)
{
    std::wstring command = L"regedit.exe " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return GetLastError();
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}
#endif

void AddDeviceConfigLine(const TestDevice& device, const std::string& line)
{
    fs::path config = device.Native(L"\\.state\\device.conf");
    fs::create_directories(config.parent_path());
    // Append mode keeps the earlier lines, program entries included; binary mode keeps "\n" from
    // becoming "\r\n" on Windows.
    std::ofstream out(config, std::ios::binary | std::ios::app);
    out << line << "\n";
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // Tested before the deadline, so the condition is evaluated at least once, even with a
        // timeout of 0, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

HWND WaitForWindow(const wchar_t* title, int timeoutMs)
{
    HWND found = nullptr;
    // The lambda stores each result in found, so after a timeout it holds the null of the last
    // attempt.
    WaitUntil([&] { return (found = FindWindowW(nullptr, title)) != nullptr; }, timeoutMs);
    return found;
}

std::vector<DWORD> FindProcesses(const wchar_t* exeName)
{
    std::vector<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // A failed snapshot gives the same empty list as no match, so an empty result alone does not
    // prove that the process is gone.
    if (snapshot == INVALID_HANDLE_VALUE || !snapshot) return ids;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (lstrcmpiW(entry.szExeFile, exeName) == 0) ids.push_back(entry.th32ProcessID);
    CloseToolhelp32Snapshot(snapshot);
    return ids;
}

PROCESS_INFORMATION StartedPrograms::Start(const std::wstring& devicePath, DWORD* error)
{
    PROCESS_INFORMATION information{};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(devicePath.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &information)) {
        if (error) *error = GetLastError();
        return PROCESS_INFORMATION{};
    }
    if (error) *error = 0;
    // The list and the caller hold the same handles, not duplicates, so callers must not close
    // them but call Forget.
    started_.push_back(information);
    return information;
}

// Gives up a process without ending it: a running one goes on, out of the destructor's reach. An
// unknown handle changes nothing. The loop must stop after erase, which invalidates the iterator.
void StartedPrograms::Forget(HANDLE process)
{
    for (auto it = started_.begin(); it != started_.end(); ++it) {
        if (it->hProcess == process) {
            CloseHandle(it->hProcess);
            CloseHandle(it->hThread);
            started_.erase(it);
            return;
        }
    }
}

void StartedPrograms::EndAll()
{
    for (PROCESS_INFORMATION& information : started_) {
        if (WaitForSingleObject(information.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(information.hProcess, 1);
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(information.hProcess, 20000))
                << "process " << information.dwProcessId << " did not end";
        }
        CloseHandle(information.hProcess);
        CloseHandle(information.hThread);
    }
    started_.clear();
}

StartedPrograms::~StartedPrograms()
{
    // Ended before the device goes: on Windows a running executable cannot be deleted.
    EndAll();
}

std::string ZorvStandinImage()
{
    pe_writer::PeFile wanted;
    pe_writer::ParseVersionNumber("1.0.0.1", wanted.version.fileVersion);
    wanted.version.translations = {{0x0412, 1200}};
    // The table key is the translation above in hexadecimal: language 0412, then code page 1200 as
    // 04b0. Changing one means changing the other.
    wanted.version.tables = {{"041204b0", {{"FileVersion", "1.0.0.1"}, {"ProductVersion", "1.0.0.1"}}}};
    std::string bytes;
    std::string error;
    EXPECT_TRUE(pe_writer::BuildPe(wanted, &bytes, &error)) << error;
    return bytes;
}
