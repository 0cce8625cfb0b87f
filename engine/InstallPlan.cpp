// The upgrade itself: the plan of the update type, step by step.
#include "FileNames.h"
#include "FileOperations.h"
#include "InstallObserver.h"
#include "InstallRecord.h"
#include "PlanTables.h"
#include "PreInstallCheck.h"

#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "upgrader/ZorvSetupDlg.h"

#include "common/text_encoding.h"

int CZorvSetupDlg::RunInstallPlan()
{
    return RunInstallPlan(nullptr);
}

// Nothing on the head unit changes before the whole plan has passed its checks: a card that
// lacks a file or a flash without room is refused as it is, and the installation stays whole.
// The program is staged before anything in "\NAND\ZORV\" changes: when that fails the plan
// stops there. In move mode the card keeps the whole package until the plan has succeeded, so
// that a failed or interrupted plan can run again from the same card.
namespace {

RecordedLines LinesOf(const WCHAR* vehicle, const WCHAR* appVersion, const WCHAR* fwVersion)
{
    return {WideToUtf8(vehicle), WideToUtf8(appVersion), WideToUtf8(fwVersion)};
}

// The SHA-256 of the card's manifest as the check read it, naming the card an install came
// from; empty without one.
std::string ManifestDigest(const PreInstallFailures& check)
{
    FileHasher hasher;
    BYTE digest[kSha256Size];
    if (!check.manifestFound || !hasher.HashBytes(check.manifestBytes, digest)) return std::string();
    return DigestHex(digest);
}

} // namespace

int CZorvSetupDlg::RunInstallPlan(InstallObserver* observer)
{
    m_bInstallStopped = false;
    const InstallPlan* plan = FindInstallPlan(m_Update_Zorv);
    if (!plan) return 0;
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(*plan, steps);
    auto stopRequested = [&] { return observer && observer->StopRequested(); };
    // The steps from `first` on, as not run.
    auto reportNotRun = [&](int first) {
        if (!observer) return;
        for (int j = first; j < count; ++j) {
            CString from, to;
            StepPaths(steps[j], &from, &to);
            observer->OnStep(steps[j], from, to, kStepNotRun);
        }
    };

    PreInstallFailures checkFailures;
    HashProgress checkProgress;
    if (observer)
        checkProgress = [&](const std::wstring& file, uint64_t done, uint64_t total) {
            observer->OnHashProgress(HashPhase::CheckCard, file, done, total);
            return !observer->StopRequested();
        };
    const bool passed = CheckBeforeInstall(*plan, &checkFailures, checkProgress);
    if (checkFailures.stopped) {
        m_bInstallStopped = true;
        reportNotRun(0);
        return 0;
    }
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
    if (stopRequested()) {
        m_bInstallStopped = true;
        reportNotRun(0);
        return 0;
    }
    RecoverInterruptedInstall();

    HistoryEntry entry;
    entry.when = LocalTimeText();
    entry.program = m_pszInstallerName;
    entry.type = m_Update_Zorv;
    entry.before = LinesOf(m_szCurVehicle, m_szCurAppVer, m_szCurFwVer);
    entry.after = LinesOf(m_szNewVehicle, m_szNewAppVer, m_szNewFwVer);
    entry.steps = count;
    entry.manifest = ManifestDigest(checkFailures);
    if (checkFailures.signature.state == SignatureState::Good) entry.key = checkFailures.signature.key;
    InstallJournal journal;
    journal.Begin(entry);

    PlanRun run;
    run.checked = checkFailures.checked;
    run.checkedOnly = checkFailures.signature.state == SignatureState::Good;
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
            journal.End(InstallResult::Failed, nullptr);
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

    // The record takes the size and hash the check confirmed for each file installed from the
    // card, which its copy matched, instead of reading them back.
    std::vector<RecordedFile> known;
    auto remember = [&](const CString& source, const CString& destination) {
        if (const CheckedFile* checked = FindCheckedFile(run, source))
            known.push_back({NameOf(destination), checked->bytes, DigestHex(checked->digest)});
    };

    int failed = 0;
    for (int i = 0; i < count; ++i) {
        // Between two steps the unit is whole: the old program or the new one is in place.
        if (stopRequested()) {
            m_bInstallStopped = true;
            reportNotRun(i);
            break;
        }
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
        if (result == kStepDone && !source.IsEmpty()) remember(source, destination);
        journal.StepDone(i + 1);
        if (observer) observer->OnStep(step, source, destination, result);
    }
    // Never a success without the plan's program in place.
    if (failed == 0 && plan->program && !ProbeExists(kInstalledProgram)) failed = 1;
    const bool succeeded = failed == 0 && !m_bInstallStopped;
    if (!succeeded) {
        EndPlanRun(run, false, false);
        m_pPlanRun = nullptr;
        journal.End(m_bInstallStopped ? InstallResult::Stopped : InstallResult::Failed, nullptr);
        return failed;
    }
    // The installation is whole: its record and the history's end are written before a move
    // empties the card, since a cut while the card is emptied leaves no package for a rerun.
    InstallRecord record;
    record.program = entry.program;
    record.type = entry.type;
    record.lines = entry.after;
    record.manifest = entry.manifest;
    HashProgress recordProgress;
    if (observer)
        recordProgress = [&](const std::wstring& file, uint64_t done, uint64_t total) {
            observer->OnHashProgress(HashPhase::Record, file, done, total);
            return true;
        };
    record.files = HashInstalledFiles(recordProgress, known);
    record.when = LocalTimeText();
    journal.End(InstallResult::Ok, &record);
    EndPlanRun(run, true, !m_TestCard);
    m_pPlanRun = nullptr;
    return 0;
}
