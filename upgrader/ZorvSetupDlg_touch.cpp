// Screens and touch handling: hit test, the key table, the transition table and the upgrade.
#include "ZorvSetupDlg.h"

#include "contract/outside.h"

namespace {

// Screen states: the main screen, the upgrade question, and the last popup (the delete question,
// or the upgrade that ends the dialog).
enum ScreenState : int { kStateMain = 0, kStateUpgradeQuestion = 1, kStateLastPopup = 2 };

// Any matches whether or not a package was found; With and Without are compared with
// m_bPackageFound when the table is searched.
enum class Package { Any, Without, With };

// A row applies when state, code and package all match. Its action runs first, and only then does
// next become the current screen.
struct Transition {
    ScreenState state;
    BYTE code;
    Package package;
    void (CZorvSetupDlg::*action)();
    ScreenState next;
};

// The search stops at the first matching row. The two kKeyUpgrade rows can't both match, because
// they ask for opposite package results. A pair without a row, such as kKeyCancel on
// kStateUpgradeQuestion, runs nothing and leaves the screen as it is.
const Transition kTransitions[] = {
    {kStateMain, kKeyUpgrade, Package::With, &CZorvSetupDlg::ShowUpgradeQuestion, kStateUpgradeQuestion},
    {kStateMain, kKeyUpgrade, Package::Without, &CZorvSetupDlg::ShowNoFileNotice, kStateMain},
    {kStateMain, kKeyCancel, Package::Any, &CZorvSetupDlg::ShowDeleteQuestion, kStateLastPopup},
    {kStateUpgradeQuestion, kKeyPopupOk, Package::Any, &CZorvSetupDlg::RunUpgrade, kStateLastPopup},
    {kStateUpgradeQuestion, kKeyPopupCancel, Package::Any, &CZorvSetupDlg::ReturnToMainScreen, kStateMain},
    {kStateLastPopup, kKeyPopupOk, Package::Any, &CZorvSetupDlg::FinishWithShellNotice, kStateLastPopup},
    {kStateLastPopup, kKeyPopupCancel, Package::Any, &CZorvSetupDlg::FinishWithoutNotice, kStateLastPopup},
};

// The pictures (touch, release) of the button rows kRowUpgrade to kRowPopupCancel on each screen:
// the main screen's buttons live there, the popups' on a question, none while the upgrade runs.
struct ButtonPictures {
    ZorvImage press, release;
};
using RowPictures = ButtonPictures[kRowPopupCancel + 1];
const RowPictures kMainScreenButtons = {{kImageUpgradeNormal, kImageUpgradeHighlighted},
                                        {kImageCancelNormal, kImageCancelHighlighted},
                                        {kImageNone, kImageNone},
                                        {kImageNone, kImageNone}};
const RowPictures kQuestionButtons = {{kImageNone, kImageNone},
                                      {kImageNone, kImageNone},
                                      {kImagePopupOkNormal, kImagePopupOkHighlighted},
                                      {kImagePopupCancelNormal, kImagePopupCancelHighlighted}};
const RowPictures kNoButtons = {
    {kImageNone, kImageNone}, {kImageNone, kImageNone}, {kImageNone, kImageNone}, {kImageNone, kImageNone}};

// Only the pictures change; ids and positions stay. The handlers read these fields at the moment
// they draw, so a swap takes effect from the next draw.
void SetButtonPictures(ZorvButton* buttons, const RowPictures& pictures)
{
    for (int row = kRowUpgrade; row <= kRowPopupCancel; ++row) {
        buttons[row].pressImage = pictures[row].press;
        buttons[row].releaseImage = pictures[row].release;
    }
}

// MAKELONG puts x in the low word and y in the high word, so x = 200, y = 175 gives 0x00AF00C8.
const DWORD kPopupPoint = MAKELONG(200, 175);
const DWORD kProgressPoint = MAKELONG(238, 268);

} // namespace

