// The platform's dialog manager under the framework: modal dialogs from templates, the dialog
// procedure's answers, and the controls a template makes.
#include "zplatform.h"
#include "framework_templates.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Filled by TestProc while the dialog lives and read by the test after it is gone. The two answers
// start at values the test does not expect, so a message that was never sent fails.
struct Seen {
    LPARAM initParam = 0;
    bool visibleInLoop = true;
    LRESULT answered = 0;
    LRESULT unanswered = -1;
    HWND control = nullptr;
    LONG controlStyle = 0;
    std::wstring controlText;
};

// Ends with wParam of WM_APP; answers WM_APP + 1 with 77 through DWLP_MSGRESULT.
INT_PTR CALLBACK TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto* seen = reinterpret_cast<Seen*>(lParam);
        // Keeps the pointer for WM_APP, whose own lParam is 0.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        seen->initParam = lParam;
        // SendMessageW returns after the procedure has run, so both answers are known here, before
        // the modal loop starts.
        seen->answered = SendMessageW(dialog, WM_APP + 1, 0, 0);
        seen->unanswered = SendMessageW(dialog, WM_APP + 2, 0, 0);
        // The control is examined now because it is destroyed together with the dialog.
        seen->control = GetDlgItem(dialog, 1001);
        seen->controlStyle = GetWindowLongW(seen->control, GWL_STYLE);
        WCHAR text[64] = {};
        GetWindowTextW(seen->control, text, 64);
        seen->controlText = text;
        // Posted, not sent: it waits until initialisation has returned and the loop runs, so
        // visibility is read on the shown dialog. The 31 comes back as the dialog's result.
        PostMessageW(dialog, WM_APP, 31, 0);
        return TRUE;
    }
    case WM_APP: {
        auto* seen = reinterpret_cast<Seen*>(GetWindowLongPtrW(dialog, DWLP_USER));
        seen->visibleInLoop = IsWindowVisible(dialog) != FALSE;
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    }
    case WM_APP + 1:
        // A dialog procedure's return value says just whether the message was handled. The sender
        // gets 77 from this slot, and only because TRUE follows.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 77);
        return TRUE;
    default:
        return FALSE;
    }
}

class DialogManagerTest : public ::testing::Test {
  protected:
    TestDevice device_;
};

TEST_F(DialogManagerTest, DialogBoxRunsUntilEndDialogAndReturnsItsValue)
{
    Seen seen;
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kVisible), nullptr, TestProc,
                                     reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(31, result);
    EXPECT_EQ(reinterpret_cast<LPARAM>(&seen), seen.initParam);
    EXPECT_TRUE(seen.visibleInLoop);
    // A handled message answers with DWLP_MSGRESULT; an unhandled one gets default processing.
    EXPECT_EQ(77, seen.answered);
    EXPECT_EQ(0, seen.unanswered);
    // The control as the template makes it: visible child, its text with rc's quote escape.
    ASSERT_NE(nullptr, seen.control);
    EXPECT_EQ(static_cast<LONG>(WS_CHILD | WS_VISIBLE | WS_GROUP), seen.controlStyle);
    EXPECT_EQ(L"Text, with \"quotes\"", seen.controlText);
    // The saved handle outlives the window it named.
    EXPECT_FALSE(IsWindow(seen.control));
}

TEST_F(DialogManagerTest, CreateDialogMakesTheTemplatesWindowsHidden)
{
    HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kInstallerLike), nullptr, nullptr, 0);
    ASSERT_NE(nullptr, dialog);
    EXPECT_FALSE(IsWindowVisible(dialog));
    // The mask checks that both bits are set and leaves the other style bits open.
    EXPECT_EQ(0x80000040u, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)) & 0x80000040u);
    for (int id : {1027, 1028}) {
        SCOPED_TRACE(id);
        HWND control = GetDlgItem(dialog, id);
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(id, GetDlgCtrlID(control));
        EXPECT_EQ(dialog, GetParent(control));
        EXPECT_FALSE(IsWindowVisible(control));
    }
    EXPECT_EQ(nullptr, GetDlgItem(dialog, 1029));
    // Without a modal loop nobody acts on the end, so the window stays until DestroyWindow is
    // called.
    EXPECT_TRUE(EndDialog(dialog, 5));
    EXPECT_TRUE(IsWindow(dialog)); // ended, not destroyed
    EXPECT_TRUE(DestroyWindow(dialog));
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogManagerTest, MissingTemplateFails)
{
    // Clears any earlier error, so the code read below must come from this call.
    SetLastError(0);
    EXPECT_EQ(nullptr,
              CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), nullptr, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // The parameter may be 0 here, as no WM_INITDIALOG arrives to dereference it.
    EXPECT_EQ(-1, DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), nullptr, TestProc, 0));
}

} // namespace
