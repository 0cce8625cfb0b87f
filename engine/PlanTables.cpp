#include "PlanTables.h"

#include "package/PackageNames.h"

#include <cwchar>

// ---- zorvtype table ---------------------------------------------------------------------
extern constexpr ZorvTypeRow kZorvTypeRows[] = {
    {kZorvCansm, 202, nullptr, 1},
    {kZorvMr, 215, nullptr, 1},
    {kZorvCan, 216, nullptr, 1},
    {kZorvKrd, 217, nullptr, 1},
    {kZorvNewKrd, 225, nullptr, 1},
    {kZorvSmart, 226, nullptr, 1},
    {kZorvCangm, 227, nullptr, 1},
    {kZorv2013Rsm, 228, nullptr, 1},
    {kZorv2013Hg, 229, nullptr, 1},
    {kZorvTft43Hd, 230, kMarkTft43Hd, 1},
    {kZorvTft43Vyf, 230, kMarkTft43Vyf, 1},
    {kZorvTft43Vdm, 230, kMarkTft43Vdm, 1},
    {kZorvTft43Vix, 230, kMarkTft43Vix, 1},
    {kZorvTft43Vmd, 230, kMarkTft43Vmd, 1},
    {kZorvTft43Vlf, 230, kMarkTft43Vlf, 1},
    {kZorvTft43Vmax, 230, kMarkTft43Vmax, 1},
    {kZorvTft43Kia, 231, kMarkTft43Kia, 1},
    {kZorvTft43Vstr, 231, kMarkTft43Vstr, 1},
    {kZorvTft43Vk3, 231, kMarkTft43Vk3, 1},
    {kZorvTft43Vcr, 231, kMarkTft43Vcr, 1},
    {kZorvTft43Vsr, 231, kMarkTft43Vsr, 1},
    {kZorvTft43Vsl, 231, kMarkTft43Vsl, 1},
    {kZorvTft43Vstr2015, 231, kMarkTft43Vstr2015, 1},
    // Its marker is an empty file under the program's own name: the installed side looks for it.
    {kZorvTft43Vcv, 231, kZorvTft43Vcv, 1},
    {kZorvTurismo, 232, nullptr, 1},
    {kZorvLx, 234, nullptr, 1},
    {kZorvKorandoc2014, 235, nullptr, 1},
    {kZorvSpk, 236, nullptr, 1},
    {kZorvRexton, 237, nullptr, 1},
    {kZorv2015Hg, 238, nullptr, 1},
    {kZorvSports, 239, nullptr, 1},
    {kZorvQashqai, 240, nullptr, 1},
    {kZorvSportsD, 241, nullptr, 1},
    {kZorvTivoli, 242, nullptr, 1},
    {kZorvBkr, 24, nullptr, 1},
    // The type-marker programs.
    {kZorv, 201, kMarkType01, 0},
    {kZorvSm, 211, kMarkType11, 0},
    {kZorvCapt, 218, kMarkType18, 0},
    {kZorvNewcapt, 233, kMarkType33, 0},
};
// The `extern` gives the constant external linkage; a namespace-scope constexpr would otherwise be
// visible in this source file only.
extern constexpr size_t kZorvTypeRowCount = sizeof kZorvTypeRows / sizeof kZorvTypeRows[0];
// Adding or removing a row means changing this number too, so that a row lost by accident does not
// go unnoticed.
static_assert(kZorvTypeRowCount == 39, "zorvtype rows");