// A press only shows the pressed picture and stores the key code. The matching action waits for
// OnLButtonUp, which finds the same button through m_nPressedButton.
void CZorvSetupDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The point's 16-bit words as they came, unsigned.
    m_nPressedButton = HitTest(m_pScreen, static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    if (m_nPressedButton != kNoButton) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        DrawImage(m_hCanvasDC, MAKELONG(b.drawX, b.drawY), kPictureGroup, b.pressImage);
        // Both questions share this OK id, so the notice goes out for either one, at the press and
        // before the action that the release will start.
        if (b.id == kIdPopupOk) SendEndNotice();
        ProcessKey(b.id);
        HDC hdc = ::GetDC(m_hDlgWnd);
        BitBlt(hdc, b.left, b.top, b.width, b.height, m_hCanvasDC, b.left, b.top, SRCCOPY);
        ::ReleaseDC(m_hDlgWnd, hdc);
    }
    CDialog::OnLButtonDown(nFlags, point);
}

void CZorvSetupDlg::OnLButtonUp(UINT nFlags, CPoint point)
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    if (m_nPressedButton != kNoButton) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        // The release picture must reach the canvas before ProcessKey, since the action may swap
        // the button's pictures or draw a popup over this place.
        DrawImage(m_hCanvasDC, MAKELONG(b.drawX, b.drawY), kPictureGroup, b.releaseImage);
    }
    ProcessKey(kIdRelease);
    // The upgrade may have ended the dialog; the button's rectangle is still copied.
    if (m_nPressedButton != kNoButton) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        BitBlt(hdc, b.left, b.top, b.width, b.height, m_hCanvasDC, b.left, b.top, SRCCOPY);
    }
    ::ReleaseDC(m_hDlgWnd, hdc);
    CDialog::OnLButtonUp(nFlags, point);
}

// Works in two steps: a button id only stores its code in m_nPendingCode, and the release id then
// looks that code up in kTransitions for the current screen.
void CZorvSetupDlg::ProcessKey(WORD id)
{
    const int code = FindKeyCode(id);
    if (code < 0) return;
    if (code != kKeyRelease) {
        m_nPendingCode = static_cast<BYTE>(code);
        return;
    }
    // This check comes before the table, so with the flag set a release starts the program and
    // closes the dialog, whatever code is pending.
    if (m_bUnsupported == 1) {
        LaunchProgram(this, kZorvLaunchPath);
        OnOK();
        return;
    }
    for (const Transition& t : kTransitions) {
        if (t.state != m_nScreen || t.code != m_nPendingCode) continue;
        // With m_bPackageFound = 1, a With row compares true with true and is kept, while a
        // Without row compares true with false and is skipped.
        if (t.package != Package::Any && (m_bPackageFound != 0) != (t.package == Package::With)) continue;
        (this->*t.action)();
        // Stored after the action returns, so during the action m_nScreen still holds the old
        // state.
        m_nScreen = t.next;
        break;
    }
    // Reached only on a release: the first number is the release code, not the pending one, and
    // the second is the screen after any transition.
    NKDbgPrintfW(L"key value=%d  %d\r\n", code, m_nScreen);
}

// A question popup: its picture over the screen, OK and Cancel live, the main buttons dead.
void CZorvSetupDlg::ShowQuestionPopup(int image)
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    SetButtonPictures(m_pButtons, kQuestionButtons);
    DrawImage(m_hCanvasDC, kPopupPoint, kPictureGroup, image);
    CopyScreen(hdc);
    ::ReleaseDC(m_hDlgWnd, hdc);
}

void CZorvSetupDlg::ShowUpgradeQuestion()
{
    ShowQuestionPopup(kImageUpgradeQuestion);
}

// The button pictures are left alone and the table stays on kStateMain, so the main buttons keep
// working under the notice.
void CZorvSetupDlg::ShowNoFileNotice()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 280, 67, 780, 117, 0x0000FF, 4,
                             L"업데이트할 파일이 없습니다. 파일을 확인 하여 주세요.", DT_LEFT);
    CopyScreen(hdc);
    ::ReleaseDC(m_hDlgWnd, hdc);
}

