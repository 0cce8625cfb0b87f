#include "PlanTables.h"

#include "detection/DetectionTable.h"
#include "detection/ZorvPaths.h"

#include <cwchar>

// ---- zorvtype table ---------------------------------------------------------------------
#define CARD(name) ZORV_CARD_FOLDER name
#define MARK(name) ZORV_INSTALL_FOLDER name

extern constexpr ZorvTypeRow kZorvTypeRows[] = {
    {CARD(L"Zorv_cansm.exe"), 202, nullptr, 1},
    {CARD(L"Zorv_mr.exe"), 215, nullptr, 1},
    {CARD(L"zorv_can.exe"), 216, nullptr, 1},
    {CARD(L"zorv_krd.exe"), 217, nullptr, 1},
    {CARD(L"Zorv_new_krd.exe"), 225, nullptr, 1},
    {CARD(L"Zorv_smart.exe"), 226, nullptr, 1},
    {CARD(L"Zorv_cangm.exe"), 227, nullptr, 1},
    {CARD(L"Zorv_2013rsm.exe"), 228, nullptr, 1},
    {CARD(L"Zorv_2013hg.exe"), 229, nullptr, 1},
    {CARD(L"Zorv_tft43_hd.exe"), 230, MARK(L"Zorv_tft43_hd.txt"), 1},
    {CARD(L"Zorv_tft43_vyf.exe"), 230, MARK(L"Zorv_tft43_vyf.txt"), 1},
    {CARD(L"Zorv_tft43_vdm.exe"), 230, MARK(L"Zorv_tft43_vdm.txt"), 1},
    {CARD(L"Zorv_tft43_vix.exe"), 230, MARK(L"Zorv_tft43_vix.txt"), 1},
    {CARD(L"Zorv_tft43_vmd.exe"), 230, MARK(L"Zorv_tft43_vmd.txt"), 1},
    {CARD(L"Zorv_tft43_vlf.exe"), 230, MARK(L"Zorv_tft43_vlf.txt"), 1},
    {CARD(L"Zorv_tft43_vmax.exe"), 230, MARK(L"Zorv_tft43_vmax.txt"), 1},
    {CARD(L"Zorv_tft43_kia.exe"), 231, MARK(L"Zorv_tft43_kia.txt"), 1},
    {CARD(L"Zorv_tft43_vstr.exe"), 231, MARK(L"Zorv_tft43_vstr.txt"), 1},
    {CARD(L"Zorv_tft43_vk3.exe"), 231, MARK(L"Zorv_tft43_vk3.txt"), 1},
    {CARD(L"Zorv_tft43_vcr.exe"), 231, MARK(L"Zorv_tft43_vcr.txt"), 1},
    {CARD(L"Zorv_tft43_vsr.exe"), 231, MARK(L"Zorv_tft43_vsr.txt"), 1},
    {CARD(L"Zorv_tft43_vsl.exe"), 231, MARK(L"Zorv_tft43_vsl.txt"), 1},
    {CARD(L"Zorv_tft43_vstr2015.exe"), 231, MARK(L"Zorv_tft43_vstr2015.txt"), 1},
    // Its marker is an empty file under the program's own name: the installed side looks for it.
    {CARD(L"Zorv_tft43_vcv.exe"), 231, MARK(L"Zorv_tft43_vcv.exe"), 1},
    {CARD(L"Zorv_turismo.exe"), 232, nullptr, 1},
    {CARD(L"Zorv_lx.exe"), 234, nullptr, 1},
    {CARD(L"Zorv_korandoc2014.exe"), 235, nullptr, 1},
    {CARD(L"Zorv_spk.exe"), 236, nullptr, 1},
    {CARD(L"Zorv_rexton.exe"), 237, nullptr, 1},
    {CARD(L"Zorv_2015hg.exe"), 238, nullptr, 1},
    {CARD(L"Zorv_sports.exe"), 239, nullptr, 1},
    {CARD(L"Zorv_qashqai.exe"), 240, nullptr, 1},
    {CARD(L"Zorv_sportsD.exe"), 241, nullptr, 1},
    {CARD(L"Zorv_tivoli.exe"), 242, nullptr, 1},
    {CARD(L"Zorv_bkr.exe"), 24, nullptr, 1},
    // The type-marker programs.
    {CARD(L"Zorv.exe"), 201, MARK(L"Zorv_type_01.txt"), 0},
    {CARD(L"Zorv_sm.exe"), 211, MARK(L"Zorv_type_11.txt"), 0},
    {CARD(L"Zorv_capt.exe"), 218, MARK(L"Zorv_type_18.txt"), 0},
    {CARD(L"Zorv_newcapt.exe"), 233, MARK(L"Zorv_type_33.txt"), 0},
};
extern constexpr size_t kZorvTypeRowCount = sizeof kZorvTypeRows / sizeof kZorvTypeRows[0];
static_assert(kZorvTypeRowCount == 39, "zorvtype rows");

