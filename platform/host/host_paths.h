// Host build internals: device paths and how they map onto the device folder.
// Not for the programs; the API functions in host_api.h are their only way in.
#pragma once

#include "host_device.h"
#include "../common/wide_format.h"

#include <functional>
#include <string>
#include <vector>

namespace zhost {

const std::vector<DeviceMount>& Mounts();
bool DebugEchoEnabled();

// A volume name is one non-empty path component that could name a top-level folder:
// no separators, NUL or control characters, not "." or "..", and not ".state".
bool IsValidVolumeName(const std::wstring& name);

// ---- Names ------------------------------------------------------------------------------
// Names compare without regard to case: each character is mapped to its simple upper case
// (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, full-width Latin), as the file systems
// of the platform do.
wchar_t FoldCase(wchar_t c);
bool SameName(const std::wstring& a, const std::wstring& b);
// The platform's name order: case-insensitive, by UTF-16 code units of the upper-cased names,
// ties broken by the names as they are. Directory listings come in this order.
int CompareNames(const std::wstring& a, const std::wstring& b);
// The device name of a host file name, or false when the name could not be used back: not
// valid UTF-8, holding "\", "/", a control character or a wildcard, or too long for MAX_PATH.
bool DeviceNameOfHostName(const std::string& hostName, std::wstring* name);
// A component that a device path may hold: not empty, not "." or "..", no "/" and no control
// characters; wildcards are checked by the callers (they are the search's business).
bool IsUsableComponent(const std::wstring& name);
bool HasWildcard(const std::wstring& text);

// ---- Resolution -------------------------------------------------------------------------
// Where a device path lands on the host. Paths are absolute ("\NAND\ZORV\x"); one without a
// leading "\" is taken from the root. The first component is the volume; the path never leaves
// it: "." / ".." / empty components, unusable names, ".state" at the top and symbolic links
// that point outside the volume fail like missing entries.
struct ResolvedPath {
    bool exists = false;       // the last component names an entry
    bool isFolder = false;     // ...which is a folder (or a link to one inside the volume)
    bool isLink = false;       // ...reached through a symbolic link of its own
    bool isRoot = false;       // "\"
    bool isVolumeRoot = false; // "\NAND"
    bool isMount = false;      // a volume root taken from another folder (--mount)
    bool trailingSeparator = false;
    std::string host;       // host path of the entry, or where it would be created
    std::string parentHost; // host folder that holds it (empty for the root)
    std::string volumeRoot; // canonical host folder of the volume (empty for the root)
    std::wstring name;      // last component: the existing entry's own name, else as given
};
// ERROR_SUCCESS when the folder that holds the last component exists (out->exists tells
// whether the entry does); otherwise the error a lookup gives: ERROR_PATH_NOT_FOUND for a
// missing or unusable folder, ERROR_FILE_NOT_FOUND for an unusable last component,
// ERROR_INVALID_NAME for wildcards.
DWORD ResolvePath(LPCWSTR devicePath, ResolvedPath* out);

// One entry of a device folder as a listing shows it.
struct FolderEntry {
    std::wstring name;
    std::string host;
    bool isFolder = false;
    bool isLink = false;
};
// The usable entries of a resolved folder, in the platform's name order (no "." and "..").
// At the root: the volumes (mounted ones under their mount names) and other top-level entries.
// With `wanted`, only the entries whose names it takes: the others are not looked at on disk
// (a search for one name in a large folder costs one look, not one per entry).
std::vector<FolderEntry> ListFolder(const ResolvedPath& folder,
                                    const std::function<bool(const std::wstring&)>& wanted = {});

// Whether the host path `path` lies below the host folder `folder` (or is it, with `orSame`), by
// their text: both spelled alike (canonical, or as made).
bool IsInsideFolder(const std::string& path, const std::string& folder, bool orSame);

// Windows error for an errno value; `missing` is what ENOENT means at that place.
DWORD ErrorFromErrno(int error, DWORD missing = ERROR_FILE_NOT_FOUND);

// Resolves the device path of an existing regular file to its host path. On failure returns
// false with the Windows error a file open would give (ERROR_FILE_NOT_FOUND when the folder
// exists, ERROR_PATH_NOT_FOUND when it does not, ...).
bool ResolveExistingFile(LPCWSTR devicePath, std::string* hostPath, DWORD* error);

} // namespace zhost
