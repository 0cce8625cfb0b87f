// ZorvRefit as a program on a device with the shell and Zorv stand-ins, touched by posting mouse
// messages to its window "ZorvRefit", as a finger would: the full upgrade (the Zorv stand-in
// leaving on "Run", or stubborn and terminated), a failed upgrade, a second instance.
#include "device_programs.h"
#include "test_device.h"
#include "toolkit_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const wchar_t kRefitPath[] = L"\\Windows\\ZorvRefit.exe";
const wchar_t kShellPath[] = L"\\Windows\\shell.exe";
const wchar_t kZorvPath[] = L"\\NAND\\ZORV\\Zorv.exe";
const wchar_t kOfferedPath[] = L"\\Storage Card\\ZORV\\Zorv_smart.exe";

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallDeviceProgram(device_, kRefitPath, "ZorvRefit"));
        ASSERT_TRUE(InstallDeviceProgram(device_, kShellPath, "shell-standin"));
        ASSERT_TRUE(InstallDeviceProgram(device_, kZorvPath, "zorv-standin"));
        // The offered program is a Zorv stand-in as well, so that the installed one can run.
        ASSERT_TRUE(InstallDeviceProgram(device_, kOfferedPath, "zorv-standin"));
#ifdef _WIN32
        // The option store beside the program, where it looks for it.
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::filesystem::copy_file(std::filesystem::path(self).parent_path() / "EEPROM.dll",
                                   device_.Native(L"\\Windows\\EEPROM.dll"),
                                   std::filesystem::copy_options::overwrite_existing);
#else
        // The installed program keeps the stand-in under the name it is started by.
        AddDeviceConfigLine(device_, "program zorv.exe = zorv-standin");
#endif
        offered_ = device_.Read(kOfferedPath);
    }

    // The Zorv programs that the upgrader started are not ours to wait for; they go here, after
    // the upgrader, which could otherwise start one more.
    void TearDown() override
    {
        programs_.EndAll();
        EndZorvPrograms();
    }
    static void EndZorvPrograms()
    {
        for (DWORD pid : FindProcesses(L"Zorv.exe")) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
            if (!process) continue;
            TerminateProcess(process, 0);
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process, 20000))
                << "Zorv.exe " << pid << " did not end";
            CloseHandle(process);
        }
    }

    // Starts the shell, the old Zorv program and the upgrader; its window once the screen is drawn.
    // The device runs none of them before: a program left by an earlier case would take the
    // touches or write its lines into this case's log.
    HWND StartAll()
    {
        for (const wchar_t* program : {L"shell.exe", L"Zorv.exe", L"ZorvRefit.exe"})
            EXPECT_EQ(std::vector<DWORD>{}, FindProcesses(program)) << program << " already runs";
        for (const wchar_t* title : {L"menu", L"ZORV", L"ZorvRefit"})
            EXPECT_EQ(nullptr, FindWindowW(nullptr, title)) << "a window \"" << title << "\" is left";
        shell_ = programs_.Start(kShellPath);
        zorv_ = programs_.Start(kZorvPath);
        EXPECT_NE(nullptr, WaitForWindow(L"ZORV")) << "no \"ZORV\"";
        EXPECT_NE(nullptr, WaitForWindow(L"menu")) << "no \"menu\"";
        refit_ = programs_.Start(kRefitPath);
        HWND window = WaitForWindow(L"ZorvRefit");
        EXPECT_NE(nullptr, window) << "no \"ZorvRefit\"";
        if (!window) return nullptr;
        EXPECT_EQ(std::vector<DWORD>{refit_.dwProcessId}, FindProcesses(L"ZorvRefit.exe"));
        // Answered only once the first screen is complete.
        PostMessageW(window, 0x1896, 1, 2);
        EXPECT_TRUE(WaitLogged("WM_ZORV_MSG wParam=0x1, lParam=0x2\r\n"));
        return window;
    }
    static void Touch(HWND window, int x, int y)
    {
        PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }
    bool WaitLogged(const std::string& line)
    {
        return WaitUntil([&] { return Logged(line); });
    }
    bool Logged(const std::string& line) const
    {
        return device_.DebugLog().find(line) != std::string::npos;
    }

    // Touches Upgrade and OK; true when the upgrader has ended.
    bool Upgrade(HWND window)
    {
        Touch(window, 315, 433);
        EXPECT_TRUE(WaitLogged("key value=0  1\r\n")) << device_.DebugLog();
        Touch(window, 335, 270);
        return WaitForSingleObject(refit_.hProcess, 30000) == WAIT_OBJECT_0;
    }
    // The upgrade of the card as it is now, confirmed: refused before anything changes, with
    // `logLine` logged, and not reported as complete; the installed program, untouched, is started
    // again, and the card keeps its package.
    void ExpectUpgradeRefused(const std::string& logLine)
    {
        const std::string installed = device_.Read(kZorvPath);
        HWND window = StartAll();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(Upgrade(window)) << "the upgrader did not end";
        EXPECT_TRUE(Logged(logLine)) << device_.DebugLog();
        EXPECT_TRUE(Logged("Upgrade failed: 1 install(s) failed\r\n")) << device_.DebugLog();
        EXPECT_FALSE(Logged("menu: ZorvRefit 9 12")) << device_.DebugLog();
        EXPECT_NE(nullptr, WaitForWindow(L"ZORV"));
        EXPECT_EQ(installed, device_.Read(kZorvPath));
        EXPECT_EQ(offered_, device_.Read(kOfferedPath)) << "the card keeps its package";
    }

    TestDevice device_;
    StartedPrograms programs_;
    PROCESS_INFORMATION shell_{}, zorv_{}, refit_{};
    std::string offered_;
};