#undef CARD
#undef MARK

const ZorvTypeRow* FindZorvType(const wchar_t* sourcePath)
{
    for (const ZorvTypeRow& row : kZorvTypeRows)
        if (std::wcscmp(row.source, sourcePath) == 0) return &row;
    return nullptr;
}

// ---- Firmware sets ----------------------------------------------------------------------
extern constexpr FirmwareSetRow kFirmwareSets[] = {
    {FirmwareSet::A100,
     L"A100",
     {L"A100_B_QN_P_*.bin", L"A100_A_QN_P_*.bin", L"A100_A_QN_N_*.bin", L"D100_B_QN_P_*.bin"}},
    {FirmwareSet::A400, L"A400", {L"A400_B_QN_P_*.bin", L"D200_B_QN_P_*.bin"}},
    {FirmwareSet::C100, L"C100", {L"C100_B_QN_P_*.bin", L"C500_B_QN_*.bin", L"D300_B_QN_P_*.bin"}},
    {FirmwareSet::C200, L"C200", {L"C200_B_QN_N_*.bin", L"C500_B_QN_*.bin", L"D300_B_QN_P_*.bin"}},
    {FirmwareSet::C300, L"C300", {L"C300_B_QN_N_*.bin", L"C500_B_QN_*.bin", L"D300_B_QN_P_*.bin"}},
    {FirmwareSet::C400, L"C400", {L"C400_B_QN_P_*.bin", L"C500_B_QN_*.bin", L"D300_B_QN_P_*.bin"}},
    {FirmwareSet::C500, L"C500", {L"C500_B_QN_*.bin", L"D300_B_QN_P_*.bin"}},
    {FirmwareSet::A300A, L"A300A", {L"A300_A_QN_N_*.bin"}},
    {FirmwareSet::A300B, L"A300B", {L"A300_B_QN_N_*.bin"}},
    {FirmwareSet::A500, L"A500", {L"A500_B_QN_P_*.bin"}},
    {FirmwareSet::A600, L"A600", {L"A600_A_QN_N_*.bin", L"A600_B_QN_N_*.bin"}},
    {FirmwareSet::A700, L"A700", {L"A700_B_QN_N_*.bin"}},
    {FirmwareSet::A800, L"A800", {L"A800_B_QN_N_*.bin"}},
    {FirmwareSet::A900, L"A900", {L"A900_B_QN_N_*.bin"}},
    {FirmwareSet::A950, L"A950", {L"A950_B_QN_N_*.bin"}},
    {FirmwareSet::A1000, L"A1000", {L"A1000_B_QN_P_*.bin"}},
    {FirmwareSet::Qashqai, L"Qashqai", {L"Qashqai_QN*.bin"}},
};
extern constexpr size_t kFirmwareSetCount = sizeof kFirmwareSets / sizeof kFirmwareSets[0];
static_assert(kFirmwareSetCount == 17, "firmware sets");

namespace {
constexpr bool FirmwareSetsInEnumOrder()
{
    for (size_t i = 0; i < kFirmwareSetCount; ++i)
        if (static_cast<size_t>(kFirmwareSets[i].set) != i || !kFirmwareSets[i].patterns[0]) return false;
    return static_cast<size_t>(FirmwareSet::None) == kFirmwareSetCount;
}
static_assert(FirmwareSetsInEnumOrder(), "one row per set, in the order of the enumeration");
} // namespace

