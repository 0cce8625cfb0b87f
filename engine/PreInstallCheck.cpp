// The checks made before an upgrade changes anything.
#include "PreInstallCheck.h"

#include "FileOperations.h"

#include "package/PackageNames.h"

#include "common/text_encoding.h"

std::vector<std::wstring> PlannedCardFiles(const InstallPlan& plan)
{
    std::vector<std::wstring> names;
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(plan, steps);
    for (int i = 0; i < count; ++i) {
        CString name;
        if (steps[i].kind == StepKind::Program || steps[i].kind == StepKind::Library)
            names.push_back(steps[i].name);
        else if (steps[i].kind == StepKind::Firmware && FindFirmwareImage(steps[i].name, &name))
            names.push_back(static_cast<const wchar_t*>(name));
    }
    return names;
}

// The cheap checks: a card that holds a record is the card it was made as (its names select the
// recorded type and its files have the recorded sizes; a card without one is installed as it
// is); the plan's own files are readable regular files on the card and the flash has room for
// them; and on a unit that trusts keys the manifest is signed by one of them and lists them. The
// signature covers the manifest's bytes alone, so it is checked before a file is hashed; the
// files are then checked against those very bytes (a card without a manifest is installed as it is).
bool CheckBeforeInstall(const InstallPlan& plan, PreInstallFailures* failures, const HashProgress& progress)
{
    *failures = PreInstallFailures();
    bool found = false;
    CheckCardRecord(plan.updateType, &found, &failures->record);
    LogRecordCheckFailures(failures->record);
    CheckInstallPlan(plan, &failures->plan, &failures->room);
    LogPlanCheckFailures(failures->plan);
    std::string& manifest = failures->manifestBytes;
    bool readable = false;
    const bool listed = failures->manifestFound = ReadManifest(kCardFolder, &manifest, &readable);
    // A unit that trusts keys installs only what a trusted key signed, every file of it listed.
    CheckCardSignature(PlannedCardFiles(plan), listed ? &manifest : nullptr, ReadTrustedKeys(),
                       &failures->signature);
    LogSignatureCheck(failures->signature);
    if (failures->Count() != 0 || !listed) return failures->Count() == 0;

    CheckListedFiles(kCardFolder, manifest, readable, &failures->manifest, progress, &failures->stopped,
                     &failures->checked);
    if (failures->stopped) return false;
    for (const FileCheckResult& failure : failures->manifest) {
        const CString path = CString(kCardFolder) + failure.name.c_str();
        const std::wstring reason = Utf8ToWide(FileCheckName(failure.check));
        NKDbgPrintfW(L"%s\tmanifest check fail: %s (line %d) !!! \r\n", static_cast<const wchar_t*>(path),
                     reason.c_str(), failure.line);
    }
    return failures->Count() == 0;
}
