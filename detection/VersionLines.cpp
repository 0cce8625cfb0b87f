// The six lines of the main screen: what the card offers and what is installed.
#include "VehicleTables.h"
#include "ZorvPaths.h"

#include "upgrader/ZorvSetupDlg.h"

void CZorvSetupDlg::ComposeNewPackageLines()
{
    SetLine(m_szNewVehicle, kUnknownText);
    SetLine(m_szNewAppVer, kUnknownText);
    SetLine(m_szNewFwVer, kUnknownText);

    const OfferedRow* row = FindOfferedRow(m_Update_Zorv);
    if (!row) return;

    CString program = kCardFolder;
    if (row->program) program += row->program;
    switch (row->versions) {
    case OfferedVersions::FromProgram:
        // Empty results replace the placeholders too.
        SetLine(m_szNewAppVer, GetVersionString(program, L"FileVersion"));
        SetLine(m_szNewFwVer, GetVersionString(program, L"ProductVersion"));
        break;
    case OfferedVersions::AppFromProgram:
        SetLine(m_szNewAppVer, GetVersionString(program, L"FileVersion"));
        SetLine(m_szNewFwVer, kOthersText);
        break;
    case OfferedVersions::Others:
        SetLine(m_szNewAppVer, kOthersText);
        SetLine(m_szNewFwVer, kOthersText);
        break;
    }
    if (row->vehicle) SetLine(m_szNewVehicle, row->vehicle);
}

void CZorvSetupDlg::ComposeInstalledLines()
{
    SetLine(m_szCurVehicle, kUnknownText);
    SetLine(m_szCurAppVer, kUnknownText);
    SetLine(m_szCurFwVer, kUnknownText);

    if (ProbeExists(kInstalledProgram)) {
        SetLine(m_szCurAppVer, GetVersionString(kInstalledProgram, L"FileVersion"));
        SetLine(m_szCurFwVer, GetVersionString(kInstalledProgram, L"ProductVersion"));
    }

    for (size_t i = 0; i < kInstalledRowCount; ++i) {
        const InstalledRow& row = kInstalledRows[i];
        CString path = kInstallFolder;
        path += row.name;
        if (!ProbeExists(path)) continue;
        if (row.vehicle) {
            SetLine(m_szCurVehicle, row.vehicle);
            return;
        }
        // A marker list decides, or the placeholder stays; later rows are not examined.
        for (const MarkerRow* marker = row.markers; marker && marker->name; ++marker) {
            CString markerPath = kInstallFolder;
            markerPath += marker->name;
            if (ProbeExists(markerPath)) {
                SetLine(m_szCurVehicle, marker->vehicle);
                break;
            }
        }
        return;
    }
}
