// The file operations' own parts beside the dialog's members: the state of one plan run (the
// program staged before anything in the installation folder changes, the card files that leave
// the card in move mode only once the whole plan has succeeded), the recovery of an interrupted
// run, the stage folder and the firmware search.
#pragma once

#include "zplatform.h"
#include "framework/framework.h"

#include <vector>

// While a plan runs, installed card files are remembered instead of removed.
struct PlanRun {
    bool programStaged = false;            // the plan's program waits in the stage folder
    std::vector<CString> installedSources; // in plan order
};

// Puts back what an interrupted run left: an old file kept as ".zorvold" whose new one never
// took its name returns; other ".zorvold" and staged files go.
void RecoverInterruptedInstall();

// Copies the plan's program, complete, to the stage folder; false (nothing staged) when it cannot.
bool StageProgram(PlanRun& run, const CString& source);
// Ends the run: when it succeeded and `removeFromCard`, its card files are removed in plan
// order; the stage folder goes in every case.
void EndPlanRun(PlanRun& run, bool succeeded, bool removeFromCard);

// The folder copies are written into while they run (a progress display watches it).
extern const wchar_t kCopyStageFolder[];

// The card file that a firmware pattern installs: the first match the search reports that is a
// file with a usable name. False when there is none.
bool FindFirmwareImage(const wchar_t* pattern, CString* name);
