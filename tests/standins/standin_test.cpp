// The stand-ins for the navigation program and the shell, started as the device starts them:
// what the upgrader and installer rely on of them (their windows, leaving on "Run"/"End",
// the stubborn navigation program that must be terminated, the debug lines they write).
#include "zplatform.h"
#include "device_programs.h"
#include "test_device.h"

#include "pe_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// InstallDeviceProgram on the host and the process search in the stubborn test both work on the
// last component, so Zorv.exe must match the name given to FindProcesses.
const wchar_t kZorvPath[] = L"\\NAND\\ZORV\\Zorv.exe";

class StandinTest : public ::testing::Test {
  protected:
    PROCESS_INFORMATION Start(const std::wstring& devicePath)
    {
        // Start returns a value, so it can only record a failure with EXPECT and go on; callers
        // must check hProcess themselves before using it.
        DWORD error = 0;
        PROCESS_INFORMATION information = programs_.Start(devicePath, &error);
        EXPECT_NE(nullptr, information.hProcess) << "CreateProcessW failed with " << error;
        return information;
    }
    // Posts a registered message, then a marker: once the marker is in the log, the first
    // message has been handled completely.
    void PostAndWaitHandled(HWND window, const wchar_t* name, WPARAM wParam, LPARAM lParam,
                            const std::string& marker)
    {
        // The name is enough to reach the other process, since RegisterWindowMessageW gives the
        // same number for the same string throughout the session. A failed ASSERT leaves only this
        // helper, not the calling test.
        ASSERT_TRUE(PostMessageW(window, RegisterWindowMessageW(name), wParam, lParam));
        ASSERT_TRUE(PostMessageW(window, RegisterWindowMessageW(L"ZorvTestMarker"), 0, 0));
        // The whole log is searched, so a marker line already in it would end the wait at once;
        // each device log can serve one such call unless it is cleared between.
        EXPECT_TRUE(WaitUntil([&] { return device_.DebugLog().find(marker) != std::string::npos; }))
            << "debug log: " << device_.DebugLog();
    }

    // Members are destroyed in reverse order, so programs_ must stay below device_: the processes
    // end before their device is taken down.
    TestDevice device_;
    StartedPrograms programs_;
};

TEST_F(StandinTest, ZorvShowsFullScreenAndLeavesOnRunOrEnd)
{
    struct Case {
        const wchar_t* message;
        WPARAM wParam;
        LPARAM lParam;
        int exitDelayMs;
        const char* logged;
    };
    const Case cases[] = {
        {L"End", 9, 15, 0, "ZORV: End 9 15\r\n"},
        {L"Run", 0, 0, 0, "ZORV: Run 0 0\r\n"},
        {L"End", 9, 15, 200, "ZORV: End 9 15\r\n"},
    };
    ASSERT_TRUE(InstallDeviceProgram(device_, kZorvPath, "zorv-standin", ZorvStandinImage()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        // The first and third cases expect the same line, so without clearing, the third could
        // pass on what the first one logged.
        device_.ClearDebugLog();
        // Lines are appended: in the third round the file holds 0, 0 and 200 for this key, and the
        // delay depends on the latest one counting.
        AddDeviceConfigLine(device_, "zorv-exit-delay = " + std::to_string(c.exitDelayMs));
        PROCESS_INFORMATION zorv = Start(kZorvPath);
        ASSERT_NE(nullptr, zorv.hProcess);
        HWND window = WaitForWindow(L"ZORV");
        ASSERT_NE(nullptr, window) << "no window \"ZORV\"";
        // Found as soon as it is created; shown a moment later.
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(window) != FALSE; })) << "\"ZORV\" is not shown";
        RECT rect{};
        ASSERT_TRUE(GetWindowRect(window, &rect));
        // Right and bottom lie one past the last pixel, so a window at 0,0 filling an 800 by 480
        // screen gives exactly 800 and 480.
        EXPECT_EQ(0, rect.left);
        EXPECT_EQ(0, rect.top);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), rect.bottom);

        // No marker follows here, because the process is expected to leave; its exit is what shows
        // that the message was handled.
        ASSERT_TRUE(PostMessageW(window, RegisterWindowMessageW(c.message), c.wParam, c.lParam));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(zorv.hProcess, 20000)) << "the stand-in did not exit";
        // The next round finds its window by the same title, so the old one must be gone first.
        EXPECT_TRUE(WaitUntil([] { return FindWindowW(nullptr, L"ZORV") == nullptr; }));
        DWORD code = 0;
        GetExitCodeProcess(zorv.hProcess, &code);
        EXPECT_EQ(0u, code) << "exit code";
        EXPECT_NE(std::string::npos, device_.DebugLog().find(c.logged))
            << "debug log: " << device_.DebugLog();
        // Closes the handles in zorv, so this has to be their last use. A round left early by an
        // ASSERT keeps its entry, and the destructor ends that process.
        programs_.Forget(zorv.hProcess);
    }
}

