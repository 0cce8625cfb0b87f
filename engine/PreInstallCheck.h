// What is checked before anything on the head unit changes: when a check fails, the upgrade
// stops there and reports a failure, with the installation and the card as they were.
#pragma once

#include "CardRecord.h"
#include "Manifest.h"
#include "PlanCheck.h"
#include "PlanTables.h"
#include "Signature.h"

#include <vector>

struct PreInstallFailures {
    std::vector<RecordCheckFailure> record; // the card against the record of what it was made for
    std::vector<FileCheckResult> manifest;  // the card's files against its SHA256SUMS
    std::vector<PlanCheckFailure> plan;     // the plan against the card and the flash
    SignatureCheck signature;               // the manifest's signature, on a unit that trusts keys
    PlanRoom room;                          // the figures of the room check
    bool stopped = false;                   // the check was stopped before it ended (not a failure)
    // The card's SHA256SUMS as the check read it, once: the bytes its signature and the card's
    // files were checked against, from which the install's record and history are made.
    bool manifestFound = false;
    std::string manifestBytes;
    std::vector<CheckedFile> checked; // the listed files as they matched: each copy must match too
    int Count() const
    {
        return static_cast<int>(record.size() + manifest.size() + plan.size()) + signature.Count();
    }
};

// The files the plan would install from the card as it is now: program, libraries, and the image
// each firmware pattern matches.
std::vector<std::wstring> PlannedCardFiles(const InstallPlan& plan);

// Runs the checks for the plan, the cheap ones first: the card record, names, sizes, the room on
// the flash and the signature take a moment, hashing the card takes minutes. Each cheap check runs whatever
// the others found, so that a refusal names every cause; the card is hashed only once they have passed. True
// when the upgrade may go on. The failures are logged one line each and given back (empty when everything
// passed). `progress` hears the hashing and may stop it (false, `stopped` set).
bool CheckBeforeInstall(const InstallPlan& plan, PreInstallFailures* failures,
                        const HashProgress& progress = nullptr);
