// CZorvInstallerDlg: hidden start, the card search and start, the copy routine from resident
// flash and the timer-driven status screens.
#include "ZorvInstallerDlg.h"

#include "InstallerNames.h"
#include "contract/outside.h"
#include "toolkit/Canvas.h"
#include "toolkit/Registry.h"

#include <vector>

// Finds the program on the memory card and starts it, with the dialog hidden; that whole run takes
// place inside OnInitDialog, which then posts the quit message. Timer messages drive the other
// paths: status screens, a copy of driver and program files from resident flash to the card, and a
// start from one fixed card name. The screens are composed on an off-screen canvas, so OnInitDC
// and BuildImageGroups have to run before the first of them. m_strStatus is shared as path buffer,
// error text and screen text, so a step overwrites what the step before left there.
const wchar_t* const kCardNames[kCardNameCount] = {L"SDMMC",      L"SDMMCDisk", L"Storage Card",
                                                   L"SDMMC DISK", L"SD CARD",   L"SDMemory"};

// Tells the user that the installation is finished and works after a reboot.
const wchar_t kTextInstalled[] = L"조르브 설치를 완료 하였습니다. \n재부팅 하시면 정상 동작 합니다.";
const wchar_t kTextConnecting[] = L"조르브 연결중...";
// Same message, but asks the user to tick the ZORV option in the SETUP menu instead of rebooting.
const wchar_t kTextInstalledMenu[] =
    L"조르브 설치를 완료 하였습니다. \n SETUP메뉴에서 ZORV 사용함 으로 체크 해주세요!";

namespace {

const wchar_t* const kProgramName = kZorvProgramFile;
const wchar_t* const kProgramFolder = kZorvCardProgramFolder;
// Volume, folder, file. The leading backslash is added here, so the parts carry none: "SDMMC",
// "APPS\Zorv" and "Launcher.cer" give \SDMMC\APPS\Zorv\Launcher.cer.
const wchar_t kPathFormat[] = L"\\%s\\%s\\%s";
const wchar_t kCardFolderKey[] = L"SYSTEM\\StorageManager\\Profiles\\SDMemory";
const wchar_t kCardFolderValue[] = L"Folder";
const wchar_t kFixedCardName[] = L"SDMMC";
// Ten attempts with a 500 ms pause after each failed one: the search gives up after about 5
// seconds.
constexpr int kAttempts = 10;
constexpr DWORD kAttemptPauseMs = 500;

const wchar_t kFlashVolume[] = L"ResidentFlash";
const wchar_t kCardVolume[] = L"SDMMC";
const wchar_t kCardDriverFolder[] = L"APPS\\Zorv";
const wchar_t kCertificateFile[] = L"Launcher.cer";
const wchar_t kProductNameQuery[] = L"\\StringFileInfo\\040704b0\\ProductName";
const wchar_t kCopyFailed[] = L"파일복사 실패";

// Group 1 holds the screens' pictures; only its first (147) is drawn.
const WORD kInstallerImageGroups[] = {kImageGroupEnd, 147, 148, 149, kImageGroupEnd, kImageGroupEnd, 0};
// The count takes in all seven entries, the end marks and the closing 0 included. Building the
// groups and drawing from them both use this one table, so the two cannot disagree.
const ImageGroupTable kInstallerImageTable = {kInstallerImageGroups, sizeof(kInstallerImageGroups) /
                                                                         sizeof(kInstallerImageGroups[0])};

constexpr int kStatusFont = 7;
constexpr COLORREF kStatusColour = 0xFFFFFF;

} // namespace

BEGIN_MESSAGE_MAP(CZorvInstallerDlg, CDialog)
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CZorvInstallerDlg::CZorvInstallerDlg(CWnd* pParent)
    : CDialog(IDD_ZORVINSTALLER_DIALOG, pParent), m_fonts(CFontSet::Faces::GulimOnly), m_hInstance(nullptr),
      m_hCanvasDC(nullptr), m_hCanvasBitmap(nullptr), m_hCanvasOldBitmap(nullptr),
      m_hWndSelf(nullptr), m_rcCanvas{0, 0, 0, 0}, m_pImageGroups{}, m_szCardFolder{}, m_bErrorBox(FALSE)
{
}

