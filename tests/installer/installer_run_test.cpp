// ZorvSetup started on a device as the head unit starts it: the program on a card is started and
// the installer is gone; a second copy logs and ends; a WM_TIMER 102 during the search copies the
// program folder to the card and starts it from the fixed path.
#include "device_programs.h"
#include "test_device.h"
#include "zplatform.h"

#include "pe_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const wchar_t kInstallerPath[] = L"\\Windows\\ZorvSetup.exe";

// Runs the installer as a real process. Members are destroyed in reverse order, so programs_ goes
// before device_, which holds the files those programs run from.
class InstallerRunTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InstallDeviceProgram(device_, kInstallerPath, "ZorvSetup")); }
    ~InstallerRunTest() override
    {
        // The Zorv stand-in leaves on "End".
        if (HWND zorv = FindWindowW(nullptr, L"ZORV"))
            PostMessageW(zorv, RegisterWindowMessageW(L"End"), 9, 15);
        // Gives the program up to 10 seconds to leave, because device_ is destroyed after this
        // body and Zorv.exe runs from its folders.
        WaitUntil([] { return FindProcesses(L"Zorv.exe").empty(); }, 10000);
    }
    PROCESS_INFORMATION StartInstaller()
    {
        DWORD error = 0;
        PROCESS_INFORMATION information = programs_.Start(kInstallerPath, &error);
        // ASSERT cannot be used in a function that returns a value, so a failed start is recorded
        // here and the callers assert on hProcess before they wait on it.
        EXPECT_NE(nullptr, information.hProcess) << "CreateProcessW failed with " << error;
        return information;
    }
    TestDevice device_;
    StartedPrograms programs_;
};

TEST_F(InstallerRunTest, StartsTheProgramOnTheCardAndEnds)
{
    ASSERT_TRUE(InstallDeviceProgram(device_, L"\\Storage Card\\Nzorv\\Zorv.exe", "zorv-standin",
                                     ZorvStandinImage()));
    PROCESS_INFORMATION installer = StartInstaller();
    ASSERT_NE(nullptr, installer.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(installer.hProcess, 20000)) << "the installer did not end";
    // The installer may end before the program it started has a window, so this waits instead of
    // looking once.
    EXPECT_NE(nullptr, WaitForWindow(L"ZORV"))
        << "the Zorv stand-in did not start; log: " << device_.DebugLog();
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"ZORV INSTALLER"));
    EXPECT_TRUE(FindProcesses(L"ZorvSetup.exe").empty());
    const std::string log = device_.DebugLog();
    EXPECT_EQ(1u, Occurrences(log, "+++ Execute Zorv INSTALL +++\r\n")) << log;
    EXPECT_EQ(1u, Occurrences(log, "ExecuteZorv Path=\\Storage Card\\Nzorv\\Zorv.exe\n")) << log;
}

TEST_F(InstallerRunTest, SecondCopyLogsAndEnds)
{
    // No card: the first copy searches for about five seconds.
    PROCESS_INFORMATION first = StartInstaller();
    ASSERT_NE(nullptr, first.hProcess);
    // The window shows that the first copy is up. Without this wait the second process could get
    // ahead and become the copy that searches.
    ASSERT_NE(nullptr, WaitForWindow(L"ZORV INSTALLER")) << device_.DebugLog();
    PROCESS_INFORMATION second = StartInstaller();
    ASSERT_NE(nullptr, second.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.hProcess, 20000)) << "the second copy did not end";
    EXPECT_EQ(1u, Occurrences(device_.DebugLog(), "ZORV is already executing...\r\n")) << device_.DebugLog();
    // A timeout of 0 just asks for the state: the first copy must outlive the second. The next
    // wait lets it finish its search, so that the log read afterwards is complete.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(first.hProcess, 0)) << "the first copy ended early";
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first.hProcess, 20000)) << "the first copy did not end";
    const std::string log = device_.DebugLog();
    // Two starts but one line: the second copy ends without logging it.
    EXPECT_EQ(1u, Occurrences(log, "+++ Execute Zorv INSTALL +++\r\n")) << log;
    EXPECT_EQ(0u, Occurrences(log, "ExecuteZorv Path=")) << log;
}

TEST_F(InstallerRunTest, TimerDuringTheSearchCopiesAndStartsTheFixedPath)
{
    // The copy routine does not create this folder; without it Launcher.cer would not reach the
    // card.
    device_.MakeFolder(L"\\SDMMC\\APPS\\Zorv");
    device_.Put(L"\\ResidentFlash\\ZorvDriver\\Launcher.cer", "certificate");
    ASSERT_TRUE(InstallDeviceProgram(device_, L"\\ResidentFlash\\Nzorv\\Zorv.exe", "zorv-standin",
                                     ZorvStandinImage()));
    PROCESS_INFORMATION installer = StartInstaller();
    ASSERT_NE(nullptr, installer.hProcess);
    HWND window = WaitForWindow(L"ZORV INSTALLER");
    ASSERT_NE(nullptr, window) << device_.DebugLog();
    // Posted, not sent: the message goes into the installer's queue and the test does not wait for
    // the handler. It has to arrive before the search gives up.
    ASSERT_TRUE(PostMessageW(window, WM_TIMER, 102, 0));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(installer.hProcess, 20000)) << "the installer did not end";
    // The card held no program at the start, so this file must have come from resident flash.
    EXPECT_TRUE(device_.Exists(L"\\SDMMC\\Nzorv\\Zorv.exe"));
    EXPECT_EQ("certificate", device_.Read(L"\\SDMMC\\APPS\\Zorv\\Launcher.cer"));
    EXPECT_NE(nullptr, WaitForWindow(L"ZORV"))
        << "the fixed path was not started; log: " << device_.DebugLog();
    const std::string log = device_.DebugLog();
    // The card search writes this line when it starts a program. Its absence shows that the
    // timer's fixed path made the start, although the copy put a program where the search looks
    // too.
    EXPECT_EQ(0u, Occurrences(log, "ExecuteZorv Path=")) << log;
    EXPECT_EQ(0u, Occurrences(log, "CreateProcess is failed.")) << log;
}

} // namespace
