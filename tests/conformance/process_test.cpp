// Across real processes of the device: messages posted to another process's window, registered
// ids, window lookup, broadcasts, named mutexes held by another process, the process snapshot,
// termination and waits. The other side is session_probe, installed under the names that pick
// its behaviour.
#include "zplatform.h"
#include "common/wide_format.h"
#include "device_programs.h"
#include "session_probe.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Starts real child processes and checks what passes between them and this process: window
// messages, a named mutex, process listings, exit codes and debug lines. The fixture installs two
// probes and registers the message ids before each test body. A Ping goes out to a probe's window,
// and the Pong comes back through ProberProc into g_received, where WaitForPong looks for it. The
// window procedure runs on the thread that created the window, which is also the test's, so that
// shared list needs no lock.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Received> g_received;

LRESULT CALLBACK ProberProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Ids from RegisterWindowMessageW lie in 0xC000 to 0xFFFF, so creation and other system
    // messages stay out of the list.
    if (message >= 0xC000) g_received.push_back({message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Contains(const std::vector<DWORD>& ids, DWORD id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// This process's hidden window "prober", which the echo probe answers, and the probes installed.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The list is global and outlives the fixture, so answers to an earlier test are dropped
        // here.
        g_received.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ProberProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZorvProber";
        RegisterClassW(&windowClass); // a second registration fails; the first one stays
        // Without WS_VISIBLE the window stays hidden, yet as a top-level window it can still be
        // found by title and reached by broadcasts.
        prober_ = CreateWindowExW(0, L"ZorvProber", L"prober", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, prober_);
        ASSERT_TRUE(InstallDeviceProgram(device_, L"\\Windows\\probe_echo.exe", "session_probe"));
        ASSERT_TRUE(InstallDeviceProgram(device_, L"\\Windows\\probe_holder.exe", "session_probe"));
        // The same string gives the same id in every process of the session; that is how both
        // sides agree on a number not known in advance.
        ping_ = RegisterWindowMessageW(L"Ping");
        pong_ = RegisterWindowMessageW(L"Pong");
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion stopped SetUp before the window existed.
        if (prober_) DestroyWindow(prober_);
    }
    // Starts a probe and waits for its window.
    PROCESS_INFORMATION StartProbe(const std::wstring& devicePath, const wchar_t* title)
    {
        DWORD error = 0;
        PROCESS_INFORMATION information = programs_.Start(devicePath, &error);
        // ASSERT_* needs a function returning void, so a failed start is only recorded here;
        // callers that use the handle check it themselves.
        EXPECT_NE(nullptr, information.hProcess) << "CreateProcessW failed with " << error;
        EXPECT_NE(nullptr, WaitForWindow(title)) << "no window \"" << WideToUtf8(title) << "\"";
        return information;
    }
    // Gives the latest Pong, or null if none came in time. The pointer leads into g_received, so
    // it is good only until the list is cleared or grows.
    const Received* WaitForPong()
    {
        const Received* pong = nullptr;
        WaitUntil([&] {
            for (const Received& r : g_received)
                if (r.message == pong_) pong = &r;
            return pong != nullptr;
        });
        return pong;
    }

    // Members are destroyed in reverse order: programs_ goes before device_, on which its programs
    // were installed.
    TestDevice device_;
    StartedPrograms programs_;
    HWND prober_ = nullptr;
    UINT ping_ = 0;
    UINT pong_ = 0;
};

TEST_F(ProcessTest, PostedRegisteredMessageReachesAnotherProcessAndItsAnswerComesBack)
{
    StartProbe(L"\\Windows\\probe_echo.exe", L"probe_echo");
    HWND echo = FindWindowW(nullptr, L"probe_echo");
    ASSERT_NE(nullptr, echo);
    EXPECT_NE(prober_, echo);
    struct Case {
        WPARAM wParam;
        LPARAM lParam;
    };
    // The -1 comes back equal only if lParam keeps its sign and full width on both trips.
    const Case cases[] = {{9, 15}, {0, -1}, {0xFFFF, 0x7FFFFFFF}};
    for (const Case& c : cases) {
        // Without this, the second case would find the first one's Pong (9, 15) at once and
        // compare it with (0, -1).
        g_received.clear();
        ASSERT_TRUE(PostMessageW(echo, ping_, c.wParam, c.lParam)) << "error " << GetLastError();
        const Received* pong = WaitForPong();
        ASSERT_NE(nullptr, pong) << "no Pong for " << c.wParam << " " << c.lParam;
        EXPECT_EQ(c.wParam, pong->wParam);
        EXPECT_EQ(c.lParam, pong->lParam);
    }
}

TEST_F(ProcessTest, BroadcastReachesAnotherProcessesHiddenWindow)
{
    StartProbe(L"\\Windows\\probe_echo.exe", L"probe_echo");
    // The broadcast reaches prober_ too, so g_received may also hold the Ping; WaitForPong skips
    // it by its id.
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, ping_, 3, 4)) << "error " << GetLastError();
    const Received* pong = WaitForPong();
    ASSERT_NE(nullptr, pong) << "the broadcast Ping got no answer";
    EXPECT_EQ(3u, pong->wParam);
    EXPECT_EQ(4, pong->lParam);
}

