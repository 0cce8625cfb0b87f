// The file operations' own parts beside the dialog's members: the state of one plan run (the
// program staged before anything in the installation folder changes, the card files that leave
// the card in move mode only once the whole plan has succeeded), the recovery of an interrupted
// run, the stage folder and the firmware search.
#pragma once

#include "Manifest.h"

#include "zplatform.h"
#include "framework/framework.h"

#include <cstdint>
#include <string>
#include <vector>

// ---- Searches: how the upgrade and its tools list a folder ------------------------------
struct FoundEntry {
    std::wstring name; // the name alone
    DWORD attributes = 0;
    uint64_t bytes = 0;
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // Neither a folder nor a device: a regular file, as far as a search tells.
    bool IsFile() const { return !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)); }
};
// Every entry that a search of `pattern` reports ("\A\B\*" for a whole folder), in the
// platform's order; a name not terminated inside its buffer is passed over. Empty when nothing
// matches, GetLastError then telling why.
std::vector<FoundEntry> FindEntries(const wchar_t* pattern);
// The first entry a search of `path` reports; false when there is none.
bool FindEntry(const wchar_t* path, FoundEntry* entry);
// The names of the card folder's entries that a pattern matches, in the platform's order.
std::vector<std::wstring> CardMatches(const wchar_t* pattern);

// While a plan runs, installed card files are remembered instead of removed.
struct PlanRun {
    bool programStaged = false;            // the plan's program waits in the stage folder
    std::vector<CString> installedSources; // in plan order
    // The card files the manifest check matched: each is hashed while it is copied and installed
    // only when it still is what the check read.
    std::vector<CheckedFile> checked;
    // On a unit that trusts keys only those files are installed (one that a firmware search
    // finds only now was never checked).
    bool checkedOnly = false;
};
// The check's entry for a card file, when the manifest covered it.
const CheckedFile* FindCheckedFile(const PlanRun& run, const wchar_t* source);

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
