// The upgrade itself: the plan of the update type, step by step.
#include "InstallObserver.h"
#include "PlanTables.h"

#include "detection/ZorvPaths.h"
#include "upgrader/ZorvSetupDlg.h"

namespace {

// The program file itself, not a folder that happens to carry its name.
bool ProgramOnCard(const wchar_t* path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

int CZorvSetupDlg::RunInstallPlan()
{
    return RunInstallPlan(nullptr);
}

int CZorvSetupDlg::RunInstallPlan(InstallObserver* observer)
{
    const InstallPlan* plan = FindInstallPlan(m_Update_Zorv);
    if (!plan) return 0;
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(*plan, steps);

    int failed = 0;
    for (int i = 0; i < count; ++i) {
        const PlanStep& step = steps[i];
        CString source, destination;
        StepPaths(step, &source, &destination);
        int result = kStepDone;
        switch (step.kind) {
        case StepKind::DeleteSettings:
            DeleteFileW(kSettingsFile);
            break;
        case StepKind::Clear: {
            // Emptying the folder for a program that has left the card since detection would
            // leave the head unit without any program: then nothing is changed at all.
            CString program = CString(kCardFolder) + plan->program;
            if (!ProgramOnCard(program)) {
                NKDbgPrintfW(L"%s\tfile missing, Zorv folder kept !!! \r\n",
                             static_cast<const wchar_t*>(program));
                if (observer) {
                    for (int j = i; j < count; ++j) {
                        CString from, to;
                        StepPaths(steps[j], &from, &to);
                        observer->OnStep(steps[j], from, to,
                                         steps[j].kind == StepKind::Program ? kStepFailed : kStepNotRun);
                    }
                }
                return failed + 1;
            }
            ClearInstallFolder();
            break;
        }
        case StepKind::Program:
        case StepKind::Library:
            result = CopyUpdateFile(source, destination) ? kStepDone : kStepFailed;
            break;
        case StepKind::Firmware: {
            CString name;
            result = CopyFirmwareImage(step.name, &name);
            if (result != kFirmwareNoMatch) {
                source = CString(kCardFolder) + name;
                destination = CString(kInstallFolder) + name;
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
    return failed;
}
