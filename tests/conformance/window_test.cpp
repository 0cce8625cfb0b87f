// Windows and messages within one process: what the programs rely on of the queue, registered
// messages, window lookup by title, broadcasts and mutexes. Across processes: process_test.cpp.
#include "zplatform.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One call of the window procedure, with its arguments as they arrived.
struct Delivered {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because a window procedure is a plain function without access to the fixture. It keeps
// its content between tests until SetUp clears it.
std::vector<Delivered> g_delivered;

// Records only WM_USER + 1 and the range of registered messages, from 0xC000 up. Creation, sizing
// and other system messages pass unrecorded, so tests can expect exact counts in g_delivered.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 1 || message >= 0xC000) g_delivered.push_back({window, message, wParam, lParam});
    return DefWindowProcW(window, message, wParam, lParam);
}

// A hidden top-level window of a class of ours, destroyed with the fixture.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_delivered.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = RecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZorvConformanceWindow";
        RegisterClassW(&windowClass); // a second registration fails; the first one stays
    }
    void TearDown() override
    {
        // Windows go first, then the queue is emptied, so that messages caused by the destruction
        // are removed as well.
        for (HWND window : windows_)
            DestroyWindow(window);
        MSG drained;
        // The tests of one run share a thread and so its queue: a message or a WM_QUIT left here
        // would turn up in the next test's loop.
        while (PeekMessageW(&drained, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Without WS_VISIBLE in the style the window stays hidden. A failed creation returns null and
    // is not kept for TearDown, so callers check the handle.
    HWND Create(const wchar_t* title, DWORD style = WS_POPUP)
    {
        HWND window = CreateWindowExW(0, L"ZorvConformanceWindow", title, style, 0, 0, 100, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window) windows_.push_back(window);
        return window;
    }
    // Dispatches what is waiting, without blocking.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    TestDevice device_;
    // What TearDown destroys. A test that destroys a window itself has to take it out of here.
    std::vector<HWND> windows_;
};

// Later registrations in another case return the same identifier, and the name keeps the spelling
// of the first one: after "END" it still reads "End".
TEST_F(WindowTest, RegisteredMessagesShareOneIdentifierPerNameWithoutCase)
{
    UINT end = RegisterWindowMessageW(L"End");
    UINT run = RegisterWindowMessageW(L"Run");
    EXPECT_GE(end, 0xC000u);
    EXPECT_LE(end, 0xFFFFu);
    EXPECT_NE(end, run);
    EXPECT_EQ(end, RegisterWindowMessageW(L"End"));
    EXPECT_EQ(end, RegisterWindowMessageW(L"END"));
    EXPECT_EQ(run, RegisterWindowMessageW(L"run"));
    WCHAR name[32] = {};
    // Registered messages and clipboard formats share one table of names, which is why this
    // function can read a message's name back. It returns the length without the NUL.
    EXPECT_EQ(3, GetClipboardFormatNameW(end, name, 32));
    EXPECT_STREQ(L"End", name);
}

TEST_F(WindowTest, FindWindowByTitleSeesCreatedAndRenamedWindowsOnly)
{
    HWND window = Create(L"ZorvConformanceTitle");
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, FindWindowW(nullptr, L"ZorvConformanceTitle"));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"ZorvConformanceNoSuchWindow"));
    // The new title must count at once, and the old one must stop matching.
    EXPECT_TRUE(SetWindowTextW(window, L"ZorvConformanceRenamed"));
    EXPECT_EQ(window, FindWindowW(nullptr, L"ZorvConformanceRenamed"));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"ZorvConformanceTitle"));
    WCHAR title[32] = {};
    EXPECT_EQ(22, GetWindowTextW(window, title, 32));
    EXPECT_STREQ(L"ZorvConformanceRenamed", title);
    // Hidden windows are found too: the installer's window is looked up while it is hidden.
    EXPECT_FALSE(IsWindowVisible(window));
    DestroyWindow(window);
    // The handle is no longer valid, so TearDown must not destroy it a second time.
    windows_.clear();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(nullptr, FindWindowW(nullptr, L"ZorvConformanceRenamed"));
}

// PostQuitMessage only marks the queue as ending. WM_QUIT is handed out once no posted message is
// left, so the two posts made after it still come first.
TEST_F(WindowTest, PostedMessagesComeBeforeQuitAndQuitEndsGetMessage)
{
    HWND window = Create(L"queue");
    ASSERT_NE(nullptr, window);
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 1, 2));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 3, 4));
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(WM_USER + 1), message.message);
    EXPECT_EQ(1u, message.wParam);
    DispatchMessageW(&message);
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(3u, message.wParam);
    // GetMessageW returns 0 for WM_QUIT but still fills in the message; wParam carries the exit
    // code 7 from above.
    EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), message.message);
    EXPECT_EQ(7u, message.wParam);
    // Two messages were taken from the queue but only the first was dispatched, so the procedure
    // ran for one.
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ(window, g_delivered[0].window);
    EXPECT_EQ(2, g_delivered[0].lParam);
}

