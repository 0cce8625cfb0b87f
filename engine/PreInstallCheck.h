// What is checked before anything on the head unit changes: when a check fails, the upgrade
// stops there and reports a failure, with the installation and the card as they were.
#pragma once

#include "Manifest.h"
#include "PlanTables.h"

#include <vector>

// Runs every check for the plan; true when the upgrade may go on. The failures are logged one
// line each and given back (empty when everything passed).
bool CheckBeforeInstall(const InstallPlan& plan, std::vector<FileCheckResult>* failures);