TEST_F(ProcessTest, MutexOfAnotherProcessExistsUntilThatProcessIsTerminated)
{
    PROCESS_INFORMATION holder = StartProbe(L"\\Windows\\probe_holder.exe", L"probe_holder");
    ASSERT_NE(nullptr, holder.hProcess);
    // An existing name still yields a valid handle; only the last error tells the two cases apart,
    // so it is read before any other call can change it.
    HANDLE second = CreateMutexW(nullptr, FALSE, L"ZorvProbeMutex");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // A named mutex lives until its last handle closes. Left open, this one would keep the name
    // alive and spoil the check after the termination.
    CloseHandle(second);

    // A crash: the holder never closes its handle.
    ASSERT_TRUE(TerminateProcess(holder.hProcess, 9));
    // TerminateProcess only starts the termination; the handle is signalled once the process has
    // ended.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.hProcess, 20000));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(holder.hProcess, &code));
    EXPECT_EQ(9u, code);
    EXPECT_TRUE(WaitUntil([] { return FindWindowW(nullptr, L"probe_holder") == nullptr; }))
        << "the terminated process's window is still there";
    HANDLE fresh = CreateMutexW(nullptr, TRUE, L"ZorvProbeMutex");
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    CloseHandle(fresh);
}

TEST_F(ProcessTest, SnapshotListsAProgramByTheNameItWasStartedAsUntilItIsTerminated)
{
    // Started with capitals but looked up in lower case below, so the lookup has to ignore case.
    PROCESS_INFORMATION holder = StartProbe(L"\\Windows\\PROBE_holder.exe", L"probe_holder");
    ASSERT_NE(nullptr, holder.hProcess);
    // A zero timeout only polls: WAIT_TIMEOUT means the process is still running.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(holder.hProcess, 0));
    std::vector<DWORD> ids = FindProcesses(L"probe_holder.exe");
    ASSERT_TRUE(Contains(ids, holder.dwProcessId))
        << "pid " << holder.dwProcessId << " not listed, " << ids.size() << " other(s) of that name";
    // SetUp installed this program but the test never starts it: a file alone must not be listed.
    // An echo probe surviving from an earlier test would fail here too.
    EXPECT_TRUE(FindProcesses(L"probe_echo.exe").empty());

    // This handle carries the right to terminate but not to wait, so the wait below uses the one
    // from the start.
    HANDLE opened = OpenProcess(PROCESS_TERMINATE, FALSE, holder.dwProcessId);
    ASSERT_NE(nullptr, opened) << "error " << GetLastError();
    ASSERT_TRUE(TerminateProcess(opened, 1));
    CloseHandle(opened);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder.hProcess, 20000));
    EXPECT_FALSE(Contains(FindProcesses(L"probe_holder.exe"), holder.dwProcessId));
}

TEST_F(ProcessTest, WaitEndsWhenTheProgramExitsAndGivesItsExitCode)
{
    // The probe exits at once with 3 under a name it does not know.
    ASSERT_TRUE(InstallDeviceProgram(device_, L"\\Windows\\probe_other.exe", "session_probe"));
    DWORD error = 0;
    // Started directly, since StartProbe would wait for a window.
    PROCESS_INFORMATION other = programs_.Start(L"\\Windows\\probe_other.exe", &error);
    ASSERT_NE(nullptr, other.hProcess) << "CreateProcessW failed with " << error;
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other.hProcess, 20000));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(other.hProcess, &code));
    EXPECT_EQ(3u, code);
}

TEST_F(ProcessTest, DebugLinesWrittenByProcessesAtOnceAreAllKept)
{
    // The device's debug output never loses a line, however its writers interleave.
    ASSERT_TRUE(InstallDeviceProgram(device_, L"\\Windows\\probe_logger.exe", "session_probe"));
    std::vector<PROCESS_INFORMATION> loggers;
    for (int i = 0; i < 4; ++i) {
        DWORD error = 0;
        loggers.push_back(programs_.Start(L"\\Windows\\probe_logger.exe", &error));
        ASSERT_NE(nullptr, loggers.back().hProcess) << "CreateProcessW failed with " << error;
    }
    // The loggers wait for this title, so creating it after all four have started lets them write
    // at the same time.
    HWND gate = CreateWindowExW(0, L"ZorvProber", L"probe_go", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(nullptr, gate);
    for (const PROCESS_INFORMATION& logger : loggers) {
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(logger.hProcess, 120000));
        // Starts at 1 so that a failed query cannot pass for exit code 0.
        DWORD code = 1;
        GetExitCodeProcess(logger.hProcess, &code);
        ASSERT_EQ(0u, code) << "a logger never saw the window \"probe_go\"";
    }
    // The gate stays up until every logger has exited, so a slow starter still finds it.
    DestroyWindow(gate);
    std::istringstream log(device_.DebugLog());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    for (const PROCESS_INFORMATION& logger : loggers) {
        for (int n = 0; n < kLoggerLines; ++n) {
            // getline removes the "\n" but leaves the "\r". The process id keeps the four writers'
            // equal line numbers apart.
            std::string expected =
                "probe_logger " + std::to_string(logger.dwProcessId) + " " + std::to_string(n) + "\r";
            // A lost or torn line counts 0 and a repeated one 2, so only exactly 1 passes.
            ASSERT_EQ(1, std::count(lines.begin(), lines.end(), expected))
                << "line \"" << expected << "\" of " << lines.size() << " lines";
        }
    }
    // The total catches what the counts above cannot: stray fragments or lines from anyone else.
    EXPECT_EQ(static_cast<size_t>(4 * kLoggerLines), lines.size());
}

} // namespace