const FirmwareSetRow* FindFirmwareSet(FirmwareSet set)
{
    size_t index = static_cast<size_t>(set);
    return index < kFirmwareSetCount ? &kFirmwareSets[index] : nullptr;
}

// ---- Plans ------------------------------------------------------------------------------
namespace {

using F = FirmwareSet;
constexpr PlanShape kProgram = PlanShape::ProgramOnly;
constexpr PlanShape kFull = PlanShape::Full;
constexpr PlanShape kSingle = PlanShape::SingleProgram;
constexpr PlanShape kFirmware = PlanShape::FirmwareOnly;

constexpr const wchar_t* kMr = L"Zorv_mr.exe";
constexpr const wchar_t* kSmart = L"Zorv_smart.exe";
constexpr const wchar_t* kK5 = L"car_k5.dll";
constexpr const wchar_t* kSdm = L"car_sdm.dll";
constexpr const wchar_t* kTftHd = L"car_tft43_hd.dll";
constexpr const wchar_t* kTftKia = L"car_tft43_kia.dll";

} // namespace

extern constexpr InstallPlan kInstallPlans[] = {
    // "Zorv_mr.exe": "car_k5.dll" beside every vehicle library of the group.
    {1, kProgram, kMr, nullptr, nullptr, F::A100},
    {2, kFull, kMr, kK5, nullptr, F::A100},
    {3, kFull, kMr, kK5, L"car_mr.dll", F::A100},
    {4, kFull, kMr, kK5, L"car_avante.dll", F::A100},
    {5, kFull, kMr, kK5, L"car_yf.dll", F::A100},
    {6, kFull, kMr, kK5, L"car_sportager.dll", F::A100},
    {7, kFull, kMr, kK5, L"car_tucson.dll", F::A100},
    {8, kFull, kMr, kK5, L"car_sorentor.dll", F::A100},
    {9, kFull, kMr, kK5, L"car_mohave.dll", F::A100},
    {10, kFull, kMr, kK5, L"car_accent.dll", F::A100},
    {11, kFull, kMr, kK5, L"car_cm.dll", F::A100},
    {12, kFull, kMr, kK5, L"car_vera.dll", F::A100},
    {13, kFull, kMr, kK5, L"car_cv.dll", F::A100},
    {14, kFull, kMr, kK5, L"car_k7a.dll", F::A100},
    {15, kFull, kMr, kK5, L"car_i40.dll", F::A100},
    {16, kFull, kMr, kK5, L"car_strx.dll", F::A100},
    {17, kFull, kMr, kK5, L"car_strx2013.dll", F::A100},
    {18, kFull, kMr, kK5, L"car_strx2015.dll", F::A100},
    {19, kFull, kMr, kK5, L"car_vera2014.dll", F::A100},
    // "Zorv_smart.exe": "car_sdm.dll" likewise.
    {20, kProgram, kSmart, nullptr, nullptr, F::A400},
    {21, kFull, kSmart, kSdm, nullptr, F::A400},
    {22, kFull, kSmart, kSdm, L"car_si30.dll", F::A400},
    {23, kFull, kSmart, kSdm, L"car_spr.dll", F::A400},
    {24, kFull, kSmart, kSdm, L"car_sry.dll", F::A400},
    {25, kFull, kSmart, kSdm, L"car_syf.dll", F::A400},
    {26, kFull, kSmart, kSdm, L"car_sstr.dll", F::A400},
    {27, kFull, kSmart, kSdm, L"car_sk3.dll", F::A400},
    {28, kFull, kSmart, kSdm, L"car_smr.dll", F::A400},
    {29, kFull, kSmart, kSdm, L"car_smd.dll", F::A400},
    {30, kFull, kSmart, kSdm, L"car_scr.dll", F::A400},
    {31, kFull, kSmart, kSdm, L"car_six.dll", F::A400},
    {32, kFull, kSmart, kSdm, L"car_sk5.dll", F::A400},
    {33, kFull, kSmart, kSdm, L"car_sgr.dll", F::A400},
    {34, kFull, kSmart, kSdm, L"car_ssul.dll", F::A400},
    {35, kFull, kSmart, kSdm, L"car_slf.dll", F::A400},
    {36, kFull, kSmart, kSdm, L"car_scv.dll", F::A400},
    {37, kFull, kSmart, kSdm, L"car_sanstr.dll", F::A400},
    {38, kFull, kSmart, kSdm, L"car_sac.dll", F::A400},
    {39, kFull, kSmart, kSdm, L"car_si40.dll", F::A400},
    {40, kFull, kSmart, kSdm, L"car_smr2015.dll", F::A400},
    {41, kFull, kSmart, kSdm, L"car_sry2015.dll", F::A400},
    {42, kFull, kSmart, kSdm, L"car_sk5_2015.dll", F::A400},
    {43, kSingle, L"Zorv.exe", nullptr, nullptr, F::None},
    {44, kProgram, L"Zorv_cansm.exe", nullptr, nullptr, F::C200},
    {45, kFull, L"Zorv_cansm.exe", L"car_newsm5.dll", nullptr, F::C200},
    {46, kSingle, L"Zorv_sm.exe", nullptr, nullptr, F::None},
    {47, kProgram, L"zorv_can.exe", nullptr, nullptr, F::C100},
    {48, kFull, L"zorv_can.exe", L"car_hg.dll", nullptr, F::C100},
    {49, kFull, L"zorv_can.exe", L"car_hg.dll", L"car_k7.dll", F::C100},
    {50, kProgram, L"zorv_krd.exe", nullptr, nullptr, F::A300A},
    {51, kFull, L"zorv_krd.exe", L"car_korandoc.dll", nullptr, F::A300A},
    {52, kSingle, L"Zorv_capt.exe", nullptr, nullptr, F::None},
    {53, kProgram, L"Zorv_new_krd.exe", nullptr, nullptr, F::A300B},
    {54, kFull, L"Zorv_new_krd.exe", L"car_korandoc_new.dll", nullptr, F::A300B},
    {55, kProgram, L"Zorv_cangm.exe", nullptr, nullptr, F::C300},
    {56, kFull, L"Zorv_cangm.exe", L"car_pr.dll", nullptr, F::C300},
    {57, kProgram, L"Zorv_2013rsm.exe", nullptr, nullptr, F::C200},
    {58, kFull, L"Zorv_2013rsm.exe", L"car_2013rsm.dll", nullptr, F::C200},
    {59, kProgram, L"Zorv_2013hg.exe", nullptr, nullptr, F::C400},
    {60, kFull, L"Zorv_2013hg.exe", L"car_2013hg.dll", nullptr, F::C400},
    {61, kFull, L"Zorv_2013hg.exe", L"car_2013k7.dll", nullptr, F::C400},
    // 4.3-inch display packages: full plans only, a program of their own, the group's library.
    {62, kFull, L"Zorv_tft43_hd.exe", kTftHd, nullptr, F::A500},
    {63, kFull, L"Zorv_tft43_vyf.exe", kTftHd, nullptr, F::A500},
    {64, kFull, L"Zorv_tft43_vdm.exe", kTftHd, nullptr, F::A500},
    {65, kFull, L"Zorv_tft43_vix.exe", kTftHd, nullptr, F::A500},
    {66, kFull, L"Zorv_tft43_vmd.exe", kTftHd, nullptr, F::A500},
    {67, kFull, L"Zorv_tft43_vlf.exe", kTftHd, nullptr, F::A500},
    {68, kFull, L"Zorv_tft43_vmax.exe", kTftHd, nullptr, F::A500},
    {70, kFull, L"Zorv_tft43_kia.exe", kTftKia, nullptr, F::A500},
    {71, kFull, L"Zorv_tft43_vstr.exe", kTftKia, nullptr, F::A500},
    {72, kFull, L"Zorv_tft43_vk3.exe", kTftKia, nullptr, F::A500},
    {73, kFull, L"Zorv_tft43_vcr.exe", kTftKia, nullptr, F::A500},
    {74, kFull, L"Zorv_tft43_vsr.exe", kTftKia, nullptr, F::A500},
    {75, kFull, L"Zorv_tft43_vsl.exe", kTftKia, nullptr, F::A500},
    {76, kFull, L"Zorv_tft43_vstr2015.exe", kTftKia, nullptr, F::A500},
    {77, kFull, L"Zorv_tft43_vcv.exe", kTftKia, nullptr, F::A500},
    {79, kProgram, L"Zorv_turismo.exe", nullptr, nullptr, F::A600},
    {80, kFull, L"Zorv_turismo.exe", L"car_turismo.dll", nullptr, F::A600},
    {81, kSingle, L"Zorv_newcapt.exe", nullptr, nullptr, F::None},
    {82, kProgram, L"Zorv_lx.exe", nullptr, nullptr, F::None},
    {83, kFull, L"Zorv_lx.exe", L"car_lexus.dll", nullptr, F::None},
    {84, kProgram, L"Zorv_korandoc2014.exe", nullptr, nullptr, F::A700},
    {85, kFull, L"Zorv_korandoc2014.exe", L"car_korandoc2014.dll", nullptr, F::A700},
    {86, kProgram, L"Zorv_spk.exe", nullptr, nullptr, F::A800},
    {87, kFull, L"Zorv_spk.exe", L"car_spk.dll", nullptr, F::A800},
    {88, kProgram, L"Zorv_rexton.exe", nullptr, nullptr, F::A600},
    {89, kFull, L"Zorv_rexton.exe", L"car_rexton.dll", nullptr, F::A600},
    {90, kProgram, L"Zorv_2015hg.exe", nullptr, nullptr, F::C500},
    {91, kFull, L"Zorv_2015hg.exe", L"car_2015hg.dll", nullptr, F::C500},
    {92, kProgram, L"Zorv_sports.exe", nullptr, nullptr, F::A900},
    {93, kFull, L"Zorv_sports.exe", L"car_sports.dll", nullptr, F::A900},
    {94, kProgram, L"Zorv_qashqai.exe", nullptr, nullptr, F::Qashqai},
    {95, kFull, L"Zorv_qashqai.exe", L"car_qashqai.dll", nullptr, F::Qashqai},
    {96, kProgram, L"Zorv_sportsD.exe", nullptr, nullptr, F::A950},
    // The "Zorv_sports.exe" group's library, with this group's own program and firmware.
    {97, kFull, L"Zorv_sportsD.exe", L"car_sports.dll", nullptr, F::A950},
    {98, kProgram, L"Zorv_tivoli.exe", nullptr, nullptr, F::A1000},
    {99, kFull, L"Zorv_tivoli.exe", L"car_tivoli.dll", nullptr, F::A1000},
    // Firmware-only packages.
    {100, kFirmware, nullptr, nullptr, nullptr, F::A500},
    {101, kFirmware, nullptr, nullptr, nullptr, F::A600},
    {102, kFirmware, nullptr, nullptr, nullptr, F::A100},
    {103, kFirmware, nullptr, nullptr, nullptr, F::A400},
    {104, kFirmware, nullptr, nullptr, nullptr, F::C400},
    {105, kFirmware, nullptr, nullptr, nullptr, F::C200},
    {106, kFirmware, nullptr, nullptr, nullptr, F::C300},
    {107, kFirmware, nullptr, nullptr, nullptr, F::A300B},
    {108, kFirmware, nullptr, nullptr, nullptr, F::A700},
    {109, kFirmware, nullptr, nullptr, nullptr, F::C100},
    {110, kFirmware, nullptr, nullptr, nullptr, F::A800},
    {111, kProgram, L"Zorv_bkr.exe", nullptr, nullptr, F::None},
    {112, kFull, L"Zorv_bkr.exe", L"car_bkr.dll", nullptr, F::None},
};
extern constexpr size_t kInstallPlanCount = sizeof kInstallPlans / sizeof kInstallPlans[0];

