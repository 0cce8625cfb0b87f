// Host build: directory searches (FindFirstFileW and its kin) and the search patterns that the
// shell's delete shares.
#include "host_api.h"

#include "host_device.h"
#include "host_errors.h"
#include "host_files_internal.h"
#include "host_handle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

using zhost::Fail;
using zhost::FailHandle;

namespace {

// A snapshot of one search: FindFirstFileW collects the matches up front, so later changes in the
// folder do not alter what FindNextFileW delivers. `next` is the index of the entry to hand out
// next.
struct FindObject : HostHandle {
    static constexpr Kind kKind = Kind::Find;
    FindObject() : HostHandle(kKind) {}
    std::vector<WIN32_FIND_DATAW> found;
    size_t next = 0;
};

// Counts searches that pass the argument check and the injected fault, including those that then
// fail or match nothing.
std::atomic<uint64_t> searchesStarted{0};

// The added seconds span 1601 to 1970, so time 0 becomes 116444736000000000 ticks. A time before
// 1970 wraps when cast to unsigned, and the addition wraps it back.
FILETIME FileTimeOf(const struct timespec& when)
{
    // 100 ns intervals since 1601-01-01.
    uint64_t ticks = (static_cast<uint64_t>(when.tv_sec) + 11644473600ull) * 10000000ull +
                     static_cast<uint64_t>(when.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// False when the file cannot be read by stat or its name leaves no room for the terminator; the
// search then skips that entry.
bool FillFindData(const std::string& host, const std::wstring& name, WIN32_FIND_DATAW* data)
{
    struct stat info;
    if (stat(host.c_str(), &info) != 0 || name.size() >= MAX_PATH) return false;
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = zhost::AttributesOf(info);
    // The modification time serves as creation time too, so the two are equal in each entry.
    data->ftCreationTime = FileTimeOf(info.st_mtim);
    data->ftLastAccessTime = FileTimeOf(info.st_atim);
    data->ftLastWriteTime = FileTimeOf(info.st_mtim);
    // Folders keep the zero size set by the memset.
    if (!S_ISDIR(info.st_mode)) {
        uint64_t size = static_cast<uint64_t>(info.st_size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    }
    std::copy(name.begin(), name.end(), data->cFileName);
    data->cFileName[name.size()] = L'\0';
    return true;
}

} // namespace

namespace zhost {

// Matches without recursion by remembering just the latest star; an earlier star never needs
// another try, because the latest one can absorb whatever follows.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& name)
{
    size_t p = 0, s = 0;
    size_t starP = std::wstring::npos, starS = 0;
    while (s < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starS = s;
        } else if (p < pattern.size() && (pattern[p] == L'?' || FoldCase(pattern[p]) == FoldCase(name[s]))) {
            ++p;
            ++s;
        } else if (starP != std::wstring::npos) {
            // Let the star take one more character and retry. For "*ab" on "aab", 'b' fails
            // against the second 'a', so the star takes the first 'a' and "ab" then fits.
            p = starP + 1;
            s = ++starS;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    // A leftover ".*" also accepts a name without a dot, so "*.*" matches "readme".
    if (p + 2 == pattern.size() && pattern[p] == L'.' && pattern[p + 1] == L'*') return true;
    return p == pattern.size();
}

// Splits at the last backslash: "\Docs\*.txt" gives "\Docs\" and "*.txt". A pattern without a
// backslash is searched in the root. Wildcards are accepted in the last part only.
DWORD ResolvePatternFolder(const std::wstring& pattern, ResolvedPath* folder, std::wstring* last)
{
    size_t cut = pattern.rfind(L'\\');
    std::wstring folderPath = cut == std::wstring::npos ? L"\\" : pattern.substr(0, cut + 1);
    *last = cut == std::wstring::npos ? pattern : pattern.substr(cut + 1);
    if (HasWildcard(folderPath)) return ERROR_INVALID_NAME;
    DWORD error = ResolvePath(folderPath.c_str(), folder);
    // A missing folder, or a file in its place, is reported as a bad path, which keeps it distinct
    // from a folder without matches.
    if (error == ERROR_FILE_NOT_FOUND || (error == ERROR_SUCCESS && (!folder->exists || !folder->isFolder)))
        return ERROR_PATH_NOT_FOUND;
    return error;
}

uint64_t SearchesStarted()
{
    return searchesStarted;
}

} // namespace zhost

// Delivers the matches in the platform's name order (case-insensitive, see CompareNames).
// As on the device there are no "." and ".." entries: a search lists a folder's content only.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (!pattern || !data) return FailHandle(ERROR_INVALID_PARAMETER);
    if (zhost::TakeFault(zhost::FaultCall::FindFirstFile, pattern)) return INVALID_HANDLE_VALUE;
    ++searchesStarted;
    zhost::ResolvedPath folder;
    std::wstring last;
    DWORD error = zhost::ResolvePatternFolder(pattern, &folder, &last);
    if (error != ERROR_SUCCESS) return FailHandle(error);
    // Trailing dots are dropped ("*." is "*"); a name of dots alone does not stay in the volume.
    if (last.find_first_not_of(L'.') == std::wstring::npos) return FailHandle(ERROR_FILE_NOT_FOUND);
    // The check above also turned away an empty name, so a character other than a dot remains and
    // stops this loop.
    while (last.back() == L'.')
        last.pop_back();
    // Wildcards become plain letters in a copy, so that the name check judges the other
    // characters; matching still uses `last`.
    std::wstring checked = last;
    std::replace(checked.begin(), checked.end(), L'*', L'x');
    std::replace(checked.begin(), checked.end(), L'?', L'x');
    if (!zhost::IsUsableComponent(checked)) return FailHandle(ERROR_FILE_NOT_FOUND);

    auto search = std::make_unique<FindObject>();
    WIN32_FIND_DATAW entry;
    auto matches = [&last](const std::wstring& name) { return zhost::MatchesPattern(last, name); };
    for (const zhost::FolderEntry& item : zhost::ListFolder(folder, matches))
        if (FillFindData(item.host, item.name, &entry)) search->found.push_back(entry);
    if (search->found.empty()) return FailHandle(ERROR_FILE_NOT_FOUND);
    *data = search->found[0];
    // Entry 0 has just been delivered.
    search->next = 1;
    return zhost::RegisterHandle(search.release());
}

// At the end `next` stays put, so further calls keep failing with ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data)
{
    auto* search = zhost::Lookup<FindObject>(find);
    if (!search || !data) return Fail(ERROR_INVALID_HANDLE);
    if (search->next >= search->found.size()) return Fail(ERROR_NO_MORE_FILES);
    *data = search->found[search->next++];
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (!zhost::ReleaseHandle(find, FindObject::kKind)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}