TEST_F(WindowTest, BroadcastReachesTheSendersOwnHiddenWindows)
{
    HWND first = Create(L"first");
    HWND second = Create(L"second");
    ASSERT_NE(nullptr, second);
    UINT end = RegisterWindowMessageW(L"End");
    UINT last = RegisterWindowMessageW(L"ZorvConformanceLast");
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, end, 9, 15));
    // A second broadcast marks the end: each window's copies arrive in the order they were posted.
    ASSERT_TRUE(PostMessageW(HWND_BROADCAST, last, 0, 0));
    // GetMessageW waits for messages, so the loop runs until both windows have had their marker,
    // or until WM_QUIT.
    int lastSeen = 0;
    MSG message;
    while (lastSeen < 2 && GetMessageW(&message, nullptr, 0, 0)) {
        // A broadcast goes to other top-level windows too, so only the two of this test count. The
        // marker is still dispatched like the rest.
        if (message.message == last && (message.hwnd == first || message.hwnd == second)) ++lastSeen;
        DispatchMessageW(&message);
    }
    std::vector<Delivered> ends;
    // The procedure recorded the markers as well: two windows with two broadcasts make four
    // records, of which two are "End".
    for (const Delivered& r : g_delivered)
        if (r.message == end) ends.push_back(r);
    ASSERT_EQ(2u, ends.size());
    for (const Delivered& r : ends) {
        EXPECT_TRUE(r.window == first || r.window == second);
        EXPECT_EQ(end, r.message);
        EXPECT_EQ(9u, r.wParam);
        EXPECT_EQ(15, r.lParam);
    }
}

// Within one thread SendMessageW calls the procedure directly and returns after it. The record is
// there without a message loop, and the queue holds nothing.
TEST_F(WindowTest, SendMessageCallsTheProcedureAtOnce)
{
    HWND window = Create(L"send");
    ASSERT_NE(nullptr, window);
    SendMessageW(window, WM_USER + 1, 5, 6);
    ASSERT_EQ(1u, g_delivered.size());
    EXPECT_EQ(5u, g_delivered[0].wParam);
    MSG message;
    // The range leaves out system messages that may be waiting for other reasons.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
}

TEST_F(WindowTest, SetWindowPosMovesSizesShowsAndHides)
{
    HWND window = Create(L"pos");
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    // right and bottom lie just outside the window, so the plain difference is the size.
    EXPECT_EQ(800, rect.right - rect.left);
    EXPECT_EQ(480, rect.bottom - rect.top);
    EXPECT_TRUE(IsWindowVisible(window));
    // HWND_TOPMOST changes more than the order: it sets this bit in the extended style, where it
    // can be read back.
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

    // The installer's start: a window never shown goes topmost, zero-sized and hidden. (Hiding a
    // window once shown can kill Wine's X11 driver with BadWindow under Xvfb; no program does it.)
    HWND hidden = Create(L"hidden");
    // SWP_NOSIZE is not given, so the zero width and height really apply.
    ASSERT_TRUE(SetWindowPos(hidden, HWND_TOPMOST, 0, 0, 0, 0, SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(hidden));
    ASSERT_TRUE(GetWindowRect(hidden, &rect));
    EXPECT_EQ(0, rect.right - rect.left);
    EXPECT_EQ(0, rect.bottom - rect.top);
    EXPECT_EQ(hidden, FindWindowW(nullptr, L"hidden"));
    EXPECT_FALSE(KillTimer(hidden, 100)); // no timer runs: nothing to kill
}

// The programs can recognise a running instance this way: CreateMutexW succeeds for an existing
// name too, and only the last error, read directly afterwards, tells the two cases apart.
TEST(NamedMutex, SecondCreateReportsAlreadyExistsUntilEveryHandleIsClosed)
{
    TestDevice device;
    HANDLE first = CreateMutexW(nullptr, TRUE, L"ZorvConformanceMutex");
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    // TRUE made this thread the owner on creation, so one release succeeds and leaves the mutex
    // free. For an existing mutex TRUE is ignored, so the second create does not take it although
    // it is free.
    EXPECT_TRUE(ReleaseMutex(first));
    HANDLE second = CreateMutexW(nullptr, TRUE, L"ZorvConformanceMutex");
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // Not the owner: the second handle did not get the mutex.
    EXPECT_FALSE(ReleaseMutex(second));
    HANDLE other = CreateMutexW(nullptr, TRUE, L"ZorvConformanceOther");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    // The name lives as long as one handle to the mutex is open. Both have to be closed before the
    // create below can start afresh.
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(other);
    HANDLE again = CreateMutexW(nullptr, TRUE, L"ZorvConformanceMutex");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    CloseHandle(again);
}

// Tries a path whose folder was not made, where either error will do, and then one whose folder
// exists, where only the file can be missing and the error must say so.
TEST(Processes, StartingAMissingExecutableFailsWithFileNotFound)
{
    TestDevice device;
    PROCESS_INFORMATION information{};
    // As the installer calls it: no startup information, which CE takes and desktop Windows needs.
    EXPECT_FALSE(CreateProcessW(L"\\SDMMC\\Nzorv\\Zorv.exe", nullptr, nullptr, nullptr, FALSE,
                                CREATE_NEW_CONSOLE, nullptr, nullptr, nullptr, &information));
    // Kept in a variable because it is compared twice and printed.
    DWORD error = GetLastError();
    EXPECT_TRUE(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) << "error " << error;
    device.MakeFolder(L"\\NAND\\ZORV");
    EXPECT_FALSE(CreateProcessW(L"\\NAND\\ZORV\\Zorv.exe", nullptr, nullptr, nullptr, FALSE,
                                CREATE_NEW_CONSOLE, nullptr, nullptr, nullptr, &information));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
}

} // namespace