// The canvas goes with the process.
CZorvInstallerDlg::~CZorvInstallerDlg() = default;

void CZorvInstallerDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // ShowStatusScreen hides the first picture through this member, so the binding must exist
    // before a screen is shown.
    DDX_Control(pDX, IDC_PICTURE1, m_ctlPicture1);
    DDX_Control(pDX, IDC_PICTURE2, m_ctlPicture2);
}

LRESULT CZorvInstallerDlg::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The background is never erased: the canvas covers it.
    if (message == WM_ERASEBKGND) return 0;
    return CDialog::DefWindowProc(message, wParam, lParam);
}

BOOL CZorvInstallerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    NKDbgPrintfW(L"+++ Execute Zorv INSTALL +++\r\n");

    m_hWndSelf = m_hWnd;
    m_hCanvasDC = nullptr;
    m_hInstance = AfxGetInstanceHandle();

    PAINTSTRUCT paint;
    // This DC is the reference the canvas is created from; it stays valid until EndPaint below, so
    // OnInitDC has to run between the two.
    HDC reference = BeginPaint(m_hWnd, &paint);

    SetWindowText(kInstallerName);
    // Hidden and of zero size; with WS_EX_NOACTIVATE below, the window does not take the
    // activation from what is on screen.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_HIDEWINDOW);
    ModifyStyleEx(WS_EX_CONTEXTHELP, WS_EX_NOACTIVATE);

    OnInitDC(reference);
    m_bErrorBox = FALSE;
    BuildImageGroups();
    // Blocks until a program was started or the attempts ran out. The result is not needed, as the
    // dialog ends either way.
    FindAndRunCardProgram();
    PostQuitMessage(0);

    EndPaint(m_hWnd, &paint);
    return TRUE;
}

// Taps are swallowed: neither button handler passes the message on.
void CZorvInstallerDlg::OnLButtonDown(UINT, CPoint) {}

void CZorvInstallerDlg::OnLButtonUp(UINT, CPoint) {}

void CZorvInstallerDlg::ReportError()
{
    // With m_bErrorBox FALSE, as OnInitDialog sets it, a failure shows no box and its text just
    // stays in m_strStatus.
    if (m_bErrorBox) AfxMessageBox(m_strStatus, MB_OK, 0);
}

// ---- Card search and start --------------------------------------------------------------

BOOL CZorvInstallerDlg::FindAndRunCardProgram()
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CString path;
        // The registry's folder name is tried once, on the first attempt; the nine later ones go
        // through kCardNames.
        if (attempt == 0) {
            DWORD kind = REG_DWORD; // passes the reader's test; a text arrives as text
            if (ReadRegValue(HKEY_LOCAL_MACHINE, kCardFolderKey, &kind, kCardFolderValue, m_szCardFolder) ==
                1) {
                m_strStatus.Format(kPathFormat, m_szCardFolder, kProgramFolder, kProgramName);
                // m_strStatus holds the path even when nothing is there; path is filled just for
                // an existing file and so decides whether a start is tried.
                if (GetFileAttributesW(m_strStatus) != INVALID_FILE_ATTRIBUTES) path = m_strStatus;
            }
        } else {
            for (int i = 0; i < kCardNameCount; ++i)
                m_strCandidate[i].Format(kPathFormat, kCardNames[i], kProgramFolder, kProgramName);
            // The first existing file wins, so the order of kCardNames is the preference: with the
            // program under both SDMMC and Storage Card, SDMMC is used.
            for (int i = 0; i < kCardNameCount; ++i) {
                if (GetFileAttributesW(m_strCandidate[i]) != INVALID_FILE_ATTRIBUTES) {
                    m_strStatus = m_strCandidate[i];
                    path = m_strCandidate[i];
                    break;
                }
            }
        }
        if (!path.IsEmpty() && RunProcess(path)) {
            NKDbgPrintfW(L"ExecuteZorv Path=%s\n", path.GetString());
            return TRUE;
        }
        // Reached when no file was found and also when the start failed; both are tried again.
        Sleep(kAttemptPauseMs);
    }
    m_strStatus.Format(L"%s does not find", kProgramName);
    ReportError();
    // TRUE here as well: the return value does not tell a start from a failed search.
    return TRUE;
}

