// CZorvSetupDlg: the upgrader's one dialog. It owns all state of an upgrade: the toolkit
// objects and canvas, the screen state, the six version lines and what the card offers.
//
// Its operations are spread over files by subsystem: card detection and the version lines
// in detection/, the file operations and installation plans in engine/, the canvas in
// ZorvSetupDlg_canvas.cpp, the rest here in upgrader/.
#pragma once

#include "zplatform.h"
#include "contract/outside.h"
#include "detection/CardExamination.h"
#include "framework/framework.h"
#include "toolkit/FontSet.h"
#include "toolkit/ImageRes.h"
#include "upgrader/ScreenTables.h"

#define IDD_ZORVSETUP_DIALOG 102

// Length of each version line, terminator included.
constexpr int kLineLength = 260;

class InstallObserver;
class DetectionListener;
struct PlanRun;

class CZorvSetupDlg : public CDialog {
  public:
    explicit CZorvSetupDlg(CWnd* pParent = nullptr);
    ~CZorvSetupDlg() override;

    // ---- Dialog life and window procedure (ZorvSetupDlg.cpp) -------------------------------
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- Screens and touch handling (ZorvSetupDlg_touch.cpp) -------------------------------
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    void ProcessKey(WORD id);
    // Actions of the transition table.
    void ShowUpgradeQuestion();
    void ShowNoFileNotice();
    void ShowDeleteQuestion();
    void RunUpgrade();
    void ReturnToMainScreen();
    void FinishWithShellNotice();
    void FinishWithoutNotice();

    // ---- Control of the running Zorv program (ZorvSetupDlg_control.cpp) ---------------------
    // Virtual so that the screen tests can watch them without other processes.
    virtual void SendEndNotice();
    virtual int KillProcessByName(LPCWSTR name);
    virtual int LaunchProgram(CWnd* pOwner, LPCWSTR path);
    virtual void NotifyUpgradeDone();

    // ---- Card examination (the card part of the dialog's initialisation) -----------------
    // Looks for the test marker, runs the detection, creates the installation folder when a
    // package was found (not when read only: the card tool's inspect leaves the device as it is)
    // and composes the six lines. `listener` hears every probe of the detection.
    void ExamineCard(CardExamination examination = CardExamination::PrepareInstall,
                     DetectionListener* listener = nullptr);

    // ---- Detection and version lines (detection/) ------------------------------------------
    // Sets m_Update_Zorv; nonzero when a package was found.
    BOOL DetectCardPackage();
    BOOL DetectCardPackage(DetectionListener* listener);
    // A string field of a file's version resource; empty when it cannot be read.
    CString GetVersionString(CString path, CString key);
    void ComposeNewPackageLines();
    void ComposeInstalledLines();
    // The lines of a display the upgrade does not support.
    void ComposeUnsupportedLines();

    // ---- Upgrade engine (engine/) ----------------------------------------------------------
    // Installs one file by copy (test card) or move, keeping the old destination until the new
    // file is complete. Returns 1 when the file is in place, 0 when it could not be installed.
    int CopyUpdateFile(CString source, CString destination);
    // Installs the first card file matching a firmware-image pattern. Returns 1 when installed,
    // 0 when it could not be installed, kFirmwareNoMatch when no card file matches. The name of
    // the file that was installed (or tried) is given back through pName.
    int CopyFirmwareImage(CString pattern, CString* pName = nullptr);
    static constexpr int kFirmwareNoMatch = -1;
    // Empties the installation folder and re-creates it. Returns 0.
    int ClearInstallFolder();
    // Runs the plan of m_Update_Zorv. Returns 0 when every install succeeded, otherwise the
    // number of installs that failed (or of files that failed the checks made first, when the plan
    // did not run). The observer, when given, hears every step's outcome and may stop the plan
    // between steps (m_bInstallStopped). The unit's install history hears it begin, each step and
    // its end; an install that ends well leaves its record (engine/InstallRecord.h).
    int RunInstallPlan();
    int RunInstallPlan(InstallObserver* observer);

    // ---- Canvas (ZorvSetupDlg_canvas.cpp) --------------------------------------------------
    // Creates the offscreen canvas compatible with a window DC: 1 when it exists, 0 otherwise.
    int OnInitDC(HDC hWindowDC);
    void BuildImageGroups();
    // point: x in the low, y in the high 16 bits.
    void DrawImage(HDC hdc, DWORD point, BYTE group, int index);
    void DrawImagePart(HDC hdc, DWORD point, DWORD sourcePoint, int width, int height, BYTE group, int index);
    // The six lines in their rows of the two boxes: white, font 4, centred.
    void DrawVersionLines(HDC hdc);

    // ---- Members, in this order ------------------------------------------------------------
    CImageRes m_ImageRes;
    const WORD* m_pImageGroups[4]; // start of each group of the image group table
    const ZorvScreen* m_pScreen;   // the screen record
    ZorvButton* m_pButtons;        // the button table
    CFontSet m_FontSet;
    HDC m_hCanvasDC;
    HBITMAP m_hCanvasBitmap;
    HGDIOBJ m_hCanvasOldBitmap;
    HWND m_hDlgWnd;                    // copy of the dialog's window handle
    ZorvRect16 m_rcCanvas;             // (0, 0, 800, 480) from the screen record
    BYTE m_nPressedButton;             // button of the last touch-down, kNoButton = none
    int m_nScreen;                     // screen state: main, upgrade question, last popup
    int m_bUnsupported;                // 1 when the display is not 800x480
    BYTE m_nPendingCode;               // action code of the last touch-down
    WCHAR m_szNewVehicle[kLineLength]; // what the card offers
    WCHAR m_szNewAppVer[kLineLength];
    WCHAR m_szNewFwVer[kLineLength];
    WCHAR m_szCurVehicle[kLineLength]; // what the installation folder holds
    WCHAR m_szCurAppVer[kLineLength];
    WCHAR m_szCurFwVer[kLineLength];
    DWORD m_Update_Zorv; // update type found on the card, 0 = none
    int m_bPackageFound;
    int m_TestCard; // 1: the card holds the test marker (copy, not move)

    // Installs that failed in the last upgrade (0 = it went through).
    int m_nFailedInstalls = 0;
    // The plan run in progress, while RunInstallPlan runs: the copies and the clear work within it.
    PlanRun* m_pPlanRun = nullptr;
    // The last RunInstallPlan was stopped by its observer, at a point where the unit was whole.
    bool m_bInstallStopped = false;
    // The program that installs, as the unit's install history names it.
    const char* m_pszInstallerName = ZORV_UPGRADER_PROGRAM;

  protected:
    // Installs the package for the upgrade screen; virtual for the screen tests.
    virtual int InstallPackage() { return RunInstallPlan(); }

  private:
    // The whole canvas to the screen.
    void CopyScreen(HDC hdc);
    void ShowQuestionPopup(int image);
    void ShowProgress(HDC hdc, int width, DWORD sleepMs);
    void ShowUpgradeFailed(HDC hdc);

    DECLARE_MESSAGE_MAP()
};

// The notice drawn over the popup area when an upgrade did not go through, in two lines.
constexpr const wchar_t* kUpgradeFailedText = L"업그레이드에 실패하였습니다.";
constexpr const wchar_t* kUpgradeFailedHint = L"SD 카드를 확인 하여 주세요.";

// Identifier of the registered end message, taken once at program start.
extern UINT g_nEndMessage;
// Registers the end message; the program's start runs it before InitInstance.
void RegisterEndMessage();
