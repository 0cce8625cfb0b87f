// The upgrader program: its one application object and the start-up registration of the end
// message.
#include "ZorvRefit.h"

#include "ZorvSetupDlg.h"

#include "contract/outside.h"

namespace {
struct RegisterAtStart {
    RegisterAtStart() { AfxAddStartupCall(&RegisterEndMessage); }
} g_registerAtStart;
} // namespace

CZorvRefitApp::CZorvRefitApp() : CWinApp(kUpgraderName) {}

CZorvRefitApp theApp;

const char* const kProgramSummary =
    "The upgrader: shows the versions the card offers and those installed, and installs the\n"
    "card's package when its screen is touched (zorvctl tap, or --display sdl).";

BOOL CZorvRefitApp::InitInstance()
{
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kUpgraderName);
    const bool running = GetLastError() == ERROR_ALREADY_EXISTS;
    // The handle stays open: the name lives as long as this instance.
    if (mutex) ReleaseMutex(mutex);
    if (running) return FALSE;

    SetRegistryKey(L"Local AppWizard-Generated Applications");
    CZorvSetupDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
