// Screens and touch handling: hit test, the key table, the transition table and the upgrade.
#include "ZorvSetupDlg.h"

#include "contract/outside.h"

namespace {

// Package: -1 any, 0 only without a package, 1 only with one.
struct Transition {
    int state;
    BYTE code;
    int package;
    void (CZorvSetupDlg::*action)();
    int next;
};

const Transition kTransitions[] = {
    {0, 22, 1, &CZorvSetupDlg::ShowUpgradeQuestion, 1}, {0, 22, 0, &CZorvSetupDlg::ShowNoFileNotice, 0},
    {0, 25, -1, &CZorvSetupDlg::ShowDeleteQuestion, 2}, {1, 4, -1, &CZorvSetupDlg::RunUpgrade, 2},
    {1, 5, -1, &CZorvSetupDlg::ReturnToMainScreen, 0},  {2, 4, -1, &CZorvSetupDlg::FinishWithShellNotice, 2},
    {2, 5, -1, &CZorvSetupDlg::FinishWithoutNotice, 2},
};

const DWORD kPopupPoint = MAKELONG(200, 175);
const DWORD kProgressPoint = MAKELONG(238, 268);

} // namespace

void CZorvSetupDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    // The point's 16-bit words as they came, unsigned.
    m_nPressedButton = HitTest(m_pScreen, static_cast<WORD>(point.x), static_cast<WORD>(point.y));
    if (m_nPressedButton != 255) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        DrawImage(m_hCanvasDC, MAKELONG(b.drawX, b.drawY), 1, b.pressImage);
        if (b.id == 1052) SendEndNotice();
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
    if (m_nPressedButton != 255) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        DrawImage(m_hCanvasDC, MAKELONG(b.drawX, b.drawY), 1, b.releaseImage);
    }
    ProcessKey(1000);
    // The upgrade may have ended the dialog; the button's rectangle is still copied.
    if (m_nPressedButton != 255) {
        const ZorvButton& b = m_pButtons[m_nPressedButton];
        BitBlt(hdc, b.left, b.top, b.width, b.height, m_hCanvasDC, b.left, b.top, SRCCOPY);
    }
    ::ReleaseDC(m_hDlgWnd, hdc);
    CDialog::OnLButtonUp(nFlags, point);
}

void CZorvSetupDlg::ProcessKey(WORD id)
{
    const int code = FindKeyCode(id);
    if (code < 0) return;
    if (code != 0) {
        m_nPendingCode = static_cast<BYTE>(code);
        return;
    }
    if (m_bUnsupported == 1) {
        LaunchProgram(this, kZorvLaunchPath);
        OnOK();
        return;
    }
    for (const Transition& t : kTransitions) {
        if (t.state != m_nScreen || t.code != m_nPendingCode) continue;
        if (t.package >= 0 && (m_bPackageFound != 0) != (t.package == 1)) continue;
        (this->*t.action)();
        m_nScreen = t.next;
        break;
    }
    NKDbgPrintfW(L"key value=%d  %d\r\n", code, m_nScreen);
}

void CZorvSetupDlg::CopyScreen(HDC hdc)
{
    BitBlt(hdc, 0, 0, 800, 480, m_hCanvasDC, 0, 0, SRCCOPY);
}

// A question popup: its picture over the screen, OK and Cancel live, the main buttons dead.
void CZorvSetupDlg::ShowQuestionPopup(int image)
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    m_pButtons[0].pressImage = m_pButtons[0].releaseImage = 0;
    m_pButtons[1].pressImage = m_pButtons[1].releaseImage = 0;
    m_pButtons[2].pressImage = 12;
    m_pButtons[2].releaseImage = 13;
    m_pButtons[3].pressImage = 10;
    m_pButtons[3].releaseImage = 11;
    DrawImage(m_hCanvasDC, kPopupPoint, 1, image);
    CopyScreen(hdc);
    ::ReleaseDC(m_hDlgWnd, hdc);
}

void CZorvSetupDlg::ShowUpgradeQuestion()
{
    ShowQuestionPopup(2);
}

void CZorvSetupDlg::ShowNoFileNotice()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 280, 67, 780, 117, 0x0000FF, 4,
                             L"업데이트할 파일이 없습니다. 파일을 확인 하여 주세요.", DT_LEFT);
    CopyScreen(hdc);
    ::ReleaseDC(m_hDlgWnd, hdc);
}

void CZorvSetupDlg::ShowDeleteQuestion()
{
    ShowQuestionPopup(15);
}

void CZorvSetupDlg::ReturnToMainScreen()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    m_pButtons[0].pressImage = 6;
    m_pButtons[0].releaseImage = 7;
    m_pButtons[1].pressImage = 8;
    m_pButtons[1].releaseImage = 9;
    m_pButtons[2].pressImage = m_pButtons[2].releaseImage = 0;
    m_pButtons[3].pressImage = m_pButtons[3].releaseImage = 0;
    DrawImage(m_hCanvasDC, MAKELONG(0, 0), 1, 1);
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

void CZorvSetupDlg::ShowProgress(HDC hdc, int width, DWORD sleepMs)
{
    DrawImagePart(m_hCanvasDC, kProgressPoint, MAKELONG(0, 0), width, 9, 1, 5);
    CopyScreen(hdc);
    Sleep(sleepMs);
}

void CZorvSetupDlg::RunUpgrade()
{
    HDC hdc = ::GetDC(m_hDlgWnd);
    DrawImage(m_hCanvasDC, kPopupPoint, 1, 3);
    CopyScreen(hdc);
    for (int row = 0; row < 4; ++row)
        m_pButtons[row].pressImage = m_pButtons[row].releaseImage = 0;
    if (FindWindowW(nullptr, kZorvWindowTitle)) KillProcessByName(kZorvProgramFile);
    ShowProgress(hdc, 64, 500);
    ShowProgress(hdc, 80, 100);
    ShowProgress(hdc, 107, 100);
    const int failed = InstallPackage();
    m_nFailedInstalls = failed;
    ShowProgress(hdc, 322, 100);
    if (failed == 0) {
        DrawImage(m_hCanvasDC, kPopupPoint, 1, 4);
        CopyScreen(hdc);
        Sleep(2000);
        if (m_TestCard == 0) NotifyUpgradeDone();
    } else {
        // A failed install is never reported as complete: the shell would remove the package.
        ShowUpgradeFailed(hdc);
        Sleep(2000);
    }
    LaunchProgram(this, kZorvLaunchPath);
    OnOK();
    ::ReleaseDC(m_hDlgWnd, hdc);
}

void CZorvSetupDlg::ShowUpgradeFailed(HDC hdc)
{
    NKDbgPrintfW(L"Upgrade failed: %d install(s) failed\r\n", m_nFailedInstalls);
    DrawImage(m_hCanvasDC, kPopupPoint, 1, 14);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 200, 205, 600, 245, 0x0000FF, 4, kUpgradeFailedText, DT_CENTER);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 200, 250, 600, 290, 0x0000FF, 4, kUpgradeFailedHint, DT_CENTER);
    CopyScreen(hdc);
}
