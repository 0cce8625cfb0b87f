// The installation plans of all update types, the firmware sets they install and the
// zorvtype table that records which program was installed.
#pragma once

#include "zplatform.h"
#include "framework/framework.h"

#include <cstddef>
#include <vector>

// ---- zorvtype table ---------------------------------------------------------------------
struct ZorvTypeRow {
    const wchar_t* program; // name of the program file in the card folder
    BYTE code;              // written to the option store's zorvtype
    const wchar_t* marker;  // name of the empty marker file made in the installation folder, or nullptr
    BYTE installKind;       // to the option store: 0 for the four type-marker programs, 1 for every other
};

extern const ZorvTypeRow kZorvTypeRows[];
extern const size_t kZorvTypeRowCount;
// The row of the program at sourcePath: card folder and name compared case-sensitively.
const ZorvTypeRow* FindZorvType(const wchar_t* sourcePath);

// ---- Firmware sets ----------------------------------------------------------------------
enum class FirmwareSet : BYTE {
    A100,
    A400,
    C100,
    C200,
    C300,
    C400,
    C500,
    A300A,
    A300B,
    A500,
    A600,
    A700,
    A800,
    A900,
    A950,
    A1000,
    Qashqai,
    None
};

constexpr int kMaxSetPatterns = 4;
struct FirmwareSetRow {
    FirmwareSet set;
    const wchar_t* name;
    const wchar_t* patterns[kMaxSetPatterns]; // in search order; unused ones nullptr
};

extern const FirmwareSetRow kFirmwareSets[];
extern const size_t kFirmwareSetCount;
const FirmwareSetRow* FindFirmwareSet(FirmwareSet set);

// ---- Plans ------------------------------------------------------------------------------
enum class PlanShape : BYTE {
    ProgramOnly,   // D, P, F
    Full,          // C, P, L (one or two), F
    SingleProgram, // C, P
    FirmwareOnly,  // F
};

struct InstallPlan {
    WORD updateType;
    PlanShape shape;
    const wchar_t* program;  // card name of the program file (installed as the Zorv program)
    const wchar_t* library1; // the group's shared library first, when there are two
    const wchar_t* library2;
    FirmwareSet firmware;
};

extern const InstallPlan kInstallPlans[];
extern const size_t kInstallPlanCount;
// nullptr for the types without a plan (0, 69, 78, anything outside 1-112).
const InstallPlan* FindInstallPlan(DWORD updateType);
// The names that the plan installs from the card by name: program, then libraries.
std::vector<const wchar_t*> PlanFileNames(const InstallPlan& plan);

// One step of a plan as it runs: the firmware set is spread into one step per pattern.
enum class StepKind : BYTE { DeleteSettings, Clear, Program, Library, Firmware };
struct PlanStep {
    StepKind kind;
    const wchar_t* name; // program or library file name, or firmware pattern; nullptr for D and C
};
constexpr int kMaxPlanSteps = 4 + kMaxSetPatterns; // C, P, L, L, then the patterns
// Fills steps in order; returns their number.
int ExpandInstallPlan(const InstallPlan& plan, PlanStep (&steps)[kMaxPlanSteps]);
// Source and destination of a step, empty where it has none. A firmware step's are those of
// `image`, the card file that its pattern matched (empty without one).
void StepPaths(const PlanStep& step, CString* source, CString* destination, const wchar_t* image = nullptr);
const wchar_t* StepKindName(StepKind kind);
