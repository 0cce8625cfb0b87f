// CZorvInstallerApp: one copy at a time, the hidden dialog run modally, never a message loop.
#pragma once

#include "framework/framework.h"

class CZorvInstallerApp : public CWinApp {
  public:
    CZorvInstallerApp();
    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
