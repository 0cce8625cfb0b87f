// The installer's application object.
#include "ZorvInstaller.h"

#include "ZorvInstallerDlg.h"

#include "contract/outside.h"

BEGIN_MESSAGE_MAP(CZorvInstallerApp, CWinApp)
END_MESSAGE_MAP()

CZorvInstallerApp::CZorvInstallerApp() : CWinApp(nullptr) {}

CZorvInstallerApp theApp;

const char* const kProgramSummary =
    "The installer: finds the card, starts the program the card carries in its \"" ZORV_CARD_PROGRAM_FOLDER
    "\"\nfolder, and ends.";

BOOL CZorvInstallerApp::InitInstance()
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kInstallerName);
    bool running = false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        NKDbgPrintfW(L"ZORV is already executing...\r\n");
        running = true;
    }
    // Never closed: the name marks a running copy for as long as this process lives.
    if (mutex != nullptr) ReleaseMutex(mutex);
    if (running) return FALSE;

    SetRegistryKey(L"Setup Application");
    CZorvInstallerDlg dlg(nullptr);
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
