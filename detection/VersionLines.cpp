// The six lines of the main screen: what the card offers and what is installed.
#include "VersionLines.h"

#include "Probe.h"
#include "VehicleTables.h"

#include "package/PackageNames.h"

#include "upgrader/ZorvSetupDlg.h"

void SetLine(WCHAR* line, const wchar_t* text)
{
    // The device's line holds 259 UTF-16 units: a character beyond U+FFFF takes two (one wchar_t
    // where wchar_t has 32 bits), and a surrogate pair is kept whole or not at all.
    size_t length = 0, units = 0;
    if (text) {
        while (text[length]) {
            const unsigned long c = static_cast<unsigned long>(text[length]);
            size_t elements = 1, width = 1;
            if (c > 0xFFFF) {
                width = 2;
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                const unsigned long next = static_cast<unsigned long>(text[length + 1]);
                if (next >= 0xDC00 && next <= 0xDFFF) elements = width = 2;
            }
            if (units + width > static_cast<size_t>(kLineLength - 1)) break;
            units += width;
            length += elements;
        }
        for (size_t i = 0; i < length; ++i)
            line[i] = text[i];
    }
    line[length] = L'\0';
}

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

void CZorvSetupDlg::ComposeUnsupportedLines()
{
    SetLine(m_szNewVehicle, kUnsupportedText);
    SetLine(m_szNewAppVer, kUnknownText);
    SetLine(m_szNewFwVer, kUnknownText);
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
