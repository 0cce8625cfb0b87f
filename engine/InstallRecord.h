// What a head unit keeps of its installs, outside the installation folder that the clear empties:
// the record of the last completed install (every installed file's name, size and SHA-256, the
// type and the versions), against which the installation can be checked later, and the history of
// the last installs, whichever program ran them. Both are written whole and replaced, so that a
// power cut leaves the old or the new content; a line that was cut short is dropped when read.
#pragma once

#include "Manifest.h"

#include <cstdint>
#include <string>
#include <vector>

// "\NAND\ZORV.record\"
extern const wchar_t kRecordFolder[];
// The history keeps the newest entries only.
constexpr size_t kHistoryLength = 100;

struct RecordedLines {
    std::string vehicle, appVersion, fwVersion; // UTF-8, as the upgrader's screen shows them
};

struct RecordedFile {
    std::wstring name;
    uint64_t bytes = 0;
    std::string sha256; // lower-case hex
};

struct InstallRecord {
    std::string when;    // "2027-01-02 14:03:05", the unit's local time at the end
    std::string program; // which program installed: "ZorvRefit", "zorvcard"
    unsigned type = 0;
    RecordedLines lines;
    std::string manifest;            // SHA-256 of the card's SHA256SUMS; empty without one
    std::vector<RecordedFile> files; // every file of the installation folder, by name
};

// One install as the history keeps it.
enum class InstallResult : BYTE {
    Running, // begun and not ended: the power went, or the program was killed
    Ok,
    Failed,  // a step failed
    Stopped, // stopped at the user's request, at a point where the unit was whole
};
const char* InstallResultName(InstallResult result); // "running", "ok", "failed", "stopped"

struct HistoryEntry {
    std::string when; // when it began
    std::string program;
    unsigned type = 0;
    RecordedLines before, after;
    InstallResult result = InstallResult::Running;
    int stepsDone = 0, steps = 0; // in plan order, as inspect numbers them
    std::string manifest;
    std::string key; // the trusted key that signed the card; empty on a unit that trusts none
    std::string id;  // tells this install's entry from any other
};

// The record of the last completed install; false when there is none or it cannot be read.
bool ReadInstallRecord(InstallRecord* record);
// The history, oldest first; entries that cannot be read whole are left out. An install that did
// not end carries the steps it had done.
std::vector<HistoryEntry> ReadInstallHistory();
// The last install, when it did not end as it should have (still running, or stopped).
bool FindUnfinishedInstall(HistoryEntry* entry);

// "2027-01-02 14:03:05" from the unit's clock.
std::string LocalTimeText();
// The hashes of every file in the installation folder; `progress` hears the bytes read. A file
// named in `known` (the size and hash the check confirmed, which its copy matched) that still
// has that size is not read again.
std::vector<RecordedFile> HashInstalledFiles(const HashProgress& progress = nullptr,
                                             const std::vector<RecordedFile>& known = {});

// The most bytes each file that an install writes into the record folder takes: the record of an
// installation folder that will hold `installed` (names; a name counted twice only counts more),
// the history with this install's entry added, and the step file. Each is written whole beside
// the one it replaces, so each counts whole, on top of what the folder holds now.
std::vector<uint64_t> RecordFolderWrites(const std::vector<std::wstring>& installed);

// Kept by one install while it runs: the history hears it begin, each step end and the end; the
// record is written when it has ended well.
class InstallJournal {
  public:
    // Adds the entry; an earlier one that never ended stays as it stood.
    void Begin(const HistoryEntry& entry);
    void StepDone(int stepNumber);
    // The record first (when given), then the history's entry: a history that says "ok" always
    // has its record.
    void End(InstallResult result, const InstallRecord* record);

  private:
    bool Write();
    std::vector<HistoryEntry> entries_; // the history, this install last
    bool begun_ = false;
};