// The answers are handled by the kStateLastPopup rows: OK leads to FinishWithShellNotice, Cancel
// to FinishWithoutNotice.
void CZorvSetupDlg::ShowDeleteQuestion()
{
    ShowQuestionPopup(kImageDeleteQuestion);
}

void CZorvSetupDlg::ReturnToMainScreen()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    SetButtonPictures(m_pButtons, kMainScreenButtons);
    DrawImage(m_hCanvasDC, MAKELONG(0, 0), kPictureGroup, kImageBackground);
    // Drawn after the background, which would otherwise cover the lines.
    DrawVersionLines(m_hCanvasDC);
    CopyScreen(hdc);
    ::ReleaseDC(m_hDlgWnd, hdc);
}

void CZorvSetupDlg::FinishWithShellNotice()
{
    NotifyUpgradeDone();
    LaunchProgram(this, kZorvLaunchPath);
    OnOK();
}

void CZorvSetupDlg::FinishWithoutNotice()
{
    LaunchProgram(this, kZorvLaunchPath);
    OnOK();
}

// The width is an absolute length of the bar, not a step or a percentage. Sleep holds up the
// dialog's thread, so no touch is handled meanwhile.
void CZorvSetupDlg::ShowProgress(HDC hdc, int width, DWORD sleepMs)
{
    DrawImagePart(m_hCanvasDC, kProgressPoint, MAKELONG(0, 0), width, 9, kPictureGroup, kImageProgressFill);
    CopyScreen(hdc);
    Sleep(sleepMs);
}

// Runs entirely inside the release handler, so the dialog handles no further touch until it
// returns.
void CZorvSetupDlg::RunUpgrade()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    DrawImage(m_hCanvasDC, kPopupPoint, kPictureGroup, kImageUpgrading);
    CopyScreen(hdc);
    SetButtonPictures(m_pButtons, kNoButtons);
    // The null class name lets a window of any class match by title. The running program is ended
    // before InstallPackage starts.
    if (FindWindowW(nullptr, kZorvWindowTitle)) KillProcessByName(kZorvProgramFile);
    ShowProgress(hdc, 64, 500);
    ShowProgress(hdc, 80, 100);
    ShowProgress(hdc, 107, 100);
    // The bar stands at 107 for as long as this call takes, then jumps to 322 whether or not
    // installs failed.
    const int failed = InstallPackage();
    m_nFailedInstalls = failed;
    ShowProgress(hdc, 322, 100);
    if (failed == 0) {
        DrawImage(m_hCanvasDC, kPopupPoint, kPictureGroup, kImageCompleted);
        CopyScreen(hdc);
        Sleep(2000);
        // A nonzero m_TestCard holds back the notice even after a successful install.
        if (m_TestCard == 0) NotifyUpgradeDone();
    } else {
        // A failed install is never reported as complete: the shell would remove the package.
        ShowUpgradeFailed(hdc);
        Sleep(2000);
    }
    LaunchProgram(this, kZorvLaunchPath);
    // OnOK does not leave this method: the device context is still released below, and control
    // returns through ProcessKey to OnLButtonUp.
    OnOK();
    ::ReleaseDC(m_hDlgWnd, hdc);
}

// Needs m_nFailedInstalls set by the caller, as the log line prints it. The blank popup is drawn
// first so that the two text lines land on top of it.
void CZorvSetupDlg::ShowUpgradeFailed(HDC hdc)
{
    NKDbgPrintfW(L"Upgrade failed: %d install(s) failed\r\n", m_nFailedInstalls);
    DrawImage(m_hCanvasDC, kPopupPoint, kPictureGroup, kImagePopupBlank);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 200, 205, 600, 245, 0x0000FF, 4, kUpgradeFailedText, DT_CENTER);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 200, 250, 600, 290, 0x0000FF, 4, kUpgradeFailedHint, DT_CENTER);
    CopyScreen(hdc);
}
