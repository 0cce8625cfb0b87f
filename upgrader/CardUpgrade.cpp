#include "CardUpgrade.h"

#include "ZorvSetupDlg.h"

#include "detection/Probe.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "package/PackageNames.h"

CardUpgrade::CardUpgrade(Examination examination, DetectionListener* listener) : dialog_(new CZorvSetupDlg)
{
    dialog_->ExamineCard(examination, listener);
}

CardUpgrade::~CardUpgrade() = default;

DWORD CardUpgrade::UpdateType() const
{
    return dialog_->m_Update_Zorv;
}

bool CardUpgrade::PackageFound() const
{
    return dialog_->m_bPackageFound != 0;
}

bool CardUpgrade::TestCard() const
{
    return dialog_->m_TestCard != 0;
}

VersionLines CardUpgrade::Offered() const
{
    return {dialog_->m_szNewVehicle, dialog_->m_szNewAppVer, dialog_->m_szNewFwVer};
}

VersionLines CardUpgrade::Installed() const
{
    return {dialog_->m_szCurVehicle, dialog_->m_szCurAppVer, dialog_->m_szCurFwVer};
}

void CardUpgrade::ReadInstalled()
{
    dialog_->ComposeInstalledLines();
}

std::vector<ForeseenStep> CardUpgrade::Plan() const
{
    std::vector<ForeseenStep> foreseen;
    const InstallPlan* plan = FindInstallPlan(dialog_->m_Update_Zorv);
    if (!plan) return foreseen;
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(*plan, steps);
    for (int i = 0; i < count; ++i) {
        ForeseenStep s;
        s.step = steps[i];
        CString image;
        if (steps[i].kind == StepKind::Firmware) s.present = FindFirmwareImage(steps[i].name, &image) ? 1 : 0;
        StepPaths(steps[i], &s.source, &s.destination, image);
        if (steps[i].kind == StepKind::Program || steps[i].kind == StepKind::Library)
            s.present = ProbeExists(s.source) ? 1 : 0;
        foreseen.push_back(s);
    }
    return foreseen;
}

bool CardUpgrade::CheckBeforeInstall(PreInstallFailures* failures, const HashProgress& progress) const
{
    const InstallPlan* plan = dialog_->m_bPackageFound ? FindInstallPlan(dialog_->m_Update_Zorv) : nullptr;
    return !plan || ::CheckBeforeInstall(*plan, failures, progress);
}

int CardUpgrade::Install(InstallObserver* observer, const char* program)
{
    if (program) dialog_->m_pszInstallerName = program;
    return dialog_->m_bPackageFound ? dialog_->RunInstallPlan(observer) : 0;
}

bool CardUpgrade::Stopped() const
{
    return dialog_->m_bInstallStopped;
}

DWORD CardUpgrade::Detect()
{
    CZorvSetupDlg dialog;
    dialog.DetectCardPackage();
    return dialog.m_Update_Zorv;
}