namespace {

// Each shape carries exactly the parts it installs, and every plan's program is in the
// zorvtype table.
constexpr bool ProgramHasZorvType(const wchar_t* program)
{
    for (const ZorvTypeRow& row : kZorvTypeRows) {
        const wchar_t* a = row.source + (sizeof(ZORV_CARD_FOLDER) / sizeof(wchar_t) - 1);
        const wchar_t* b = program;
        while (*a && *a == *b)
            ++a, ++b;
        if (*a == *b) return true;
    }
    return false;
}

constexpr bool PlansWellFormed()
{
    for (size_t i = 0; i < kInstallPlanCount; ++i) {
        const InstallPlan& plan = kInstallPlans[i];
        WORD t = plan.updateType;
        if (t == 0 || IsUnassignedUpdateType(t) || t > kLastUpdateType) return false;
        if (i > 0 && t <= kInstallPlans[i - 1].updateType) return false;
        bool hasProgram = plan.program != nullptr;
        bool hasLibrary = plan.library1 != nullptr;
        if (plan.library2 && !hasLibrary) return false;
        switch (plan.shape) {
        case PlanShape::ProgramOnly:
            if (!hasProgram || hasLibrary) return false;
            break;
        case PlanShape::Full:
            if (!hasProgram || !hasLibrary) return false;
            break;
        case PlanShape::SingleProgram:
            if (!hasProgram || hasLibrary || plan.firmware != FirmwareSet::None) return false;
            break;
        case PlanShape::FirmwareOnly:
            if (hasProgram || hasLibrary || plan.firmware == FirmwareSet::None) return false;
            if (t < 100 || t > 110) return false;
            break;
        }
        if (hasProgram && !ProgramHasZorvType(plan.program)) return false;
    }
    return true;
}

static_assert(kInstallPlanCount == 110, "one plan for each update type 1-112 except 69 and 78");
static_assert(PlansWellFormed(), "plans ascend by type and each shape carries exactly its parts");

} // namespace

