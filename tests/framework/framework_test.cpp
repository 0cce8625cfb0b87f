// The dialog framework on real windows: message maps, window-procedure overrides, the modal
// run of a dialog made from a template, data exchange with controls, and style changes.
#include "framework/framework.h"
#include "framework_templates.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Messages that end a test's modal run from inside the loop.
constexpr UINT kEndWith = WM_APP + 1; // wParam: the dialog's result

// A dialog that records what reaches it. Derived dialogs add message maps and overrides.
class RecordingDialog : public CDialog {
  public:
    explicit RecordingDialog(UINT id) : CDialog(id) {}

    // One entry per Record call, as "name a x,y": a press at 120,455 with flag 1 gives "down 1
    // 120,455".
    std::vector<std::wstring> calls;
    HWND initWindow = nullptr;
    // Starts as true so that the false the tests expect must really have been observed.
    bool initVisible = true;
    // Holds the messages passed to default processing in order, the system's own among them, so
    // tests filter or count instead of comparing the whole list.
    std::vector<UINT> defaultSeen;

  protected:
    // The base runs first, so controls are already bound when OnInit reads them, as PictureDialog
    // needs. Derived dialogs override OnInit and thereby keep the window snapshot taken here.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        initWindow = m_hWnd;
        initVisible = IsWindowVisible(m_hWnd) != FALSE;
        OnInit();
        return TRUE;
    }
    virtual void OnInit() {}
    // Ends the run before any message map is consulted. An override in a derived dialog must pass
    // on what it does not answer, or kEndWith is lost and DoModal does not return.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == kEndWith) {
            EndDialog(static_cast<int>(wParam));
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // Records first, then hands on, so the list shows what arrived here whatever the base does
    // with it.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        defaultSeen.push_back(message);
        return CDialog::DefWindowProc(message, wParam, lParam);
    }
    void Record(const wchar_t* name, UINT_PTR a, LONG x, LONG y)
    {
        calls.push_back(std::wstring(name) + L" " + std::to_wstring(a) + L" " + std::to_wstring(x) + L"," +
                        std::to_wstring(y));
    }
};

class FrameworkTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        // A test's quit message must not end the next test's dialog.
        MSG msg;
        // PeekMessageW returns WM_QUIT like any other message, so the loop removes it and goes on
        // until the queue is empty. The messages are dropped, not dispatched.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    TestDevice device_;
};

// ---- Message maps -----------------------------------------------------------------------

// The touch handlers sit in a base class's map, the timer in the derived class's: the
// derived map is chained to the base's.
class TouchDialog : public RecordingDialog {
  public:
    using RecordingDialog::RecordingDialog;

  protected:
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point) { Record(L"down", nFlags, point.x, point.y); }
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point) { Record(L"up", nFlags, point.x, point.y); }
    DECLARE_MESSAGE_MAP()
};
// The second argument names the class whose map is searched next. A TimerDialog finds no touch
// entry in its own map and reaches these two through the chain.
BEGIN_MESSAGE_MAP(TouchDialog, RecordingDialog)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

class TimerDialog : public TouchDialog {
  public:
    using TouchDialog::TouchDialog;

  protected:
    // A timer has no position, so its entry ends in "0,0".
    afx_msg void OnTimer(UINT_PTR nIDEvent) { Record(L"timer", nIDEvent, 0, 0); }
    void OnInit() override
    {
        struct Case {
            UINT message;
            WPARAM wParam;
            LPARAM lParam;
        };
        // The coordinates travel as two 16-bit words in lParam. -3 is packed as 0xFFFD and must
        // come out as -3, not 65533, so the decoding has to keep the sign.
        const Case cases[] = {
            {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 455)},
            {WM_LBUTTONUP, 0, MAKELPARAM(799, 0)},
            {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, -40)}, // left of and above the window
            {WM_TIMER, 105, 0},
            {WM_USER + 7, 1, 2}, // not in any map: default processing
        };
        // Posted, so the messages pass through the modal loop as real input does, and in this
        // order.
        for (const Case& c : cases)
            PostMessageW(m_hWnd, c.message, c.wParam, c.lParam);
        // Comes last in the queue: the dialog ends after the cases above have been handled.
        PostMessageW(m_hWnd, kEndWith, 5, 0);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TimerDialog, TouchDialog)
ON_WM_TIMER()
END_MESSAGE_MAP()

