// The card part of the dialog's start: test marker, detection, installation folder, lines.
#include "CardExamination.h"
#include "Probe.h"
#include "VersionLines.h"

#include "package/PackageNames.h"

#include "upgrader/ZorvSetupDlg.h"

void CZorvSetupDlg::ExamineCard(CardExamination examination, DetectionListener* listener)
{
    m_TestCard = ProbeExists(kTestMarker) ? 1 : 0;
    // Must come before the lines are composed: it stores the type in m_Update_Zorv and returns
    // whether that is non-zero.
    m_bPackageFound = DetectCardPackage(listener);
    if (m_bPackageFound && examination == CardExamination::PrepareInstall)
        CreateDirectoryW(kInstallFolder, nullptr);
    // Type 0 means no package; the three new-package lines then get fixed texts, while the
    // installed lines are composed either way.
    if (m_Update_Zorv) {
        ComposeNewPackageLines();
    } else {
        SetLine(m_szNewVehicle, kNoPackageText);
        SetLine(m_szNewAppVer, kUnknownText);
        SetLine(m_szNewFwVer, kUnknownText);
    }
    ComposeInstalledLines();
}
