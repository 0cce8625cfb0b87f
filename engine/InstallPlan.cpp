// The upgrade itself: the plan of the update type, step by step.
#include "FileOperations.h"
#include "InstallObserver.h"
#include "PlanTables.h"
#include "PreInstallCheck.h"

#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "upgrader/ZorvSetupDlg.h"

int CZorvSetupDlg::RunInstallPlan()
{
    return RunInstallPlan(nullptr);
}

// Nothing on the head unit changes before the whole plan has passed its checks: a card that
// lacks a file or a flash without room is refused as it is, and the installation stays whole.
// The program is staged before anything in "\NAND\ZORV\" changes: when that fails the plan
// stops there. In move mode the card keeps the whole package until the plan has succeeded, so
// that a failed or interrupted plan can run again from the same card.
int CZorvSetupDlg::RunInstallPlan(InstallObserver* observer)
{
    const InstallPlan* plan = FindInstallPlan(m_Update_Zorv);
    if (!plan) return 0;
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(*plan, steps);

    PreInstallFailures checkFailures;
    const bool passed = CheckBeforeInstall(*plan, &checkFailures);
    if (observer) observer->OnSignatureChecked(checkFailures.signature);
    if (!passed) {
        if (observer) {
            for (const RecordCheckFailure& failure : checkFailures.record)
                observer->OnRecordCheckFailed(failure);
            for (const FileCheckResult& failure : checkFailures.manifest)
                observer->OnCheckFailed(failure);
            for (const PlanCheckFailure& failure : checkFailures.plan)
                observer->OnPlanCheckFailed(failure);
        }
        return checkFailures.Count();
    }
    RecoverInterruptedInstall();
    PlanRun run;
    m_pPlanRun = &run;
    if (plan->program) {
        CString program;
        StepPaths({StepKind::Program, plan->program}, &program, nullptr);
        if (observer)
            for (int j = 0; j < count; ++j)
                if (steps[j].kind == StepKind::Program) observer->OnStepStart(j, count, steps[j]);
        if (!StageProgram(run, program)) {
            NKDbgPrintfW(L"%s\tfile Copy fail !!! \r\n", static_cast<const wchar_t*>(program));
            EndPlanRun(run, false, false);
            m_pPlanRun = nullptr;
            if (observer) {
                for (int j = 0; j < count; ++j) {
                    CString from, to;
                    StepPaths(steps[j], &from, &to);
                    observer->OnStep(steps[j], from, to,
                                     steps[j].kind == StepKind::Program ? kStepFailed : kStepNotRun);
                }
            }
            return 1;
        }
    }

    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const PlanStep& step = steps[i];
        CString source, destination;
        StepPaths(step, &source, &destination);
        if (observer) observer->OnStepStart(i, count, step);
        int result = kStepDone;
        switch (step.kind) {
        case StepKind::DeleteSettings:
            DeleteFileW(kSettingsFile);
            break;
        case StepKind::Clear:
            ClearInstallFolder();
            break;
        case StepKind::Program:
        case StepKind::Library:
            result = CopyUpdateFile(source, destination) ? kStepDone : kStepFailed;
            break;
        case StepKind::Firmware: {
            CString name;
            result = CopyFirmwareImage(step.name, &name);
            if (result != kFirmwareNoMatch) {
                StepPaths(step, &source, &destination, name);
                result = result ? kStepDone : kStepFailed;
            } else {
                result = kStepNoMatch;
            }
            break;
        }
        }
        if (result == kStepFailed) ++failed;
        if (observer) observer->OnStep(step, source, destination, result);
    }
    // Never a success without the plan's program in place.
    if (failed == 0 && plan->program && !ProbeExists(kInstalledProgram)) failed = 1;
    EndPlanRun(run, failed == 0, !m_TestCard);
    m_pPlanRun = nullptr;
    return failed;
}
