// The file operations every installation plan is built from.
#include "PlanTables.h"

#include "detection/ZorvPaths.h"
#include "outside/option_store.h"
#include "upgrader/ZorvSetupDlg.h"

#include <cwchar>

namespace {

// Names a new file has in the destination folder until it replaces the old one, and the old
// one while it is being replaced.
constexpr const wchar_t* kIncomingSuffix = L".zorvnew";
constexpr const wchar_t* kPreviousSuffix = L".zorvold";

bool IsDotEntry(const WIN32_FIND_DATAW& data)
{
    return std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0;
}

// A name from a search, usable only when it is terminated inside its buffer.
bool HasUsableName(const WIN32_FIND_DATAW& data)
{
    size_t length = 0;
    while (length < MAX_PATH && data.cFileName[length])
        ++length;
    return length > 0 && length < MAX_PATH;
}

void WriteInfoFile(const WCHAR* vehicle, const WCHAR* appVersion, const WCHAR* fwVersion)
{
    FILE* file = _wfopen(kInfoFile, L"w");
    if (!file) return;
    fwprintf(file, L"VEHICLE = %s\nAPPVER = %s\nFWVER = %s\n", vehicle, appVersion, fwVersion);
    fclose(file);
}

void CreateMarker(const wchar_t* path)
{
    HANDLE marker =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

} // namespace

// The new file first arrives beside the old one under a temporary name; only when it is
// complete does it take the destination's name. A failure at any point leaves the old
// destination (and, in move mode, the source on the card) where they were.
int CZorvSetupDlg::CopyUpdateFile(CString source, CString destination)
{
    CString incoming = destination + kIncomingSuffix;
    CString previous = destination + kPreviousSuffix;

    Sleep(10);
    DeleteFileW(incoming); // left over from an interrupted install
    BOOL placed = m_TestCard ? CopyFileW(source, incoming, FALSE) : MoveFileW(source, incoming);
    if (placed) {
        BOOL hadOld = ProbeExists(destination);
        if (hadOld) {
            DeleteFileW(previous);
            placed = MoveFileW(destination, previous);
        }
        if (placed) {
            placed = MoveFileW(incoming, destination);
            if (!placed && hadOld) MoveFileW(previous, destination);
        }
        if (placed) {
            if (hadOld) DeleteFileW(previous);
        } else if (m_TestCard) {
            DeleteFileW(incoming);
        } else if (!MoveFileW(incoming, source)) {
            // Not back on the card: keep it under the temporary name rather than lose it.
        }
    }
    if (!placed) {
        NKDbgPrintfW(L"%s\tfile Copy fail !!! \r\n", static_cast<const wchar_t*>(source));
        return 0;
    }

    const ZorvTypeRow* row = FindZorvType(source);
    if (row && row->marker) CreateMarker(row->marker);
    if (row) {
        eeprom_write_byte(2070, row->code);
        NKDbgPrintfW(L"%s\tfile Copy Complete, zorvtype :%d \r\n", static_cast<const wchar_t*>(source),
                     row->code);
        WriteInfoFile(m_szNewVehicle, m_szNewAppVer, m_szNewFwVer);
    } else {
        NKDbgPrintfW(L"%s\tfile Copy Complete\r\n", static_cast<const wchar_t*>(source));
    }
    eeprom_write_byte(2094, row ? row->byte2094 : 1);
    return 1;
}

bool FindFirmwareImage(const wchar_t* pattern, CString* name)
{
    CString search;
    search.Format(L"%s%s", kCardFolder, pattern);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(search, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    // A folder of a matching name is no firmware image.
    bool found = true;
    while (IsDotEntry(data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !HasUsableName(data)) {
        if (!FindNextFileW(find, &data)) {
            found = false;
            break;
        }
    }
    if (found && name) *name = data.cFileName;
    if (find) FindClose(find);
    return found;
}

int CZorvSetupDlg::CopyFirmwareImage(CString pattern, CString* pName)
{
    CString name;
    if (!FindFirmwareImage(pattern, &name)) return kFirmwareNoMatch;

    CString source, destination;
    source.Format(L"%s%s", kCardFolder, static_cast<const wchar_t*>(name));
    destination.Format(L"%s%s", kInstallFolder, static_cast<const wchar_t*>(name));
    if (pName) *pName = name;
    int result = CopyUpdateFile(source, destination);
    NKDbgPrintfW(L"%s   find file\n", static_cast<const wchar_t*>(source));
    return result;
}

int CZorvSetupDlg::ClearInstallFolder()
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(kInstallFolderAll, &data);
    if (find != INVALID_HANDLE_VALUE) {
        // Desktop file systems also list "." and ".."; they are not content.
        bool hasContent = !IsDotEntry(data);
        while (!hasContent && FindNextFileW(find, &data))
            hasContent = !IsDotEntry(data);
        if (find) FindClose(find);
        if (hasContent) {
            static const WCHAR kFrom[] = ZORV_INSTALL_FOLDER L"*\0"; // ends with two NULs
            SHFILEOPSTRUCTW operation = {};
            operation.hwnd = nullptr;
            operation.wFunc = FO_DELETE;
            operation.pFrom = kFrom;
            operation.pTo = nullptr;
            operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
            if (SHFileOperationW(&operation) == 0) NKDbgPrintfW(L"Files Zorv File Delete Done \r\n");
            Sleep(100);
            RemoveDirectoryW(kInstallFolder);
        }
    }
    Sleep(100);
    CreateDirectoryW(kInstallFolder, nullptr);
    return 0;
}
