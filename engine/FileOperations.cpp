// The file operations every installation plan is built from.
#include "FileOperations.h"

#include "FileNames.h"
#include "PlanTables.h"

#include "contract/outside.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "outside/option_store.h"
#include "upgrader/ZorvSetupDlg.h"

#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Files are staged on the installation volume outside the folder that the clear empties, so
// that a copy that fails or is cut short never touches "\NAND\ZORV\".
#define ZORV_STAGE_FOLDER "\\" ZORV_PROGRAM_VOLUME "\\" ZORV_PROGRAM_FOLDER_NAME ".new\\"
constexpr const wchar_t* kStageFolder = L"" ZORV_STAGE_FOLDER;
constexpr const wchar_t* kStageFolderAll = L"" ZORV_STAGE_FOLDER "*";
constexpr const wchar_t* kStagedProgram = L"" ZORV_STAGE_FOLDER ZORV_PROGRAM_FILE;
// The old destination while the new file takes its name.
constexpr const wchar_t* kPreviousSuffix = L".zorvold";

// A name from a search, usable only when it is terminated inside its buffer.
bool HasUsableName(const WIN32_FIND_DATAW& data)
{
    size_t length = 0;
    while (length < MAX_PATH && data.cFileName[length])
        ++length;
    return length > 0 && length < MAX_PATH;
}