// Takes the full path of a program on the card, not its bare name. The rest of the path after the
// card folder must equal a row's program exactly, upper and lower case included. Returns nullptr
// for a path elsewhere or a program without a row.
const ZorvTypeRow* FindZorvType(const wchar_t* sourcePath)
{
    size_t folder = std::wcslen(kCardFolder);
    // A match also proves that the path is at least as long as the folder, so `sourcePath +
    // folder` below stays inside the string.
    if (std::wcsncmp(sourcePath, kCardFolder, folder) != 0) return nullptr;
    for (const ZorvTypeRow& row : kZorvTypeRows)
        if (std::wcscmp(row.program, sourcePath + folder) == 0) return &row;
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
// The count is also the bound in FindFirmwareSet and must equal FirmwareSet::None, so a new set
// needs its enumerator before None, its row at the same position and a new number here.
static_assert(kFirmwareSetCount == 17, "firmware sets");

namespace {
// FindFirmwareSet uses the enumeration value as the row index. A row out of place would hand a
// plan another set's firmware, so the order is proved when the code is built.
constexpr bool FirmwareSetsInEnumOrder()
{
    // Row i must carry the set whose value is i, and at least its first pattern. With the A400 and
    // C100 rows swapped, row 1 would hold the value 2 and the check would fail.
    for (size_t i = 0; i < kFirmwareSetCount; ++i)
        if (static_cast<size_t>(kFirmwareSets[i].set) != i || !kFirmwareSets[i].patterns[0]) return false;
    // None has to be the value right after the last set, 17 for 17 rows: it then lies just outside
    // the table and has no row.
    return static_cast<size_t>(FirmwareSet::None) == kFirmwareSetCount;
}
static_assert(FirmwareSetsInEnumOrder(), "one row per set, in the order of the enumeration");
} // namespace

// Returns nullptr for FirmwareSet::None and for values beyond it. ExpandInstallPlan relies on this
// for plans without firmware.
const FirmwareSetRow* FindFirmwareSet(FirmwareSet set)
{
    size_t index = static_cast<size_t>(set);
    return index < kFirmwareSetCount ? &kFirmwareSets[index] : nullptr;
}

// ---- Plans ------------------------------------------------------------------------------
namespace {

using F = FirmwareSet;
// Short names that keep each plan below on one line.
constexpr PlanShape kProgram = PlanShape::ProgramOnly;
constexpr PlanShape kFull = PlanShape::Full;
constexpr PlanShape kSingle = PlanShape::SingleProgram;
constexpr PlanShape kFirmware = PlanShape::FirmwareOnly;

} // namespace

// Each row gives the update type, the shape, the program, the first and second library and the
// firmware set; nullptr or F::None marks a part the plan does not have. Rows must ascend by update
// type. Type 49, for example, has a program, two libraries and the three patterns of C100, which
// makes seven steps together with the clear.
extern constexpr InstallPlan kInstallPlans[] = {
    // "Zorv_mr.exe": "car_k5.dll" beside every vehicle library of the group.
    {1, kProgram, kZorvMr, nullptr, nullptr, F::A100},
    {2, kFull, kZorvMr, kCarK5, nullptr, F::A100},
    {3, kFull, kZorvMr, kCarK5, kCarMr, F::A100},
    {4, kFull, kZorvMr, kCarK5, kCarAvante, F::A100},
    {5, kFull, kZorvMr, kCarK5, kCarYf, F::A100},
    {6, kFull, kZorvMr, kCarK5, kCarSportager, F::A100},
    {7, kFull, kZorvMr, kCarK5, kCarTucson, F::A100},
    {8, kFull, kZorvMr, kCarK5, kCarSorentor, F::A100},
    {9, kFull, kZorvMr, kCarK5, kCarMohave, F::A100},
    {10, kFull, kZorvMr, kCarK5, kCarAccent, F::A100},
    {11, kFull, kZorvMr, kCarK5, kCarCm, F::A100},
    {12, kFull, kZorvMr, kCarK5, kCarVera, F::A100},
    {13, kFull, kZorvMr, kCarK5, kCarCv, F::A100},
    {14, kFull, kZorvMr, kCarK5, kCarK7a, F::A100},
    {15, kFull, kZorvMr, kCarK5, kCarI40, F::A100},
    {16, kFull, kZorvMr, kCarK5, kCarStrx, F::A100},
    {17, kFull, kZorvMr, kCarK5, kCarStrx2013, F::A100},
    {18, kFull, kZorvMr, kCarK5, kCarStrx2015, F::A100},
    {19, kFull, kZorvMr, kCarK5, kCarVera2014, F::A100},
    // "Zorv_smart.exe": "car_sdm.dll" likewise.
    {20, kProgram, kZorvSmart, nullptr, nullptr, F::A400},
    {21, kFull, kZorvSmart, kCarSdm, nullptr, F::A400},
    {22, kFull, kZorvSmart, kCarSdm, kCarSi30, F::A400},
    {23, kFull, kZorvSmart, kCarSdm, kCarSpr, F::A400},
    {24, kFull, kZorvSmart, kCarSdm, kCarSry, F::A400},
    {25, kFull, kZorvSmart, kCarSdm, kCarSyf, F::A400},
    {26, kFull, kZorvSmart, kCarSdm, kCarSstr, F::A400},
    {27, kFull, kZorvSmart, kCarSdm, kCarSk3, F::A400},
    {28, kFull, kZorvSmart, kCarSdm, kCarSmr, F::A400},
    {29, kFull, kZorvSmart, kCarSdm, kCarSmd, F::A400},
    {30, kFull, kZorvSmart, kCarSdm, kCarScr, F::A400},
    {31, kFull, kZorvSmart, kCarSdm, kCarSix, F::A400},
    {32, kFull, kZorvSmart, kCarSdm, kCarSk5, F::A400},
    {33, kFull, kZorvSmart, kCarSdm, kCarSgr, F::A400},
    {34, kFull, kZorvSmart, kCarSdm, kCarSsul, F::A400},
    {35, kFull, kZorvSmart, kCarSdm, kCarSlf, F::A400},
    {36, kFull, kZorvSmart, kCarSdm, kCarScv, F::A400},
    {37, kFull, kZorvSmart, kCarSdm, kCarSanstr, F::A400},
    {38, kFull, kZorvSmart, kCarSdm, kCarSac, F::A400},
    {39, kFull, kZorvSmart, kCarSdm, kCarSi40, F::A400},
    {40, kFull, kZorvSmart, kCarSdm, kCarSmr2015, F::A400},
    {41, kFull, kZorvSmart, kCarSdm, kCarSry2015, F::A400},
    {42, kFull, kZorvSmart, kCarSdm, kCarSk5_2015, F::A400},
    {43, kSingle, kZorv, nullptr, nullptr, F::None},
    {44, kProgram, kZorvCansm, nullptr, nullptr, F::C200},
    {45, kFull, kZorvCansm, kCarNewsm5, nullptr, F::C200},
    {46, kSingle, kZorvSm, nullptr, nullptr, F::None},
    {47, kProgram, kZorvCan, nullptr, nullptr, F::C100},
    {48, kFull, kZorvCan, kCarHg, nullptr, F::C100},
    {49, kFull, kZorvCan, kCarHg, kCarK7, F::C100},
    {50, kProgram, kZorvKrd, nullptr, nullptr, F::A300A},
    {51, kFull, kZorvKrd, kCarKorandoc, nullptr, F::A300A},
    {52, kSingle, kZorvCapt, nullptr, nullptr, F::None},
    {53, kProgram, kZorvNewKrd, nullptr, nullptr, F::A300B},
    {54, kFull, kZorvNewKrd, kCarKorandocNew, nullptr, F::A300B},
    {55, kProgram, kZorvCangm, nullptr, nullptr, F::C300},
    {56, kFull, kZorvCangm, kCarPr, nullptr, F::C300},
    {57, kProgram, kZorv2013Rsm, nullptr, nullptr, F::C200},
    {58, kFull, kZorv2013Rsm, kCar2013Rsm, nullptr, F::C200},
    {59, kProgram, kZorv2013Hg, nullptr, nullptr, F::C400},
    {60, kFull, kZorv2013Hg, kCar2013Hg, nullptr, F::C400},
    {61, kFull, kZorv2013Hg, kCar2013K7, nullptr, F::C400},
    // 4.3-inch display packages: full plans only, a program of their own, the group's library.
    {62, kFull, kZorvTft43Hd, kCarTft43Hd, nullptr, F::A500},
    {63, kFull, kZorvTft43Vyf, kCarTft43Hd, nullptr, F::A500},
    {64, kFull, kZorvTft43Vdm, kCarTft43Hd, nullptr, F::A500},
    {65, kFull, kZorvTft43Vix, kCarTft43Hd, nullptr, F::A500},
    {66, kFull, kZorvTft43Vmd, kCarTft43Hd, nullptr, F::A500},
    {67, kFull, kZorvTft43Vlf, kCarTft43Hd, nullptr, F::A500},
    {68, kFull, kZorvTft43Vmax, kCarTft43Hd, nullptr, F::A500},
    {70, kFull, kZorvTft43Kia, kCarTft43Kia, nullptr, F::A500},
    {71, kFull, kZorvTft43Vstr, kCarTft43Kia, nullptr, F::A500},
    {72, kFull, kZorvTft43Vk3, kCarTft43Kia, nullptr, F::A500},
    {73, kFull, kZorvTft43Vcr, kCarTft43Kia, nullptr, F::A500},
    {74, kFull, kZorvTft43Vsr, kCarTft43Kia, nullptr, F::A500},
    {75, kFull, kZorvTft43Vsl, kCarTft43Kia, nullptr, F::A500},
    {76, kFull, kZorvTft43Vstr2015, kCarTft43Kia, nullptr, F::A500},
    {77, kFull, kZorvTft43Vcv, kCarTft43Kia, nullptr, F::A500},
    {79, kProgram, kZorvTurismo, nullptr, nullptr, F::A600},
    {80, kFull, kZorvTurismo, kCarTurismo, nullptr, F::A600},
    {81, kSingle, kZorvNewcapt, nullptr, nullptr, F::None},
    {82, kProgram, kZorvLx, nullptr, nullptr, F::None},
    {83, kFull, kZorvLx, kCarLexus, nullptr, F::None},
    {84, kProgram, kZorvKorandoc2014, nullptr, nullptr, F::A700},
    {85, kFull, kZorvKorandoc2014, kCarKorandoc2014, nullptr, F::A700},
    {86, kProgram, kZorvSpk, nullptr, nullptr, F::A800},
    {87, kFull, kZorvSpk, kCarSpk, nullptr, F::A800},
    {88, kProgram, kZorvRexton, nullptr, nullptr, F::A600},
    {89, kFull, kZorvRexton, kCarRexton, nullptr, F::A600},
    {90, kProgram, kZorv2015Hg, nullptr, nullptr, F::C500},
    {91, kFull, kZorv2015Hg, kCar2015Hg, nullptr, F::C500},
    {92, kProgram, kZorvSports, nullptr, nullptr, F::A900},
    {93, kFull, kZorvSports, kCarSports, nullptr, F::A900},
    {94, kProgram, kZorvQashqai, nullptr, nullptr, F::Qashqai},
    {95, kFull, kZorvQashqai, kCarQashqai, nullptr, F::Qashqai},
    {96, kProgram, kZorvSportsD, nullptr, nullptr, F::A950},
    // The "Zorv_sports.exe" group's library, with this group's own program and firmware.
    {97, kFull, kZorvSportsD, kCarSports, nullptr, F::A950},
    {98, kProgram, kZorvTivoli, nullptr, nullptr, F::A1000},
    {99, kFull, kZorvTivoli, kCarTivoli, nullptr, F::A1000},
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
    {111, kProgram, kZorvBkr, nullptr, nullptr, F::None},
    {112, kFull, kZorvBkr, kCarBkr, nullptr, F::None},
};
extern constexpr size_t kInstallPlanCount = sizeof kInstallPlans / sizeof kInstallPlans[0];

namespace {

// Each shape carries exactly the parts it installs, and every plan's program is in the
// zorvtype table.
constexpr bool ProgramHasZorvType(const wchar_t* program)
{
    // Compared by hand because std::wcscmp cannot run in a constant expression. `program` must not
    // be null; PlansWellFormed tests that before it calls.
    for (const ZorvTypeRow& row : kZorvTypeRows) {
        const wchar_t* a = row.program;
        const wchar_t* b = program;
        // Stops at the first difference or at the end of `a`. The characters are then equal only
        // if both strings have ended: "ab" against "abc" stops at the terminator and 'c', which is
        // no match.
        while (*a && *a == *b)
            ++a, ++b;
        if (*a == *b) return true;
    }
    return false;
}

// Runs at build time over the whole table. ExpandInstallPlan uses the program and library names
// without testing them for null, except the second library, and depends on the shapes being proved
// here.
constexpr bool PlansWellFormed()
{
    for (size_t i = 0; i < kInstallPlanCount; ++i) {
        const InstallPlan& plan = kInstallPlans[i];
        WORD t = plan.updateType;
        if (t == 0 || IsUnassignedUpdateType(t) || t > kLastUpdateType) return false;
        // Strictly ascending types rule out duplicates, so the first match in FindInstallPlan is
        // the only one.
        if (i > 0 && t <= kInstallPlans[i - 1].updateType) return false;
        bool hasProgram = plan.program != nullptr;
        bool hasLibrary = plan.library1 != nullptr;
        // A second library is an addition to the first one; alone it has no place in any shape.
        if (plan.library2 && !hasLibrary) return false;
        switch (plan.shape) {
        case PlanShape::ProgramOnly:
            // The firmware set is left open for this shape: types 82 and 111 have none.
            if (!hasProgram || hasLibrary) return false;
            break;
        case PlanShape::Full:
            if (!hasProgram || !hasLibrary) return false;
            break;
        case PlanShape::SingleProgram:
            // Firmware must be None here, because ExpandInstallPlan adds the patterns of a set
            // whatever the shape is.
            if (!hasProgram || hasLibrary || plan.firmware != FirmwareSet::None) return false;
            break;
        case PlanShape::FirmwareOnly:
            if (hasProgram || hasLibrary || plan.firmware == FirmwareSet::None) return false;
            // Firmware-only plans keep to the types 100 to 110.
            if (t < 100 || t > 110) return false;
            break;
        }
        // Ensures that FindZorvType has a row for the program of every plan when it is given that
        // program's card path.
        if (hasProgram && !ProgramHasZorvType(plan.program)) return false;
    }
    return true;
}

// The count catches a row that was left out, which the ascending order alone would let pass.
static_assert(kInstallPlanCount == 110, "one plan for each update type 1-112 except 69 and 78");
static_assert(PlansWellFormed(), "plans ascend by type and each shape carries exactly its parts");

} // namespace

// Returns nullptr for a type without a plan; RunInstallPlan then returns 0 and changes nothing.
const InstallPlan* FindInstallPlan(DWORD updateType)
{
    // A search rather than an index, because the types have gaps: type 70 stands at index 68. The
    // parameter is wider than the stored type and is compared in full, so 65537 does not pass for
    // type 1.
    for (const InstallPlan& plan : kInstallPlans)
        if (plan.updateType == updateType) return &plan;
    return nullptr;
}

std::vector<const wchar_t*> PlanFileNames(const InstallPlan& plan)
{
    std::vector<const wchar_t*> names;
    for (const wchar_t* name : {plan.program, plan.library1, plan.library2})
        if (name) names.push_back(name);
    return names;
}

// Fills `steps` from the front in the order they must run and returns how many are set; entries
// past that count are not written. Type 3 gives eight: clear, program, two libraries and the four
// patterns of A100. Type 43 gives two, clear and program.
int ExpandInstallPlan(const InstallPlan& plan, PlanStep (&steps)[kMaxPlanSteps])
{
    int count = 0;
    switch (plan.shape) {
    case PlanShape::ProgramOnly:
        // This shape removes the settings file alone and has no clear step. The step needs no
        // name, as StepPaths supplies the fixed path.
        steps[count++] = {StepKind::DeleteSettings, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        break;
    case PlanShape::Full:
        // The clear has to come before the copies, or it would take away files the plan has just
        // installed.
        steps[count++] = {StepKind::Clear, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        steps[count++] = {StepKind::Library, plan.library1};
        // The one optional part of this shape; without it the firmware steps move up by one index.
        if (plan.library2) steps[count++] = {StepKind::Library, plan.library2};
        break;
    case PlanShape::SingleProgram:
        steps[count++] = {StepKind::Clear, nullptr};
        steps[count++] = {StepKind::Program, plan.program};
        break;
    case PlanShape::FirmwareOnly:
        // Nothing is cleared and no program is copied; all steps of this shape come from the
        // firmware set below.
        break;
    }
    if (const FirmwareSetRow* set = FindFirmwareSet(plan.firmware)) {
        // Unused places in a row's pattern array are null and skipped. A step stands for a
        // pattern, not for a file: whether the card has a match is found out later. The bound
        // protects the array, and patterns beyond it would be dropped without a report.
        for (const wchar_t* pattern : set->patterns)
            if (pattern && count < kMaxPlanSteps) steps[count++] = {StepKind::Firmware, pattern};
    }
    return count;
}

void StepPaths(const PlanStep& step, CString* source, CString* destination, const wchar_t* image)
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
        if (image && *image) {
            from = CString(kCardFolder) + image;
            to = CString(kInstallFolder) + image;
        }
        break;
    }
    if (source) *source = from;
    if (destination) *destination = to;
}

// Returns string literals, so the caller has nothing to free and may keep the pointer.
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
    // Reached only by a value outside the enumeration. With no default label above, a compiler can
    // warn when a new kind is added without a name.
    return L"";
}
