// The state of one plan run, shared by the plan and the file operations: the program staged
// before anything in the installation folder changes, and the card files that leave the card
// (move mode) only once the whole plan has succeeded.
#pragma once

#include "zplatform.h"
#include "framework/framework.h"

// Puts back what an interrupted run left: an old file kept as ".zorvold" whose new one never
// took its name returns; other ".zorvold", ".zorvnew" and staged files go.
void RecoverInterruptedInstall();

// Starts a run. While it runs, installed card files are remembered instead of removed.
void BeginPlanRun();
// Copies the plan's program, complete, to the stage folder; false (nothing staged) when it cannot.
bool StageProgram(const CString& source);
// Ends the run: when it succeeded and `removeFromCard`, its card files are removed in plan
// order; the stage folder goes in every case.
void EndPlanRun(bool succeeded, bool removeFromCard);