BOOL CZorvInstallerDlg::RunProcess(const CString& path)
{
    PROCESS_INFORMATION information = {};
    if (!CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, nullptr,
                        &information)) {
        // The caller reports the start's error after this line; the debug output may change it.
        const DWORD error = GetLastError();
        NKDbgPrintfW(L"CreateProcess is failed.\r\n");
        SetLastError(error);
        return FALSE;
    }
    // Closing the handles does not end the new process; it runs on without being waited for.
    CloseHandle(information.hProcess);
    CloseHandle(information.hThread);
    return TRUE;
}

void CZorvInstallerDlg::RunFixedCardProgram()
{
    m_strStatus.Format(kPathFormat, kFixedCardName, kProgramFolder, kProgramName);
    if (RunProcess(m_strStatus)) return;
    // The number is the error RunProcess restored: a start that fails with error 2 gives "NZORV :
    // ERROR=1/2".
    m_strStatus.Format(L"%s/%d", L"NZORV : ERROR=1", static_cast<int>(GetLastError()));
    ReportError();
}

// ---- Driver check and copy --------------------------------------------------------------

BOOL CZorvInstallerDlg::IsOwnDriverBuild(const CString& path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    // A missing file or one without version information counts as another build.
    if (size == 0) return FALSE;
    std::vector<BYTE> block(size + 1);
    BOOL own = FALSE;
    if (GetFileVersionInfoW(path, 0, size, block.data())) {
        LPVOID value = nullptr;
        UINT length = 0;
        if (VerQueryValueW(block.data(), kProductNameQuery, &value, &length) && value != nullptr) {
            const WCHAR* name = static_cast<const WCHAR*>(value);
            const wchar_t* expected = kDriverProductName;
            int i = 0;
            // Stops at the first difference, so a shorter name is not read past its terminator:
            // "Zorv" ends the loop at 4 of 7 units. The expected terminator is not compared, so a
            // longer name with the same beginning matches too.
            while (i < kDriverProductNameUnits && name[i] == expected[i])
                ++i;
            own = i == kDriverProductNameUnits;
        }
    }
    return own;
}

BOOL CZorvInstallerDlg::CopyOneFile(const CString& source, const CString& destination)
{
    // FALSE lets the copy replace an existing destination.
    if (CopyFileW(source, destination, FALSE)) return TRUE;
    // source may be m_strStatus itself, as in CopyFlashToCard, so it no longer holds the path
    // after this line.
    m_strStatus.Format(L"%s/(Error=%d)", kCopyFailed, static_cast<int>(GetLastError()));
    ReportError();
    return FALSE;
}

void CZorvInstallerDlg::CopyFlashToCard()
{
    CString folder;
    folder.Format(L"\\%s\\%s", kCardVolume, kProgramFolder);
    // The result is ignored because the folder may already exist.
    CreateDirectoryW(folder, nullptr);

    // Each copy: the source in m_strStatus, the destination in m_strTarget.
    auto copy = [this](const wchar_t* sourceVolume, const wchar_t* sourceFolder, const wchar_t* file) {
        m_strStatus.Format(kPathFormat, sourceVolume, sourceFolder, file);
        m_strTarget.Format(kPathFormat, kCardVolume, kCardDriverFolder, file);
        CopyOneFile(m_strStatus, m_strTarget);
    };

    CString tested;
    tested.Format(kPathFormat, kCardVolume, kCardDriverFolder, kDriverFile);
    if (!IsOwnDriverBuild(tested)) {
        // Another build of the driver is on the card: its settings go first. The driver itself
        // comes below, from flash; copying the card's file onto itself would gain nothing, and
        // some platforms empty the destination before they read the source.
        copy(kFlashVolume, kDriverSourceFolder, kDriverSettingsFile);
    }
    // A failed copy does not stop the following ones; each overwrites the error text of the one
    // before.
    copy(kFlashVolume, kDriverSourceFolder, kDriverFile);
    copy(kFlashVolume, kDriverSourceFolder, kCertificateFile);
    copy(kFlashVolume, kDriverSourceFolder, kDriverSettingsFile);

    CString pattern;
    pattern.Format(L"\\%s\\%s\\*.*", kFlashVolume, kProgramFolder);
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern, &entry);
    // Nothing to list means nothing to copy, and there is no search handle to close.
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        // Subfolders are handed over too and fail as copies.
        m_strStatus.Format(kPathFormat, kFlashVolume, kProgramFolder, entry.cFileName);
        m_strTarget.Format(kPathFormat, kCardVolume, kProgramFolder, entry.cFileName);
        CopyOneFile(m_strStatus, m_strTarget);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// ---- Screens ------------------------------------------------------------------------------