const InstallPlan* FindInstallPlan(DWORD updateType)
{
    for (const InstallPlan& plan : kInstallPlans)
        if (plan.updateType == updateType) return &plan;
    return nullptr;
}

int ExpandInstallPlan(const InstallPlan& plan, PlanStep (&steps)[kMaxPlanSteps])
{
    int count = 0;
    switch (plan.shape) {
    case PlanShape::ProgramOnly:
        steps[count++] = {StepKind::DeleteSettings, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        break;
    case PlanShape::Full:
        steps[count++] = {StepKind::Clear, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        steps[count++] = {StepKind::Library, plan.library1};
        if (plan.library2) steps[count++] = {StepKind::Library, plan.library2};
        break;
    case PlanShape::SingleProgram:
        steps[count++] = {StepKind::Clear, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        break;
    case PlanShape::FirmwareOnly:
        break;
    }
    if (const FirmwareSetRow* set = FindFirmwareSet(plan.firmware)) {
        for (const wchar_t* pattern : set->patterns)
            if (pattern && count < kMaxPlanSteps) steps[count++] = {StepKind::Firmware, pattern};
    }
    return count;
}

void StepPaths(const PlanStep& step, CString* source, CString* destination)
{
    CString from, to;
    switch (step.kind) {
    case StepKind::DeleteSettings:
        to = kSettingsFile;
        break;
    case StepKind::Clear:
        to = kInstallFolder;
        break;
    case StepKind::Program:
        from = CString(kCardFolder) + step.name;
        to = kInstalledProgram;
        break;
    case StepKind::Library:
        from = CString(kCardFolder) + step.name;
        to = CString(kInstallFolder) + step.name;
        break;
    case StepKind::Firmware:
        break;
    }
    if (source) *source = from;
    if (destination) *destination = to;
}

const wchar_t* StepKindName(StepKind kind)
{
    switch (kind) {
    case StepKind::DeleteSettings:
        return L"delete-settings";
    case StepKind::Clear:
        return L"clear";
    case StepKind::Program:
        return L"program";
    case StepKind::Library:
        return L"library";
    case StepKind::Firmware:
        return L"firmware";
    }
    return L"";
}
