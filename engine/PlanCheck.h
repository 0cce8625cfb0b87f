// What a plan needs before it may change anything: every file it installs by name is a readable
// regular file on the card, and the installation volume has room for the plan at its fullest
// moment and for the install's record. The upgrade, the card tool's install and its inspect share
// these checks.
#pragma once

#include "PlanTables.h"

#include <cstdint>
#include <string>
#include <vector>

enum class PlanProblem : BYTE {
    Missing,        // a file the plan installs by name is not on the card
    NotAFile,       // ...is a folder or a device in its place
    Unreadable,     // ...is there and may not be opened for reading
    CardUnreadable, // the card answered with a read error
    NoRoom,         // the installation volume lacks room for the plan
};
// English, for logs and tools: "missing from the card", ...
const char* PlanProblemText(PlanProblem problem);

struct PlanCheckFailure {
    std::wstring path; // the card file; for NoRoom the installation volume
    PlanProblem problem;
    uint64_t need = 0, have = 0; // NoRoom: bytes needed at the plan's fullest moment, bytes free
};

// The figures behind the room check.
struct PlanRoom {
    bool known = false; // false when the volume's free space could not be read (not checked)
    uint64_t need = 0, have = 0;
};

// Checks the plan against the card and the flash as they are now; changes nothing. Firmware
// patterns that match no card file are optional. True when the plan may run; otherwise
// `failures` holds each failure, in plan order, the room last. `room` (optional) hears the
// figures of the room check.
bool CheckInstallPlan(const InstallPlan& plan, std::vector<PlanCheckFailure>* failures,
                      PlanRoom* room = nullptr);
// Bytes of every file in a device folder ("\A\B\") and its subfolders, as the platform lists
// them; 0 when it cannot be listed.
uint64_t FolderBytes(const wchar_t* folder);

// One debug-log line per failure ("...\tplan check fail: ... !!! ").
void LogPlanCheckFailures(const std::vector<PlanCheckFailure>& failures);