TEST_F(FrameworkTest, MessageMapsCallTheHandlersWithDecodedArguments)
{
    TimerDialog dialog(kInstallerLike);
    EXPECT_EQ(5, dialog.DoModal());
    EXPECT_EQ(
        (std::vector<std::wstring>{L"down 1 120,455", L"up 0 799,0", L"down 1 -3,-40", L"timer 105 0,0"}),
        dialog.calls);
    // Handled messages never reach the default procedure; unmapped ones do.
    std::vector<UINT> seen;
    // Keeps the four messages under test and leaves out what the system sent on its own.
    for (UINT message : dialog.defaultSeen)
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_TIMER ||
            message == WM_USER + 7)
            seen.push_back(message);
    EXPECT_EQ(std::vector<UINT>{WM_USER + 7}, seen);
}

// ---- Window-procedure overrides ---------------------------------------------------------

// As the upgrader: WindowProc answers WM_ERASEBKGND itself and hands the rest to the base.
class NoEraseWindowProc : public RecordingDialog {
  public:
    using RecordingDialog::RecordingDialog;
    // -1 cannot be mistaken for the 0 that the override answers.
    LRESULT eraseResult = -1;
    LRESULT otherResult = -1;

  protected:
    // Returning early keeps the erase message from the base class and so from defaultSeen.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND) return 0;
        return RecordingDialog::WindowProc(message, wParam, lParam);
    }
    void OnInit() override
    {
        // Sent, so the answer is there at once; the dialog is ended by a posted message
        // afterwards.
        eraseResult = SendMessageW(m_hWnd, WM_ERASEBKGND, 0, 0);
        SendMessageW(m_hWnd, WM_USER + 9, 0, 0);
        PostMessageW(m_hWnd, kEndWith, IDOK, 0);
    }
};

// As the installer: DefWindowProc answers WM_ERASEBKGND and hands the rest to the base.
class NoEraseDefWindowProc : public NoEraseWindowProc {
  public:
    using NoEraseWindowProc::NoEraseWindowProc;
    // Filled behind the erase check, so it lists just what the override lets through.
    std::vector<UINT> reachedBase;

  protected:
    // Steps over the parent's WindowProc, which would answer the erase itself; the message would
    // then never get as far as the DefWindowProc override under test.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return RecordingDialog::WindowProc(message, wParam, lParam);
    }
    // Reached for messages that no map entry handles. The erase stops here, and the rest continues
    // to RecordingDialog, which records it in defaultSeen.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_ERASEBKGND) return 0;
        reachedBase.push_back(message);
        return NoEraseWindowProc::DefWindowProc(message, wParam, lParam);
    }
};

TEST_F(FrameworkTest, WindowProcOverrideAnswersEraseAndPassesTheRest)
{
    NoEraseWindowProc dialog(kVisible);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(0, dialog.eraseResult);
    auto count = [&](UINT message) {
        return std::count(dialog.defaultSeen.begin(), dialog.defaultSeen.end(), message);
    };
    // Covers the sent message and any erase caused by showing the visible template.
    EXPECT_EQ(0, count(WM_ERASEBKGND));
    EXPECT_EQ(1, count(WM_USER + 9));
}

TEST_F(FrameworkTest, DefWindowProcOverrideAnswersEraseAndPassesTheRest)
{
    NoEraseDefWindowProc dialog(kVisible);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(0, dialog.eraseResult);
    auto count = [&](UINT message) {
        return std::count(dialog.reachedBase.begin(), dialog.reachedBase.end(), message);
    };
    EXPECT_EQ(0, count(WM_ERASEBKGND));
    EXPECT_EQ(1, count(WM_USER + 9));
    // The dialog's original procedure gets the rest: its window is destroyed at the end.
    EXPECT_EQ(1, count(WM_NCDESTROY));
}

// ---- The modal run ----------------------------------------------------------------------

class EndingDialog : public RecordingDialog {
  public:
    // The result is held until the loop delivers WM_USER + 1, which shows that DoModal returns the
    // value given to EndDialog.
    EndingDialog(UINT id, int result) : RecordingDialog(id), result_(result) {}
    bool visibleInLoop = false;
    std::wstring caption;

  protected:
    void OnInit() override
    {
        WCHAR text[64] = {};
        GetWindowTextW(m_hWnd, text, 64);
        caption = text;
        // Delays the visibility check until OnInitDialog has returned and the loop is running.
        PostMessageW(m_hWnd, WM_USER + 1, 0, 0);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 1) {
            // Read before EndDialog, which hides the window.
            visibleInLoop = IsWindowVisible(m_hWnd) != FALSE;
            EndDialog(result_);
            return 0;
        }
        return RecordingDialog::WindowProc(message, wParam, lParam);
    }

  private:
    int result_;
};

