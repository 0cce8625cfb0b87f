// The program ZorvRefit: its one application object and the start-up registration of "End".
#include "ZorvSetupDlg.h"

namespace {
struct RegisterAtStart {
    RegisterAtStart() { AfxAddStartupCall(&RegisterEndMessage); }
} g_registerAtStart;
} // namespace

CZorvRefitApp theApp;