TEST_F(StandinTest, StubbornZorvStaysUntilFoundInTheSnapshotAndTerminated)
{
    ASSERT_TRUE(InstallDeviceProgram(device_, kZorvPath, "zorv-standin", ZorvStandinImage()));
    AddDeviceConfigLine(device_, "zorv-stubborn = yes");
    PROCESS_INFORMATION zorv = Start(kZorvPath);
    ASSERT_NE(nullptr, zorv.hProcess);
    HWND window = WaitForWindow(L"ZORV");
    ASSERT_NE(nullptr, window) << "no window \"ZORV\"";
    // Once the marker is logged, End has been dealt with, so the checks below see a program that
    // stayed rather than one that had not yet read the message.
    PostAndWaitHandled(window, L"End", 9, 15, "ZORV: ZorvTestMarker 0 0\r\n");
    EXPECT_NE(std::string::npos, device_.DebugLog().find("ZORV: End 9 15\r\n"));
    EXPECT_EQ(window, FindWindowW(nullptr, L"ZORV"));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(zorv.hProcess, 0));

    // As the upgrader does it: by name from the snapshot, then open and terminate.
    std::vector<DWORD> ids = FindProcesses(L"Zorv.exe");
    ASSERT_EQ(1u, ids.size()) << ids.size() << " processes named Zorv.exe";
    EXPECT_EQ(zorv.dwProcessId, ids[0]);
    HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, ids[0]);
    ASSERT_NE(nullptr, opened) << "error " << GetLastError();
    // Termination finishes asynchronously, so the original handle is waited on before the snapshot
    // is taken again.
    ASSERT_TRUE(TerminateProcess(opened, 0));
    CloseHandle(opened);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(zorv.hProcess, 20000));
    EXPECT_TRUE(FindProcesses(L"Zorv.exe").empty());
    EXPECT_TRUE(WaitUntil([] { return FindWindowW(nullptr, L"ZORV") == nullptr; }));
}

TEST_F(StandinTest, ShellLogsRegisteredMessagesAndStaysUntilClosed)
{
    const wchar_t shellPath[] = L"\\Windows\\shell.exe";
    ASSERT_TRUE(InstallDeviceProgram(device_, shellPath, "shell-standin"));
    PROCESS_INFORMATION shell = Start(shellPath);
    ASSERT_NE(nullptr, shell.hProcess);
    HWND menu = WaitForWindow(L"menu");
    ASSERT_NE(nullptr, menu) << "no window \"menu\"";
    PostAndWaitHandled(menu, L"ZorvRefit", 9, 12, "menu: ZorvTestMarker 0 0\r\n");
    EXPECT_NE(std::string::npos, device_.DebugLog().find("menu: ZorvRefit 9 12\r\n"))
        << "debug log: " << device_.DebugLog();
    EXPECT_EQ(menu, FindWindowW(nullptr, L"menu"));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(shell.hProcess, 0));
    ASSERT_TRUE(PostMessageW(menu, WM_CLOSE, 0, 0));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(shell.hProcess, 20000));
}

} // namespace