TEST_F(FrameworkTest, DoModalRunsTheTemplateUntilEndDialog)
{
    struct Case {
        UINT id;
        int result;
        bool visibleInLoop; // a visible template is shown once OnInitDialog has returned
        const wchar_t* caption;
    };
    const Case cases[] = {
        {kVisible, 42, true, L"Framework test"},
        {kInstallerLike, IDCANCEL, false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EndingDialog dialog(c.id, c.result);
        EXPECT_EQ(c.result, dialog.DoModal());
        ASSERT_NE(nullptr, dialog.initWindow);
        // Holds for the visible template too: its window is still hidden during OnInitDialog.
        EXPECT_FALSE(dialog.initVisible);
        EXPECT_EQ(c.visibleInLoop, dialog.visibleInLoop);
        EXPECT_EQ(c.caption, dialog.caption);
        // The window is gone and the object detached.
        EXPECT_EQ(nullptr, dialog.m_hWnd);
        EXPECT_FALSE(IsWindow(dialog.initWindow));
    }
}

class QuittingDialog : public RecordingDialog {
  public:
    using RecordingDialog::RecordingDialog;
    // Counts the initialisations, so a second one in the same run would be noticed.
    int inits = 0;
    bool reachedLoop = false;
    bool visibleAtDestroy = true;

  protected:
    void OnInit() override
    {
        ++inits;
        // As the installer: hide, shrink, change the style, then quit.
        SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_HIDEWINDOW);
        // The first argument is removed, the second added.
        ModifyStyleEx(WS_EX_CONTEXTHELP, WS_EX_NOACTIVATE);
        // The message queue hands out WM_QUIT after the posted messages, so this one still reaches
        // the window although the quit follows directly.
        PostMessageW(m_hWnd, WM_USER + 2, 0, 0);
        PostQuitMessage(0);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 2) reachedLoop = true;
        // WM_DESTROY is the last chance to ask, as the window still exists at this point. Both
        // tests here just observe, and the message goes on to the base.
        if (message == WM_DESTROY) visibleAtDestroy = IsWindowVisible(m_hWnd) != FALSE;
        return RecordingDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FrameworkTest, QuitPostedDuringInitialisationEndsDoModalAndStaysQueued)
{
    QuittingDialog dialog(kInstallerLike);
    // No EndDialog was called, so there is no result to return and -1 stands for the aborted run.
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_EQ(1, dialog.inits);
    // Posted messages come before the quit; the hidden dialog was never shown.
    EXPECT_TRUE(dialog.reachedLoop);
    EXPECT_FALSE(dialog.visibleAtDestroy);
    EXPECT_FALSE(IsWindow(dialog.initWindow));
    MSG msg = {};
    // The quit must be back in the queue so that an outer message loop ends as well. Taking it out
    // here also shows that nothing else was queued before it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), msg.message);
    EXPECT_EQ(0u, msg.wParam);
}

TEST_F(FrameworkTest, DoModalOfAMissingTemplateFails)
{
    RecordingDialog dialog(999);
    EXPECT_EQ(-1, dialog.DoModal());
    // Still null because OnInitDialog never ran.
    EXPECT_EQ(nullptr, dialog.initWindow);
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

// ---- Data exchange ----------------------------------------------------------------------

class PictureDialog : public RecordingDialog {
  public:
    // 1028 exists in the template and 1029 does not, so the same class covers success and failure.
    explicit PictureDialog(int secondId) : RecordingDialog(kInstallerLike), secondId_(secondId) {}
    CStatic m_ctlPicture1;
    CStatic m_ctlPicture2;
    HWND control1 = nullptr, control2 = nullptr;
    HWND bound1 = nullptr, bound2 = nullptr;
    DWORD style1 = 0;
    BOOL exchanged = FALSE;
    HWND parent1 = nullptr;

  protected:
    // Runs during initialisation and again through UpdateData in OnInit, so DDX_Control must also
    // accept an object that is already bound to its control.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        // Comes before the control that may be missing, so it is bound even when the next exchange
        // fails.
        DDX_Control(pDX, 1027, m_ctlPicture1);
        DDX_Control(pDX, secondId_, m_ctlPicture2);
    }
    void OnInit() override
    {
        control1 = ::GetDlgItem(m_hWnd, 1027);
        control2 = ::GetDlgItem(m_hWnd, 1028);
        // The bindings are read before UpdateData is called below, which shows that initialisation
        // alone made them. The handles are copied because the objects are detached when the dialog
        // is destroyed.
        bound1 = m_ctlPicture1.m_hWnd;
        bound2 = m_ctlPicture2.m_hWnd;
        style1 = m_ctlPicture1.GetStyle();
        parent1 = GetParent(bound1);
        // FALSE when a control could not be bound.
        exchanged = UpdateData(TRUE);
        PostMessageW(m_hWnd, kEndWith, IDOK, 0);
    }

  private:
    int secondId_;
};

