// The checks made before an upgrade changes anything.
#include "PreInstallCheck.h"

#include "package/PackageNames.h"

#include "common/text_encoding.h"

// The card's manifest covers the plan's files; a card without one is installed as it is.
bool CheckBeforeInstall(const InstallPlan&, std::vector<FileCheckResult>* failures)
{
    bool found = false;
    if (CheckAgainstManifest(kCardFolder, &found, failures)) return true;
    for (const FileCheckResult& failure : *failures) {
        const CString path = CString(kCardFolder) + failure.name.c_str();
        const std::wstring reason = Utf8ToWide(FileCheckName(failure.check));
        NKDbgPrintfW(L"%s\tmanifest check fail: %s (line %d) !!! \r\n", static_cast<const wchar_t*>(path),
                     reason.c_str(), failure.line);
    }
    return false;
}