TEST_F(ProgramTest, UpgradeStopsZorvInstallsAndStartsTheNewOne)
{
    struct Case {
        const char* what;
        bool stubborn;
    };
    const Case cases[] = {{"Zorv leaves on Run", false}, {"stubborn Zorv is terminated", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stubborn) {
            // The first case's programs go, its files are put back.
            PostMessageW(FindWindowW(nullptr, L"menu"), WM_CLOSE, 0, 0);
            ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(shell_.hProcess, 20000));
            device_.ClearDebugLog();
            SetUp();
            AddDeviceConfigLine(device_, "zorv-stubborn = yes");
        }
        HWND window = StartAll();
        ASSERT_NE(nullptr, window);
        ASSERT_TRUE(Upgrade(window)) << "the upgrader did not end";
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(zorv_.hProcess, 20000))
            << "the old Zorv is still running";
        EXPECT_TRUE(Logged("Send msg End 9, 15\r\n"));
        EXPECT_TRUE(Logged("ZORV: Run 10 12\r\n")) << device_.DebugLog();
        // One that leaves on "Run" may still have its window when the upgrade starts, and is then
        // terminated as well.
        if (c.stubborn) {
            EXPECT_TRUE(Logged("Kill Process Zorv.exe success\r\n")) << device_.DebugLog();
        }
        EXPECT_TRUE(WaitLogged("menu: ZorvRefit 9 12\r\n")) << device_.DebugLog();
        EXPECT_NE(nullptr, WaitForWindow(L"ZORV")) << "the new Zorv is not running";
        EXPECT_EQ(offered_, device_.Read(kZorvPath));
        EXPECT_FALSE(device_.Exists(kOfferedPath)) << "moved, not copied";
        EXPECT_TRUE(device_.Exists(L"\\NAND\\ZORV\\info.txt"));
        EXPECT_EQ(19, device_.OptionByte(2068));
        EXPECT_EQ(226, device_.OptionByte(2070));
        EXPECT_FALSE(Logged("Upgrade failed"));
        EndZorvPrograms();
    }
}