// Only a regular file opens for reading: a folder does not, and on the host neither does a FIFO,
// a device node or a dangling link; the open never waits.
bool IsRegularFile(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

CString StagedPath(const CString& destination)
{
    return CString(kStageFolder) + NameOf(destination).c_str();
}

// The source, complete, in the stage folder; nothing is left there when that fails. A file the
// manifest check matched is hashed in the copy's own pass: one changed since the check (a card
// file swapped or rewritten) fails here, before it takes any installed file's place.
bool StageFile(const wchar_t* source, const wchar_t* staged, const PlanRun* run)
{
    CreateDirectoryW(kStageFolder, nullptr);
    if (!IsRegularFile(source)) return false;
    DeleteFileW(staged);
    const CheckedFile* checked = run ? FindCheckedFile(*run, source) : nullptr;
    if (!checked && run && run->checkedOnly) {
        NKDbgPrintfW(L"%s\tsignature check fail: not listed in %s !!! \r\n", source, kManifestName);
        return false;
    }
    if (!checked) {
        if (CopyFileW(source, staged, FALSE)) return true;
        DeleteFileW(staged);
        return false;
    }
    FileHasher hasher;
    BYTE digest[kSha256Size];
    if (!hasher.CopyAndHash(source, staged, digest, nullptr)) return false;
    if (std::memcmp(digest, checked->digest, kSha256Size) == 0) return true;
    NKDbgPrintfW(L"%s\tmanifest check fail: changed since the check !!! \r\n", source);
    DeleteFileW(staged);
    return false;
}

// The staged file takes the destination's name; the old destination waits as ".zorvold" and
// comes back when that fails.
bool PlaceStaged(const wchar_t* staged, const CString& destination)
{
    CString previous = destination + kPreviousSuffix;
    BOOL hadOld = ProbeExists(destination);
    if (hadOld) {
        DeleteFileW(previous);
        if (!MoveFileW(destination, previous)) return false;
    }
    if (!MoveFileW(staged, destination)) {
        if (hadOld) MoveFileW(previous, destination);
        return false;
    }
    if (hadOld) DeleteFileW(previous);
    return true;
}

// Names in a folder that match a pattern (files only when `filesOnly`).
std::vector<CString> FolderNames(const CString& pattern, bool filesOnly)
{
    std::vector<CString> names;
    for (const FoundEntry& entry : FindEntries(pattern))
        if (!filesOnly || !entry.IsFolder()) names.push_back(entry.name);
    return names;
}

void EmptyStageFolder()
{
    for (const CString& name : FolderNames(kStageFolderAll, true))
        DeleteFileW(CString(kStageFolder) + name);
    RemoveDirectoryW(kStageFolder);
}

void WriteInfoFile(const WCHAR* vehicle, const WCHAR* appVersion, const WCHAR* fwVersion)
{
    FILE* file = _wfopen(kInfoFile, L"w");
    if (!file) return;
    fwprintf(file, L"VEHICLE = %s\nAPPVER = %s\nFWVER = %s\n", vehicle, appVersion, fwVersion);
    fclose(file);
}

void CreateMarker(const wchar_t* name)
{
    CString path = kInstallFolder;
    path += name;
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

} // namespace

std::vector<FoundEntry> FindEntries(const wchar_t* pattern)
{
    std::vector<FoundEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        if (!HasUsableName(data)) continue;
        entries.push_back({data.cFileName, data.dwFileAttributes,
                           (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

bool FindEntry(const wchar_t* path, FoundEntry* entry)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (!HasUsableName(data)) return false;
    *entry = {data.cFileName, data.dwFileAttributes,
              (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow};
    return true;
}

std::vector<std::wstring> CardMatches(const wchar_t* pattern)
{
    std::vector<std::wstring> names;
    for (const FoundEntry& entry : FindEntries((std::wstring(kCardFolder) + pattern).c_str()))
        names.push_back(entry.name);
    return names;
}

const wchar_t kCopyStageFolder[] = L"" ZORV_STAGE_FOLDER;

void RecoverInterruptedInstall()
{
    const size_t suffixLength = std::wcslen(kPreviousSuffix);
    for (const CString& name : FolderNames(CString(kInstallFolder) + L"*" + kPreviousSuffix, true)) {
        CString old = CString(kInstallFolder) + name;
        CString base = old.Left(old.GetLength() - static_cast<int>(suffixLength));
        if (ProbeExists(base) || !MoveFileW(old, base)) DeleteFileW(old);
    }
    EmptyStageFolder();
}

const CheckedFile* FindCheckedFile(const PlanRun& run, const wchar_t* source)
{
    const std::wstring name = NameOf(source);
    for (const CheckedFile& file : run.checked)
        if (SameName(file.name, name)) return &file;
    return nullptr;
}

bool StageProgram(PlanRun& run, const CString& source)
{
    if (!StageFile(source, kStagedProgram, &run)) return false;
    run.programStaged = true;
    return true;
}

void EndPlanRun(PlanRun& run, bool succeeded, bool removeFromCard)
{
    // The stage goes first, so that a cut while the card is emptied leaves nothing behind.
    EmptyStageFolder();
    if (succeeded && removeFromCard)
        for (const CString& source : run.installedSources)
            DeleteFileW(source);
}

// The new file is staged complete, then takes the destination's name. A failure at any point
// leaves the old destination and the card as they were. Outside a plan run a move removes the
// card file at once; inside one, when the whole plan has succeeded.
int CZorvSetupDlg::CopyUpdateFile(CString source, CString destination)
{
    CString staged = StagedPath(destination);
    Sleep(10);
    bool prestaged = m_pPlanRun && m_pPlanRun->programStaged && staged == CString(kStagedProgram);
    if (prestaged) m_pPlanRun->programStaged = false;
    bool placed = (prestaged || StageFile(source, staged, m_pPlanRun)) && PlaceStaged(staged, destination);
    if (!placed) {
        DeleteFileW(staged);
        NKDbgPrintfW(L"%s\tfile Copy fail !!! \r\n", static_cast<const wchar_t*>(source));
        return 0;
    }
    if (!m_TestCard) {
        if (m_pPlanRun)
            m_pPlanRun->installedSources.push_back(source);
        else
            DeleteFileW(source);
    }

    const ZorvTypeRow* row = FindZorvType(source);
    if (row && row->marker) CreateMarker(row->marker);
    if (row) {
        eeprom_write_byte(kZorvTypeAddress, row->code);
        NKDbgPrintfW(L"%s\tfile Copy Complete, zorvtype :%d \r\n", static_cast<const wchar_t*>(source),
                     row->code);
        WriteInfoFile(m_szNewVehicle, m_szNewAppVer, m_szNewFwVer);
    } else {
        NKDbgPrintfW(L"%s\tfile Copy Complete\r\n", static_cast<const wchar_t*>(source));
    }
    eeprom_write_byte(kInstallKindAddress, row ? row->installKind : 1);
    return 1;
}

bool FindFirmwareImage(const wchar_t* pattern, CString* name)
{
    CString search;
    search.Format(L"%s%s", kCardFolder, pattern);
    for (const FoundEntry& entry : FindEntries(search)) {
        if (entry.IsFolder()) continue;
        // A FIFO or device of a matching name is no firmware image.
        CString image;
        StepPaths({StepKind::Firmware, pattern}, &image, nullptr, entry.name.c_str());
        if (!IsRegularFile(image)) continue;
        if (name) *name = entry.name;
        return true;
    }
    return false;
}

int CZorvSetupDlg::CopyFirmwareImage(CString pattern, CString* pName)
{
    CString name;
    if (!FindFirmwareImage(pattern, &name)) return kFirmwareNoMatch;

    CString source, destination;
    StepPaths({StepKind::Firmware, pattern}, &source, &destination, name);
    if (pName) *pName = name;
    int result = CopyUpdateFile(source, destination);
    NKDbgPrintfW(L"%s   find file\n", static_cast<const wchar_t*>(source));
    return result;
}

// While a plan run holds its staged program, the installed program stays until the staged one
// replaces it, so that "\NAND\ZORV\" is never without a program.
int CZorvSetupDlg::ClearInstallFolder()
{
    bool keepProgram = m_pPlanRun && m_pPlanRun->programStaged;
    const std::vector<CString> names = FolderNames(kInstallFolderAll, false);
    if (!names.empty()) {
        std::vector<WCHAR> from; // full paths, each ended by a NUL, the list by another
        const wchar_t* kept = kInstalledProgram + std::wcslen(kInstallFolder);
        for (const CString& name : names) {
            if (keepProgram && lstrcmpiW(name, kept) == 0) continue;
            CString path = CString(kInstallFolder) + name;
            from.insert(from.end(), static_cast<const wchar_t*>(path),
                        static_cast<const wchar_t*>(path) + path.GetLength() + 1);
        }
        from.push_back(L'\0');
        int result = 0;
        if (from.size() > 1) {
            SHFILEOPSTRUCTW operation = {};
            operation.hwnd = nullptr;
            operation.wFunc = FO_DELETE;
            operation.pFrom = from.data();
            operation.pTo = nullptr;
            operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
            result = SHFileOperationW(&operation);
        }
        if (result == 0) NKDbgPrintfW(L"Files Zorv File Delete Done \r\n");
        Sleep(100);
        RemoveDirectoryW(kInstallFolder);
    }
    Sleep(100);
    CreateDirectoryW(kInstallFolder, nullptr);
    return 0;
}
