// CZorvInstallerDlg: the installer's one dialog. It never shows itself: OnInitDialog hides it,
// starts the Zorv program found on the SD card and posts the quit. WM_TIMER ids 100..106 that
// reach it from outside meanwhile paint status screens, copy from resident flash to the card or
// start the card program from its fixed path.
#pragma once

#include "zplatform.h"
#include "framework/framework.h"
#include "toolkit/FontSet.h"
#include "toolkit/ImageRes.h"

#define IDD_ZORVINSTALLER_DIALOG 102
#define IDC_PICTURE1 1027
#define IDC_PICTURE2 1028

// Timer ids the dialog answers.
enum : UINT_PTR {
    kTimerInstalled = 100,     // status screen "installation finished, restart"
    kTimerConnecting = 101,    // status screen "connecting", then the fixed start, then the end
    kTimerCopyAndRun = 102,    // copy from resident flash, the fixed start, the end
    kTimerInstalledMenu = 103, // status screen "installation finished, tick SETUP"
    kTimerRun = 104,           // the fixed start, the end
    kTimerStop105 = 105,
    kTimerStop106 = 106,
};

// The fixed card folder names, in probing order.
constexpr int kCardNameCount = 6;
extern const wchar_t* const kCardNames[kCardNameCount];

// The installer's canvas rectangle: each value 32-bit.
struct InstallerRect {
    int x;
    int y;
    int width;
    int height;
};

class CZorvInstallerDlg : public CDialog {
  public:
    explicit CZorvInstallerDlg(CWnd* pParent = nullptr);
    ~CZorvInstallerDlg() override;

    // ---- Card search and start ------------------------------------------------------------
    // Up to ten attempts, 500 ms apart, to find and start the Zorv program in the program folder
    // of a card (the card's folder from the registry first, then each known card name). Always TRUE.
    BOOL FindAndRunCardProgram();
    // TRUE when the process was created; both handles are closed at once.
    BOOL RunProcess(const CString& path);
    // Starts the Zorv program on the card of the fixed name; on failure leaves the error text in
    // m_strStatus.
    void RunFixedCardProgram();

    // ---- Driver check and copy --------------------------------------------------------------
    // TRUE when the German (040704b0) product name begins with the own driver build's.
    BOOL IsOwnDriverBuild(const CString& path);
    // CopyFileW, overwriting; on failure the error text goes to m_strStatus.
    BOOL CopyOneFile(const CString& source, const CString& destination);
    void CopyFlashToCard();

    // ---- Screens ------------------------------------------------------------------------------
    void ShowStatusScreen(LPCWSTR text);
    void ShowCanvas(HDC hdc);
    // Canvas of 800x480 compatible with the reference DC; 1 when it exists.
    int OnInitDC(HDC hReferenceDC);
    void BuildImageGroups();
    int DrawImage(HDC hdc, int x, int y, BYTE group, int index);

    afx_msg void OnTimer(UINT_PTR nIDEvent);

    // ---- Members, in this order ---------------------------------------------------------------
    CImageRes m_imageRes;
    CFontSet m_fonts;
    HINSTANCE m_hInstance;
    HDC m_hCanvasDC;
    HBITMAP m_hCanvasBitmap;
    HGDIOBJ m_hCanvasOldBitmap;
    HWND m_hWndSelf;
    InstallerRect m_rcCanvas;
    const WORD* m_pImageGroups[4];
    CString m_strStatus;
    CString m_strCandidate[kCardNameCount];
    CString m_strTarget;
    WCHAR m_szCardFolder[100];
    BOOL m_bErrorBox;
    CStatic m_ctlPicture1;
    CStatic m_ctlPicture2;

  protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;

    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);

    DECLARE_MESSAGE_MAP()

  private:
    // Shows an error text when the error box is on.
    void ReportError();
};

// The status texts of timer ids 100, 101 and 103.
extern const wchar_t kTextInstalled[];
extern const wchar_t kTextConnecting[];
extern const wchar_t kTextInstalledMenu[];