int CZorvInstallerDlg::OnInitDC(HDC hReferenceDC)
{
    m_rcCanvas = {0, 0, kCanvasWidth, kCanvasHeight};
    return CreateInstallerCanvas(hReferenceDC, kCanvasWidth, kCanvasHeight, &m_hCanvasDC, &m_hCanvasBitmap,
                                 &m_hCanvasOldBitmap);
}

void CZorvInstallerDlg::BuildImageGroups()
{
    BuildImageGroupRows(kInstallerImageTable, m_pImageGroups);
}

int CZorvInstallerDlg::DrawImage(HDC hdc, int x, int y, BYTE group, int index)
{
    return DrawGroupImage(m_imageRes, hdc, x, y, kInstallerImageTable, m_pImageGroups, group, index,
                          m_hInstance);
}

void CZorvInstallerDlg::ShowStatusScreen(LPCWSTR text)
{
    HDC hdc = GetDC(m_hWndSelf);
    m_ctlPicture1.ShowWindow(SW_HIDE);
    // The picture goes onto the canvas before the text, which it would otherwise cover.
    DrawImage(m_hCanvasDC, 0, 0, 1, 1);
    m_strStatus.Format(L"%s", text);
    m_fonts.DrawTextInRect(m_hCanvasDC, 0, 410, 800, 480, kStatusColour, kStatusFont, m_strStatus, DT_CENTER);
    // The finished canvas reaches the window in one transfer, so no half-drawn screen is seen.
    ShowCanvas(hdc);
    ReleaseDC(m_hWndSelf, hdc);
}

void CZorvInstallerDlg::ShowCanvas(HDC hdc)
{
    BitBlt(hdc, m_rcCanvas.x, m_rcCanvas.y, m_rcCanvas.width, m_rcCanvas.height, m_hCanvasDC, 0, 0, SRCCOPY);
}

void CZorvInstallerDlg::OnTimer(UINT_PTR nIDEvent)
{
    switch (nIDEvent) {
    case kTimerInstalled:
        // A window timer repeats until killed, so it is stopped before the work to keep the screen
        // from being drawn again.
        KillTimer(m_hWnd, nIDEvent);
        ShowStatusScreen(kTextInstalled);
        break;
    case kTimerConnecting:
        KillTimer(m_hWnd, nIDEvent);
        ShowStatusScreen(kTextConnecting);
        // Keeps the text visible for a second before the start; the thread handles no messages
        // meanwhile.
        Sleep(1000);
        RunFixedCardProgram();
        PostQuitMessage(0);
        break;
    case kTimerCopyAndRun:
        // The one id that leaves its timer running.
        CopyFlashToCard();
        RunFixedCardProgram();
        PostQuitMessage(0);
        break;
    case kTimerInstalledMenu:
        KillTimer(m_hWnd, nIDEvent);
        ShowStatusScreen(kTextInstalledMenu);
        break;
    case kTimerRun:
        KillTimer(m_hWnd, nIDEvent);
        RunFixedCardProgram();
        PostQuitMessage(0);
        break;
    case kTimerStop105:
    case kTimerStop106:
        KillTimer(m_hWnd, nIDEvent);
        break;
    default:
        break;
    }
    Default();
}
