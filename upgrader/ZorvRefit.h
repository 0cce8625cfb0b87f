// CZorvRefitApp: one copy at a time, its one dialog run modally, then the process ends.
#pragma once

#include "framework/framework.h"

class CZorvRefitApp : public CWinApp {
  public:
    CZorvRefitApp();
    BOOL InitInstance() override;
};
