// The dialog's life: construction, the first screen, the window procedure. Touch handling is
// in ZorvSetupDlg_touch.cpp, program control in _control.cpp.
#include "ZorvSetupDlg.h"

#include "contract/outside.h"
#include "outside/option_store.h"

// Process-wide by design: registered once at program start, before the dialog exists, and
// shared by the dialog's window procedure and the program control that broadcasts it.
UINT g_nEndMessage = 0;

// Windows gives the same number to every program that registers the same string, which lets
// separate processes agree on the message without a fixed value.
void RegisterEndMessage()
{
    g_nEndMessage = RegisterWindowMessageW(kEndMessage);
}

// Touches reach these handlers through the CDialog::WindowProc call at the end of WindowProc, so a
// touch message must not be returned from there early.
BEGIN_MESSAGE_MAP(CZorvSetupDlg, CDialog)
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CZorvSetupDlg::CZorvSetupDlg(CWnd* pParent)
    : CDialog(IDD_ZORVSETUP_DIALOG, pParent), m_pImageGroups{}, m_pScreen(nullptr), m_pButtons(nullptr),
      m_hCanvasDC(nullptr), m_hCanvasBitmap(nullptr), m_hCanvasOldBitmap(nullptr),
      m_hDlgWnd(nullptr), m_rcCanvas{0, 0, 0, 0}, m_nPressedButton(kNoButton), m_nScreen(0),
      m_bUnsupported(0), m_nPendingCode(0), m_szNewVehicle{}, m_szNewAppVer{}, m_szNewFwVer{},
      m_szCurVehicle{}, m_szCurAppVer{}, m_szCurFwVer{}, m_Update_Zorv(0), m_bPackageFound(0), m_TestCard(0)
{
}

// The font set goes first, then the image holder, then the dialog base (reverse member order).
CZorvSetupDlg::~CZorvSetupDlg() = default;

// The order matters: the screen record is set before OnInitDC reads its size, the canvas and the
// image groups exist before DrawImage uses them, and the version lines are composed before they
// are drawn.
BOOL CZorvSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(kUpgraderName);
    m_bUnsupported = 0;

    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_CURRENT_USER, kOptionRegistryKey, 0, nullptr, 0, 0xF003F, nullptr, &key,
                    &disposition);
    // The same option value is stored twice, here in the registry and below in the EEPROM; a
    // change of kOptionValue reaches both.
    const DWORD option = kOptionValue;
    RegSetValueExW(key, kOptionRegistryValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&option),
                   sizeof(option));
    RegCloseKey(key);
    eeprom_write_byte(kOptionAddress, kOptionValue);

    m_hCanvasDC = nullptr;
    m_hDlgWnd = m_hWnd;
    m_pScreen = &g_ZorvScreen;
    m_pButtons = g_ZorvScreen.buttons;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, m_pScreen->x, m_pScreen->y, m_pScreen->width, m_pScreen->height,
                   SWP_SHOWWINDOW);

    // This DC is both the model for the canvas and the target of CopyScreen, so EndPaint has to
    // wait until the finished picture is copied.
    PAINTSTRUCT paint;
    HDC hdc = BeginPaint(m_hWnd, &paint);
    if (!OnInitDC(hdc)) NKDbgPrintfW(L"CZorvSetupDlg::OnInitDC Fail....\r\n");
    BuildImageGroups();
    DrawImage(m_hCanvasDC, MAKELONG(0, 0), kPictureGroup, kImageBackground);

    // Both sides must match exactly; an 800x600 display, for example, skips the card examination
    // and gets the unsupported lines instead. Either branch fills the texts that DrawVersionLines
    // shows next.
    if (GetSystemMetrics(SM_CXSCREEN) == 800 && GetSystemMetrics(SM_CYSCREEN) == 480) {
        m_nScreen = 0;
        ExamineCard();
    } else {
        m_bUnsupported = 1;
        ComposeUnsupportedLines();
    }
    DrawVersionLines(m_hCanvasDC);
    m_FontSet.DrawTextInRect(m_hCanvasDC, 0, 0, 200, 50, 0xFFFFFF, 2, L"Ver:0.26", DT_CENTER);

    CopyScreen(hdc);
    EndPaint(m_hWnd, &paint);
    return TRUE;
}

// Painting here means copying the canvas to the window. Cases that break still go on to the base
// class; the end message and WM_ERASEBKGND return on their own.
LRESULT CZorvSetupDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The number is known at run time, so it cannot be a case label. Without the zero test, a
    // failed registration would make message 0 (WM_NULL) look like the end message.
    if (message == g_nEndMessage && g_nEndMessage != 0) {
        NKDbgPrintfW(L"Rev msg End %d, %d\r\n", static_cast<int>(wParam), static_cast<int>(lParam));
        NKDbgPrintfW(L"Rev msg End %d, %d\r\n", static_cast<int>(wParam), static_cast<int>(lParam));
        return CDialog::WindowProc(message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT: {
        NKDbgPrintfW(L"WM_PAINT\r\n");
        // GetDC does not validate the update region as BeginPaint would; that is left to the base
        // class call after the switch.
        HDC hdc = ::GetDC(m_hDlgWnd);
        // The text goes into the canvas itself, so later copies such as kRefreshMessage show it
        // too.
        DrawVersionLines(m_hCanvasDC);
        BitBlt(hdc, m_rcCanvas.x, m_rcCanvas.y, m_rcCanvas.width, m_rcCanvas.height, m_hCanvasDC,
               m_rcCanvas.x, m_rcCanvas.y, SRCCOPY);
        ::ReleaseDC(m_hDlgWnd, hdc);
        break;
    }
    // The base class is bypassed, so no background fill flashes up before the canvas is copied.
    case WM_ERASEBKGND:
        return 0;
    case kFullScreenMessage: {
        NKDbgPrintfW(L"WM_ZORV_FULLSCREEN\r\n");
        HDC hdc = ::GetDC(m_hDlgWnd);
        // With wParam 1 the canvas is copied unchanged; other values first draw the notice into
        // it, where it stays until something is drawn over it.
        if (wParam != 1)
            m_FontSet.DrawTextInRect(m_hCanvasDC, 200, 100, 500, 250, 0xFFFFFF, 5,
                                     L"Zorv Board(Audio Interface) is not connected.", DT_CENTER);
        BitBlt(hdc, m_rcCanvas.x, m_rcCanvas.y, m_rcCanvas.width, m_rcCanvas.height, m_hCanvasDC,
               m_rcCanvas.x, m_rcCanvas.y, SRCCOPY);
        ::ReleaseDC(m_hDlgWnd, hdc);
        break;
    }
    case kRefreshMessage: {
        HDC hdc = ::GetDC(m_hDlgWnd);
        BitBlt(hdc, m_rcCanvas.x, m_rcCanvas.y, m_rcCanvas.width, m_rcCanvas.height, m_hCanvasDC,
               m_rcCanvas.x, m_rcCanvas.y, SRCCOPY);
        ::ReleaseDC(m_hDlgWnd, hdc);
        break;
    }
    case kCarInfoMessage:
        NKDbgPrintfW(L"WM_ZORV_CARINFO wParam=0x%x, lParam=0x%x\r\n", static_cast<unsigned>(wParam),
                     static_cast<unsigned>(lParam));
        break;
    case kZorvMessage:
        NKDbgPrintfW(L"WM_ZORV_MSG wParam=0x%x, lParam=0x%x\r\n", static_cast<unsigned>(wParam),
                     static_cast<unsigned>(lParam));
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}