// The debug output of one upgrade (a stubborn Zorv, so that every step shows), line by line, is
// the same on both builds. The upgrader's lines and each stand-in's come in their own order;
// how the processes' lines interleave is up to the scheduler, so each writer's lines are
// compared on their own. One documented difference: the "Process name=" lines walk the process
// snapshot, which under Wine also lists Wine's own processes, in its own order; they are left
// out (the line that finds Zorv.exe and the kill are compared).
TEST_F(ProgramTest, AnUpgradesDebugLinesAreTheSameOnBothBuilds)
{
    AddDeviceConfigLine(device_, "zorv-stubborn = yes");
    HWND window = StartAll();
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(Upgrade(window)) << "the upgrader did not end";
    ASSERT_TRUE(WaitLogged("menu: ZorvRefit 9 12\r\n")) << device_.DebugLog();
    ASSERT_NE(nullptr, WaitForWindow(L"ZORV")) << "the new Zorv is not running";

    const std::map<std::string, std::vector<std::string>> expected = {
        {"ZorvRefit",
         {"\\Storage Card\\ZORV\\Zorv_smart.exe ->: m_Update_Zorv:20 ", "WM_ZORV_MSG wParam=0x1, lParam=0x2",
          "key value=0  1", "Send msg End 9, 15", "ZORV  is still alive, so try again !!!",
          "ZORV  is still alive, but file Copy Start ", "Find Process =Zorv.exe",
          "Kill Process Zorv.exe success",
          "\\Storage Card\\ZORV\\Zorv_smart.exe\tfile Copy Complete, zorvtype :226 ", "key value=0  2"}},
        {"Zorv", {"ZORV: Run 10 12", "ZORV: End 9 15"}},
        {"shell", {"menu: End 9 15", "menu: ZorvRefit 9 12"}},
    };
    std::map<std::string, std::vector<std::string>> logged;
    std::istringstream log(device_.DebugLog());
    for (std::string line; std::getline(log, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Process name=", 0) == 0) continue;
        std::string writer = line.rfind("ZORV: ", 0) == 0   ? "Zorv"
                             : line.rfind("menu: ", 0) == 0 ? "shell"
                                                            : "ZorvRefit";
        logged[writer].push_back(line);
    }
    for (const auto& writer : expected) {
        const std::vector<std::string>& lines = logged[writer.first];
        for (size_t i = 0; i < std::max(lines.size(), writer.second.size()); ++i) {
            std::string want = i < writer.second.size() ? writer.second[i] : "(no line)";
            std::string got = i < lines.size() ? lines[i] : "(no line)";
            EXPECT_EQ(want, got) << writer.first << " line " << i + 1;
        }
    }
}

TEST_F(ProgramTest, FailedUpgradeIsNotReportedAsComplete)
{
    // A library that is a folder on the card: found by the detection, refused by the plan's check
    // before anything changes.
    device_.MakeFolder(L"\\Storage Card\\ZORV\\car_sdm.dll");
    ExpectUpgradeRefused("\\Storage Card\\ZORV\\car_sdm.dll\tplan check fail: not a regular file");
}

TEST_F(ProgramTest, FailingManifestIsAFailedUpgradeThatChangesNothing)
{
    device_.Put(L"\\Storage Card\\ZORV\\SHA256SUMS", std::string(64, 'a') + "  Zorv_smart.exe\n");
    ExpectUpgradeRefused("Zorv_smart.exe\tmanifest check fail: checksum differs (line 1) !!! \r\n");
}

// A card made for type 21 whose library has gone selects type 20: its record refuses it before
// anything changes, as any failed check does.
TEST_F(ProgramTest, CardOfAnotherTypeThanRecordedIsAFailedUpgradeThatChangesNothing)
{
    device_.Put(L"\\Storage Card\\ZORV\\CARDINFO.txt", "type = 21\nprogram = Zorv_smart.exe\n");
    ExpectUpgradeRefused("\\Storage Card\\ZORV\\CARDINFO.txt\tcard record check fail: made for type 21 "
                         "싼타페DM(3세대), selects type 20: car_sdm.dll is missing !!! \r\n");
}

TEST_F(ProgramTest, SecondInstanceEndsWithoutAWindow)
{
    HWND window = StartAll();
    ASSERT_NE(nullptr, window);
    PROCESS_INFORMATION second = programs_.Start(kRefitPath);
    ASSERT_NE(nullptr, second.hProcess);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second.hProcess, 20000)) << "the second instance stays";
    EXPECT_EQ(window, FindWindowW(nullptr, L"ZorvRefit"));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(refit_.hProcess, 0)) << "the first instance ended";
    // Cancel, then OK of the delete question: the shell hears of it, the old program stays.
    Touch(window, 500, 433);
    EXPECT_TRUE(WaitLogged("key value=0  2\r\n")) << device_.DebugLog();
    Touch(window, 335, 270);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(refit_.hProcess, 20000));
    EXPECT_TRUE(WaitLogged("menu: ZorvRefit 9 12\r\n")) << device_.DebugLog();
    EXPECT_EQ(offered_, device_.Read(kOfferedPath)) << "the delete question deletes nothing";
}

} // namespace
