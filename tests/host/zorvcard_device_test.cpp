// The card tool on a device: inspect leaves the device folder as it was; install refuses while
// another install holds the device-wide mutex "ZorvRefit".
#include "test_device.h"

#include "zplatform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>

namespace {

// An exitCode of -1 means that the pipe did not open or the shell did not exit normally; other
// values are the exit code the shell passed on.
struct ToolRun {
    int exitCode;
    std::string output; // stdout and stderr
};

ToolRun Zorvcard(const TestDevice& device, const std::string& command)
{
    // timeout stops a tool that hangs for 60 seconds and returns 124, so the test fails instead of
    // blocking. popen captures stdout alone, hence 2>&1. The command is not quoted and may hold
    // several words.
    std::string line = "timeout 60 '" + std::string(ZORV_BIN_DIR) + "/zorvcard' " + command + " --device '" +
                       device.Root().string() + "' 2>&1";
    ToolRun run{-1, ""};
    FILE* pipe = popen(line.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    // Reads to end of file before pclose, so that the output is complete when a failed check
    // prints it.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every entry of the device folder with its size and time of last change.
std::map<std::string, std::string> Snapshot(const TestDevice& device)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(device.Root())) {
        if (entry.path().filename() == "session.sock" || entry.path().filename() == "session.lock") continue;
        std::error_code ec;
        auto when = std::filesystem::last_write_time(entry.path(), ec).time_since_epoch().count();
        // Folders count as size 0, because file_size is meant for regular files; a file added or
        // removed still changes the set of keys.
        auto size = entry.is_regular_file() ? entry.file_size() : 0;
        entries[entry.path().string()] = std::to_string(size) + "@" + std::to_string(when);
    }
    return entries;
}

void PutPackage(const TestDevice& device)
{
    device.Put(L"\\Storage Card\\ZORV\\Zorv_sm.exe", "program");
    device.Put(L"\\NAND\\placeholder.txt", "");
}

TEST(ZorvcardOnADevice, InspectChangesNothing)
{
    TestDevice device;
    PutPackage(device);
    auto before = Snapshot(device);
    ToolRun run = Zorvcard(device, "inspect");
    EXPECT_EQ(0, run.exitCode) << run.output;
    EXPECT_EQ(before, Snapshot(device));
}

TEST(ZorvcardOnADevice, InstallRefusesWhileAnotherInstallRuns)
{
    TestDevice device;
    PutPackage(device);
    HANDLE other = CreateMutexW(nullptr, TRUE, L"ZorvRefit");
    ASSERT_NE(nullptr, other);
    // CreateMutexW also succeeds when the name exists, but then sets ERROR_ALREADY_EXISTS.
    // ERROR_SUCCESS proves that this test made the mutex and owns it.
    ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    ToolRun refused = Zorvcard(device, "install");
    EXPECT_EQ(4, refused.exitCode) << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("another install is running")) << refused.output;
    EXPECT_TRUE(device.Exists(L"\\Storage Card\\ZORV\\Zorv_sm.exe"));
    EXPECT_FALSE(device.Exists(L"\\NAND\\ZORV"));

    // Closing the handle gives the mutex up. The same command on the same device must now succeed,
    // which ties the refusal to the mutex.
    CloseHandle(other);
    ToolRun done = Zorvcard(device, "install");
    EXPECT_EQ(0, done.exitCode) << done.output;
    EXPECT_EQ("program", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));
}

// A lock that cannot be taken (its file in the device's state is a folder) excludes nobody, so
// the install does not run without it.
TEST(ZorvcardOnADevice, InstallRefusesWhenTheLockCannotBeTaken)
{
    TestDevice device;
    PutPackage(device);
    device.MakeFolder(L"\\.state\\mutex\\ZorvRefit");
    ToolRun refused = Zorvcard(device, "install");
    EXPECT_EQ(4, refused.exitCode) << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("cannot take the install lock")) << refused.output;
    EXPECT_TRUE(device.Exists(L"\\Storage Card\\ZORV\\Zorv_sm.exe"));
    EXPECT_FALSE(device.Exists(L"\\NAND\\ZORV"));
}

} // namespace
