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

WORD WalkDetectionOrder(ProbeSource& source)
{
    WORD type = 0;
    size_t index = 0;
    while (index < kDetectionOrderSize) {
        const DetectionProbe& probe = kDetectionOrder[index];
        if (probe.kind == ProbeKind::End) return type;
        if (!source.Exists(probe)) {
            index = probe.kind == ProbeKind::Group ? SkipGroup(index) : index + 1;
            continue;
        }
        type = probe.value;
        source.OnAssigned(probe);
        switch (probe.kind) {
        case ProbeKind::FirstOfEnds:
        case ProbeKind::Alone:
            return type;
        case ProbeKind::FirstOf:
            index = SkipRun(index, ProbeKind::FirstOf);
            break;
        default:
            ++index;
            break;
        }
    }
    return type;
}

BOOL CZorvSetupDlg::DetectCardPackage(DetectionListener* listener)
{
    // The card folder answers; each assignment is logged with the probe path that was found.
    class CardProbes : public ProbeSource {
      public:
        explicit CardProbes(DetectionListener* listener) : listener_(listener) {}
        bool Exists(const DetectionProbe& probe) override
        {
            const bool found = ProbeExists(Path(probe)) != FALSE;
            if (listener_) listener_->OnProbe(probe, found);
            return found;
        }
        void OnAssigned(const DetectionProbe& probe) override
        {
            const CString path = Path(probe);
            if (probe.log == ProbeLog::Normal)
                NKDbgPrintfW(L"%s ->: m_Update_Zorv:%d \r\n", static_cast<const wchar_t*>(path), probe.value);
            else if (probe.log == ProbeLog::Firmware)
                NKDbgPrintfW(L"%s ->: m_Update_Zorv:%d ---\r\n", static_cast<const wchar_t*>(path),
                             probe.value);
        }

      private:
        static CString Path(const DetectionProbe& probe)
        {
            CString path = kCardFolder;
            path += probe.name;
            return path;
        }
        DetectionListener* listener_;
    } probes(listener);
    m_Update_Zorv = 0;
    m_Update_Zorv = WalkDetectionOrder(probes);
    return m_Update_Zorv != 0;
}
