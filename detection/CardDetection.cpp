// What the card offers: the update type, from which names exist in the card folder.
#include "DetectionTable.h"
#include "Probe.h"

#include "package/PackageNames.h"

#include "upgrader/ZorvSetupDlg.h"

namespace {

// Index of the first entry after the current group (past its End).
size_t SkipGroup(size_t index)
{
    while (index < kDetectionOrderSize && kDetectionOrder[index].kind != ProbeKind::End)
        ++index;
    return index + 1;
}

// Index of the first entry after a run of probes of one kind.
size_t SkipRun(size_t index, ProbeKind kind)
{
    while (index < kDetectionOrderSize && kDetectionOrder[index].kind == kind)
        ++index;
    return index;
}

} // namespace

BOOL CZorvSetupDlg::DetectCardPackage()
{
    return DetectCardPackage(nullptr);
}

BOOL CZorvSetupDlg::DetectCardPackage(DetectionListener* listener)
{
    m_Update_Zorv = 0;
    size_t index = 0;
    while (index < kDetectionOrderSize) {
        const DetectionProbe& probe = kDetectionOrder[index];
        if (probe.kind == ProbeKind::End) return TRUE;

        CString path = kCardFolder;
        path += probe.name;
        const bool found = ProbeExists(path) != FALSE;
        if (listener) listener->OnProbe(probe, found);
        if (!found) {
            index = probe.kind == ProbeKind::Group ? SkipGroup(index) : index + 1;
            continue;
        }

        m_Update_Zorv = probe.value;
        if (probe.log == ProbeLog::Normal)
            NKDbgPrintfW(L"%s ->: m_Update_Zorv:%d \r\n", static_cast<const wchar_t*>(path), probe.value);
        else if (probe.log == ProbeLog::Firmware)
            NKDbgPrintfW(L"%s ->: m_Update_Zorv:%d ---\r\n", static_cast<const wchar_t*>(path), probe.value);

        switch (probe.kind) {
        case ProbeKind::FirstOfEnds:
        case ProbeKind::Alone:
            return TRUE;
        case ProbeKind::FirstOf:
            index = SkipRun(index, ProbeKind::FirstOf);
            break;
        default:
            ++index;
            break;
        }
    }
    return FALSE;
}
