// The checks a plan passes before it may change anything on the head unit.
#include "PlanCheck.h"

#include "FileNames.h"
#include "FileOperations.h"
#include "InstallRecord.h"

#include "package/PackageNames.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cwchar>

namespace {

// Files take whole clusters of the flash; the records (info.txt, a marker) one each.
constexpr uint64_t kCluster = 4096;
constexpr uint64_t kRecordBytes = 2 * kCluster;
// Deep enough for anything a package leaves; a deeper tree is not counted further.
constexpr int kMaxFolderDepth = 16;

uint64_t OnFlash(uint64_t bytes)
{
    return (bytes + kCluster - 1) / kCluster * kCluster;
}

bool IsMissingError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_NO_MORE_FILES;
}

// Bytes of the existing file at `path`; 0 when there is none.
uint64_t ExistingFileBytes(const wchar_t* path)
{
    FoundEntry entry;
    return FindEntry(path, &entry) && !entry.IsFolder() ? entry.bytes : 0;
}

uint64_t BytesBelow(const CString& folder, int depth)
{
    uint64_t total = 0;
    for (const FoundEntry& entry : FindEntries(folder + L"*")) {
        if (!entry.IsFolder())
            total += entry.bytes;
        else if (depth < kMaxFolderDepth)
            total += BytesBelow(folder + entry.name.c_str() + L"\\", depth + 1);
    }
    return total;
}

// A source the plan installs by name: a regular file that opens and reads. `bytes`: its size.
bool CheckSource(const CString& path, uint64_t* bytes, PlanProblem* problem)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *problem = IsMissingError(GetLastError()) ? PlanProblem::Missing : PlanProblem::CardUnreadable;
        return false;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        *problem = PlanProblem::NotAFile;
        return false;
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        *problem = IsMissingError(error) ? PlanProblem::Missing
                   : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                       ? PlanProblem::Unreadable
                       : PlanProblem::CardUnreadable;
        return false;
    }
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    // The first block read through tells a card that answers but cannot deliver.
    BYTE block[4096];
    DWORD read = 0;
    const bool readable = low != 0xFFFFFFFFu && ReadFile(file, block, sizeof block, &read, nullptr);
    CloseHandle(file);
    if (!readable) {
        *problem = PlanProblem::CardUnreadable;
        return false;
    }
    *bytes = (uint64_t(high) << 32) | low;
    return true;
}

// A search of the card that fails for another reason than finding nothing is a read error.
bool CardSearchFails(const CString& pattern)
{
    return FindEntries(pattern).empty() && !IsMissingError(GetLastError());
}

// The volume that holds the installation folder: "\NAND\".
CString InstallVolume()
{
    const wchar_t* folder = kInstallFolder;
    const wchar_t* end = std::wcschr(folder + 1, L'\\');
    return CString(folder).Left(static_cast<int>(end - folder) + 1);
}

// What the plan adds to the volume at its fullest moment, in the order it runs: the program is
// staged first, each other file is staged complete before it replaces its destination, the clear
// frees the folder (the installed program only when the staged one takes its place).
uint64_t PeakBytes(const PlanStep* steps, int count, uint64_t programBytes,
                   const std::vector<uint64_t>& installBytes)
{
    int64_t usage = 0, peak = 0;
    auto stage = [&](uint64_t bytes) {
        usage += static_cast<int64_t>(OnFlash(bytes));
        peak = std::max(peak, usage);
    };
    auto free = [&](uint64_t bytes) { usage -= static_cast<int64_t>(bytes); };
    const uint64_t oldProgram = ExistingFileBytes(kInstalledProgram);
    bool cleared = false;
    if (programBytes) stage(programBytes);
    for (int i = 0; i < count; ++i) {
        CString source, destination;
        StepPaths(steps[i], &source, &destination);
        switch (steps[i].kind) {
        case StepKind::DeleteSettings:
            free(ExistingFileBytes(kSettingsFile));
            break;
        case StepKind::Clear: {
            const uint64_t folder = FolderBytes(kInstallFolder);
            free(folder - std::min(folder, oldProgram));
            cleared = true;
            break;
        }
        case StepKind::Program:
            free(oldProgram);
            break;
        case StepKind::Library:
        case StepKind::Firmware:
            stage(installBytes[i]);
            if (!cleared && !destination.IsEmpty()) free(ExistingFileBytes(destination));
            break;
        }
    }
    return static_cast<uint64_t>(peak) + kRecordBytes;
}