TEST_F(FrameworkTest, DdxControlBindsTheTemplatesStatics)
{
    PictureDialog dialog(1028);
    EXPECT_EQ(IDOK, dialog.DoModal());
    ASSERT_NE(nullptr, dialog.control1);
    ASSERT_NE(nullptr, dialog.control2);
    EXPECT_EQ(dialog.control1, dialog.bound1);
    EXPECT_EQ(dialog.control2, dialog.bound2);
    EXPECT_EQ(dialog.initWindow, dialog.parent1);
    // WS_CHILD | SS_BITMAP, not visible.
    EXPECT_EQ(0x4000000Eu, dialog.style1);
    EXPECT_TRUE(dialog.exchanged);
    // Destroying the dialog detaches its controls.
    EXPECT_EQ(nullptr, dialog.m_ctlPicture1.m_hWnd);
    EXPECT_EQ(nullptr, dialog.m_ctlPicture2.m_hWnd);
}

// A failed exchange does not stop the dialog: it initialises, keeps the first control bound and
// still ends with IDOK.
TEST_F(FrameworkTest, DdxControlOfAMissingControlFailsTheExchange)
{
    PictureDialog dialog(1029);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(dialog.control1, dialog.bound1);
    EXPECT_EQ(nullptr, dialog.bound2);
    EXPECT_FALSE(dialog.exchanged);
}

#ifndef _WIN32
// Host build: nobody can answer, so the text goes to the debug output and the box says OK.
TEST_F(FrameworkTest, MessageBoxLogsItsTextOnTheHost)
{
    EXPECT_EQ(IDOK, AfxMessageBox(L"Cannot copy \\ResidentFlash\\a.dll", MB_OK | MB_ICONERROR));
    // Searches instead of comparing, as the log may carry more than the message.
    EXPECT_NE(std::string::npos, device_.DebugLog().find("Cannot copy \\ResidentFlash\\a.dll"));
}
#endif

// ---- Styles -----------------------------------------------------------------------------

class StyleDialog : public RecordingDialog {
  public:
    StyleDialog() : RecordingDialog(kVisible) {}
    struct Step {
        DWORD remove, add;
        UINT flags;
        // The expected return value: TRUE if the style changed, FALSE if the step had no effect.
        BOOL changed;
        DWORD set, clear; // bits that must be set and clear afterwards
    };
    std::vector<Step> steps;
    // One result and one style per step, at the step's index.
    std::vector<BOOL> results;
    std::vector<DWORD> styles;
    bool rectKept = true;

  protected:
    void OnInit() override
    {
        // The steps work on the same window, so each one begins with the style the one before it
        // left.
        for (const Step& step : steps) {
            RECT before = {}, after = {};
            GetWindowRect(m_hWnd, &before);
            results.push_back(ModifyStyleEx(step.remove, step.add, step.flags));
            styles.push_back(GetExStyle());
            GetWindowRect(m_hWnd, &after);
            // Once false it stays false, so a single moved or resized step fails the test.
            rectKept = rectKept && before.left == after.left && before.top == after.top &&
                       before.right == after.right && before.bottom == after.bottom;
        }
        PostMessageW(m_hWnd, kEndWith, IDOK, 0);
    }
};

TEST_F(FrameworkTest, ModifyStyleExChangesTheExtendedStyle)
{
    StyleDialog dialog;
    // Adds the help bit, swaps it for no-activate, then removes the help bit that is already gone:
    // FALSE, with no-activate untouched. The last step swaps back and also asks for a frame
    // update.
    dialog.steps = {
        {0, WS_EX_CONTEXTHELP, 0, TRUE, WS_EX_CONTEXTHELP, 0},
        {WS_EX_CONTEXTHELP, WS_EX_NOACTIVATE, 0, TRUE, WS_EX_NOACTIVATE, WS_EX_CONTEXTHELP},
        {WS_EX_CONTEXTHELP, 0, 0, FALSE, WS_EX_NOACTIVATE, WS_EX_CONTEXTHELP}, // nothing to change
        {WS_EX_NOACTIVATE, WS_EX_CONTEXTHELP, SWP_FRAMECHANGED, TRUE, WS_EX_CONTEXTHELP, WS_EX_NOACTIVATE},
    };
    EXPECT_EQ(IDOK, dialog.DoModal());
    // Must hold before the loop, which uses one index for all three vectors.
    ASSERT_EQ(dialog.steps.size(), dialog.results.size());
    for (size_t i = 0; i < dialog.steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dialog.steps[i].changed, dialog.results[i]);
        // Masked, so extended bits the window has from its template do not matter.
        EXPECT_EQ(dialog.steps[i].set, dialog.styles[i] & dialog.steps[i].set);
        EXPECT_EQ(0u, dialog.styles[i] & dialog.steps[i].clear);
    }
    // The frame update neither moves nor sizes the window.
    EXPECT_TRUE(dialog.rectKept);
}

} // namespace