// What the install writes into the record folder at most, on top of the plan's fullest moment
// (a bound: the record is written once that moment has passed). The installation folder is taken
// to hold afterwards every file it holds now and every file the plan puts there.
uint64_t RecordFolderBytes(std::vector<std::wstring> installed)
{
    for (const FoundEntry& entry : FindEntries(kInstallFolderAll))
        if (!entry.IsFolder()) installed.push_back(entry.name);
    uint64_t total = 0;
    for (uint64_t bytes : RecordFolderWrites(installed))
        total += OnFlash(bytes);
    return total;
}

} // namespace

uint64_t FolderBytes(const wchar_t* folder)
{
    return BytesBelow(folder, 0);
}

const char* PlanProblemText(PlanProblem problem)
{
    switch (problem) {
    case PlanProblem::Missing:
        return "missing from the card";
    case PlanProblem::NotAFile:
        return "not a regular file (a folder or a device in its place)";
    case PlanProblem::Unreadable:
        return "cannot be opened for reading";
    case PlanProblem::CardUnreadable:
        return "the card could not be read: it may be damaged";
    case PlanProblem::NoRoom:
        return "not enough room on the flash";
    }
    return "";
}

bool CheckInstallPlan(const InstallPlan& plan, std::vector<PlanCheckFailure>* failures, PlanRoom* room)
{
    failures->clear();
    PlanStep steps[kMaxPlanSteps];
    const int count = ExpandInstallPlan(plan, steps);
    std::vector<uint64_t> installBytes(count, 0);
    uint64_t programBytes = 0;
    // What the plan writes into the installation folder: its files, the program's record and marker.
    std::vector<std::wstring> written = {NameOf(kInfoFile)};
    for (int i = 0; i < count; ++i) {
        const PlanStep& step = steps[i];
        CString source, destination;
        StepPaths(step, &source, &destination);
        if (step.kind == StepKind::Firmware) {
            const CString pattern = CString(kCardFolder) + step.name;
            CString name;
            if (CardSearchFails(pattern)) {
                failures->push_back({static_cast<const wchar_t*>(pattern), PlanProblem::CardUnreadable});
                continue;
            }
            if (!FindFirmwareImage(step.name, &name)) continue; // optional
            StepPaths(step, &source, &destination, name);
        } else if (step.kind != StepKind::Program && step.kind != StepKind::Library) {
            continue;
        }
        PlanProblem problem;
        if (!CheckSource(source, &installBytes[i], &problem)) {
            failures->push_back({static_cast<const wchar_t*>(source), problem});
            continue;
        }
        written.push_back(NameOf(destination));
        if (step.kind != StepKind::Program) continue;
        programBytes = installBytes[i];
        const ZorvTypeRow* row = FindZorvType(source);
        if (row && row->marker) written.push_back(row->marker);
    }

    PlanRoom figures;
    ULARGE_INTEGER freeBytes;
    const CString volume = InstallVolume();
    if (GetDiskFreeSpaceExW(volume, &freeBytes, nullptr, nullptr)) {
        figures.known = true;
        figures.have = freeBytes.QuadPart;
        figures.need = PeakBytes(steps, count, programBytes, installBytes) + RecordFolderBytes(written);
        if (figures.need > figures.have) {
            PlanCheckFailure failure{static_cast<const wchar_t*>(volume), PlanProblem::NoRoom};
            failure.need = figures.need;
            failure.have = figures.have;
            failures->push_back(failure);
        }
    }
    if (room) *room = figures;
    return failures->empty();
}

void LogPlanCheckFailures(const std::vector<PlanCheckFailure>& failures)
{
    for (const PlanCheckFailure& failure : failures) {
        const std::wstring reason = Utf8ToWide(PlanProblemText(failure.problem));
        if (failure.problem == PlanProblem::NoRoom)
            NKDbgPrintfW(L"%s\tplan check fail: %s, need %llu bytes, have %llu !!! \r\n",
                         failure.path.c_str(), reason.c_str(), static_cast<unsigned long long>(failure.need),
                         static_cast<unsigned long long>(failure.have));
        else
            NKDbgPrintfW(L"%s\tplan check fail: %s !!! \r\n", failure.path.c_str(), reason.c_str());
    }
}
