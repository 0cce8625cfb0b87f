// Host build: device paths, names and how they land in the device folder.
#include "host_paths.h"

#include "host_api.h"
#include "host_device.h"
#include "../common/text_encoding.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zhost {
namespace {

// Atomic because any thread may resolve or list paths. It is raised just before a folder is
// opened, so a listing whose open then fails still counts, while a lookup that hits the exact
// spelling does not.
std::atomic<uint64_t> folderListings{0};

const wchar_t kStateFolder[] = L".state";

// The names in a host folder ("." and ".." left out), read from the kernel into a buffer of its
// own: opendir's 32 KiB allocation per listing was most of a listing's cost with the sanitizers.
class FolderNames {
  public:
    // O_DIRECTORY makes the open fail for anything but a folder, and O_CLOEXEC keeps the
    // descriptor out of programs started by exec. A failed open leaves -1 in fd_, which Opened
    // reports.
    explicit FolderNames(const std::string& folder)
        : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderNames()
    {
        if (fd_ >= 0) close(fd_);
    }
    FolderNames(const FolderNames&) = delete;
    FolderNames& operator=(const FolderNames&) = delete;

    bool Opened() const { return fd_ >= 0; }
    // False at the end of the folder or on a read error.
    bool Next(std::string* name)
    {
        // Loops rather than recurses so that skipped "." and ".." entries, and a buffer that held
        // nothing else, lead on to the next entry. On an unopened folder getdents64 fails on
        // descriptor -1, so the result is simply false.
        for (;;) {
            if (at_ >= size_) {
                ssize_t n = getdents64(fd_, buffer_, sizeof buffer_);
                if (n <= 0) return false;
                size_ = static_cast<size_t>(n);
                at_ = 0;
            }
            const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + at_);
            // Records vary in length, so the position moves by the record's own d_reclen. It moves
            // before the name test; otherwise `continue` would read the same "." record forever.
            at_ += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            name->assign(entry->d_name);
            return true;
        }
    }

  private:
    int fd_;
    // Records are read in place through a dirent64 pointer, hence the alignment. An entry pointer
    // is valid only until the next refill, which is why Next copies the name out.
    alignas(dirent64) char buffer_[4096];
    size_t at_ = 0;
    size_t size_ = 0;
};

// The cast matters where wchar_t is signed: a negative value becomes a large number instead of
// passing as a control character, and IsEncodable then refuses it.
bool IsControl(wchar_t c)
{
    return static_cast<uint32_t>(c) < 0x20;
}

// Code points that have no UTF-8 form of their own (surrogates, beyond Unicode).
bool IsEncodable(wchar_t c)
{
    uint32_t v = static_cast<uint32_t>(c);
    return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF);
}

// Resolves every link in the path. Failure, including a missing target, is reported as an empty
// string, so callers must test for that before comparing folders.
std::string Canonical(const std::string& path)
{
    std::error_code ec;
    fs::path result = fs::canonical(path, ec);
    return ec ? std::string() : result.string();
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Missing lets a lookup go on to other spellings or to a creation. Unusable means an entry is
// there but its link may not be followed, and it ends the lookup.
enum class Lookup { Missing, Found, Unusable };

// Looks at one host entry: its type and whether a symbolic link stays inside `limit`. At the
// top level (`topLevel`) the limit is the device folder itself, minus its state folder.
Lookup Classify(const std::string& host, const std::string& limit, bool topLevel, FolderEntry* entry)
{
    struct stat info;
    // lstat, not stat, so that a dangling link counts as present but unusable. With stat it would
    // look missing, and a caller could go on to create something through it.
    if (lstat(host.c_str(), &info) != 0) return Lookup::Missing;
    entry->host = host;
    entry->isLink = S_ISLNK(info.st_mode);
    if (entry->isLink) {
        std::string target = Canonical(host);
        if (target.empty()) return Lookup::Unusable; // dangling or looping
        std::string root = Canonical(limit);
        // Inside a volume a link may point at the volume folder itself, but a top-level link may
        // not point at the device folder, which would make the whole device a volume of itself.
        if (root.empty() || !IsInsideFolder(target, root, !topLevel)) return Lookup::Unusable;
        if (topLevel && IsInsideFolder(target, Join(root, ".state"), true)) return Lookup::Unusable;
        // The first lstat described the link; this second call replaces `info` with its target's
        // data, so that isFolder below tells what the link leads to.
        if (stat(host.c_str(), &info) != 0) return Lookup::Unusable;
    }
    entry->isFolder = S_ISDIR(info.st_mode);
    return Lookup::Found;
}

// The entry of `folder` named `name` without regard to case: the exact spelling first, else
// the first of the spellings that match, in the platform's order.
Lookup LookupEntry(const std::string& folder, const std::wstring& name, const std::string& limit,
                   bool topLevel, FolderEntry* entry)
{
    std::string exact = WideToUtf8(name);
    // Trying the spelling as given costs one lstat and avoids reading the folder. An unusable
    // exact match is returned too, without falling back to another spelling.
    Lookup result = Classify(Join(folder, exact), limit, topLevel, entry);
    if (result != Lookup::Missing) {
        entry->name = name;
        return result;
    }
    ++folderListings;
    FolderNames names(folder);
    if (!names.Opened()) return Lookup::Missing;
    std::wstring best;
    std::string bestHost;
    bool found = false;
    std::string hostName;
    while (names.Next(&hostName)) {
        std::wstring candidate;
        if (!DeviceNameOfHostName(hostName, &candidate) || !SameName(candidate, name)) continue;
        if (topLevel && SameName(candidate, kStateFolder)) continue;
        // Keeping the smallest name makes the choice independent of the order the host returns
        // entries in. Asked for "MAP" with "map" and "Map" on disk, both fold alike, the tie is
        // broken by the raw units, and "Map" wins because M (0x4D) sorts before m (0x6D).
        if (!found || CompareNames(candidate, best) < 0) {
            best = candidate;
            bestHost = hostName;
            found = true;
        }
    }
    if (!found) return Lookup::Missing;
    result = Classify(Join(folder, bestHost), limit, topLevel, entry);
    entry->name = best;
    return result;
}

const DeviceMount* FindMount(const std::wstring& volume)
{
    for (const DeviceMount& mount : Mounts())
        if (SameName(mount.volume, volume)) return &mount;
    return nullptr;
}

} // namespace

bool IsInsideFolder(const std::string& path, const std::string& folder, bool orSame)
{
    if (path == folder) return orSame;
    if (folder.empty()) return false;
    // The separator is added so that only whole components match: "/dev/ab" starts with "/dev/a"
    // but not with "/dev/a/", so it is not inside that folder.
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

wchar_t FoldCase(wchar_t c)
{
    uint32_t v = static_cast<uint32_t>(c);
    if (v < 0x80) return (v >= 'a' && v <= 'z') ? static_cast<wchar_t>(v - 0x20) : c;
    // 0xF7 is the division sign, which sits among the lower case letters but has no case. 0xFF is
    // handled apart because its upper case form lies outside Latin-1.
    if (v >= 0xE0 && v <= 0xFE && v != 0xF7) return static_cast<wchar_t>(v - 0x20);
    if (v == 0xFF) return static_cast<wchar_t>(0x178);
    if (v >= 0x100 && v <= 0x17F) {
        // Latin Extended-A pairs upper/lower case letters side by side; the parity of the
        // upper case letter changes twice in the block.
        if (v == 0x130 || v == 0x131 || v == 0x138 || v == 0x149 || v == 0x17F) return c;
        // Upper case is even up to 0x138, odd from 0x139, even again from 0x14A and odd from
        // 0x179. So 0x101 folds to 0x100, while 0x13A folds to 0x139.
        bool upperEven = v < 0x139 || (v >= 0x14A && v < 0x179);
        bool isLower = upperEven ? (v % 2 == 1) : (v % 2 == 0);
        return isLower ? static_cast<wchar_t>(v - 1) : c;
    }
    // Final sigma (0x3C2) folds to the same capital as the ordinary one (0x3C3); subtracting 0x20
    // would give 0x3A2, which is no letter.
    if (v >= 0x3B1 && v <= 0x3CB) return static_cast<wchar_t>(v == 0x3C2 ? 0x3A3 : v - 0x20);
    if (v >= 0x430 && v <= 0x44F) return static_cast<wchar_t>(v - 0x20);
    if (v >= 0x450 && v <= 0x45F) return static_cast<wchar_t>(v - 0x50);
    if (v >= 0xFF41 && v <= 0xFF5A) return static_cast<wchar_t>(v - 0x20);
    return c;
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    // Folding maps one character to one character, so names of different length can never be
    // equal.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

int CompareNames(const std::wstring& a, const std::wstring& b)
{
    std::wstring foldedA, foldedB;
    for (wchar_t c : a)
        foldedA.push_back(FoldCase(c));
    for (wchar_t c : b)
        foldedB.push_back(FoldCase(c));
    // By UTF-16 units, as the platform orders names: characters beyond U+FFFF come before U+E000.
    int order = WideToUtf16(foldedA).compare(WideToUtf16(foldedB));
    // The second comparison separates names that differ only in case, which gives the sort in
    // ListFolder and the choice in LookupEntry a fixed result.
    if (order == 0) order = WideToUtf16(a).compare(WideToUtf16(b));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool HasWildcard(const std::wstring& text)
{
    return text.find_first_of(L"*?") != std::wstring::npos;
}

bool IsUsableComponent(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || IsControl(c) || !IsEncodable(c)) return false;
    return true;
}

bool DeviceNameOfHostName(const std::string& hostName, std::wstring* name)
{
    if (!Utf8ToWideStrict(hostName, name)) return false;
    // A name of MAX_PATH characters is already too long, since the terminating NUL needs a place.
    // `name` may have been overwritten even when the result is false.
    if (name->size() >= MAX_PATH || !IsUsableComponent(*name) || HasWildcard(*name)) return false;
    return true;
}

bool IsValidVolumeName(const std::wstring& name)
{
    return IsUsableComponent(name) && !HasWildcard(name) && !SameName(name, kStateFolder);
}

DWORD ErrorFromErrno(int error, DWORD missing)
{
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return missing;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EIO:
        return ERROR_GEN_FAILURE;
    default:
        return ERROR_ACCESS_DENIED; // EACCES, EPERM, EISDIR and the rest
    }
}

DWORD ResolvePath(LPCWSTR devicePath, ResolvedPath* out)
{
    *out = ResolvedPath();
    if (!devicePath || !*devicePath) return ERROR_PATH_NOT_FOUND;
    std::wstring rest = devicePath;
    if (rest[0] == L'\\') rest.erase(0, 1);
    if (!rest.empty() && rest.back() == L'\\') {
        out->trailingSeparator = true;
        rest.pop_back();
    }
    if (rest.empty()) {
        if (out->trailingSeparator) return ERROR_PATH_NOT_FOUND; // "\\\\"
        out->exists = out->isFolder = out->isRoot = true;
        out->host = DeviceRoot();
        return ERROR_SUCCESS;
    }

    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
        size_t end = rest.find(L'\\', start);
        parts.push_back(rest.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    for (const std::wstring& part : parts)
        if (HasWildcard(part)) return ERROR_INVALID_NAME;
    for (size_t i = 0; i < parts.size(); ++i)
        if (!IsUsableComponent(parts[i]))
            return i + 1 == parts.size() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;

    const std::string& deviceRoot = DeviceRoot();
    std::string current;
    std::string volumeRoot;
    FolderEntry entry;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        DWORD unusable = last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
        Lookup found;
        if (i == 0) {
            if (SameName(parts[0], kStateFolder)) return unusable;
            if (const DeviceMount* mount = FindMount(parts[0])) {
                entry = FolderEntry();
                entry.name = mount->volume;
                entry.host = mount->folder;
                entry.isFolder = true;
                found = Lookup::Found;
                out->isMount = true;
            } else {
                found = LookupEntry(deviceRoot, parts[0], deviceRoot, true, &entry);
            }
            out->isVolumeRoot = true;
            out->parentHost = deviceRoot;
        } else {
            found = LookupEntry(current, parts[i], volumeRoot, false, &entry);
            out->isVolumeRoot = out->isMount = false;
            out->parentHost = current;
        }
        if (found == Lookup::Unusable) return unusable;
        if (found == Lookup::Missing) {
            if (!last) return ERROR_PATH_NOT_FOUND;
            out->exists = false;
            out->host = Join(out->parentHost, WideToUtf8(parts[i]));
            out->name = parts[i];
            out->volumeRoot = volumeRoot;
            return ERROR_SUCCESS;
        }
        if (!last && !entry.isFolder) return ERROR_PATH_NOT_FOUND;
        if (i == 0 && entry.isFolder) {
            // The device root and mount folders are canonical already: only a link needs resolving
            // (this runs on every call that names a path).
            volumeRoot = entry.isLink ? Canonical(entry.host) : entry.host;
            if (volumeRoot.empty()) return unusable;
        }
        current = entry.host;
    }
    out->exists = true;
    out->isFolder = entry.isFolder;
    out->isLink = entry.isLink;
    out->host = entry.host;
    out->name = entry.name;
    out->volumeRoot = volumeRoot;
    if (out->trailingSeparator && !out->isFolder) return ERROR_PATH_NOT_FOUND;
    return ERROR_SUCCESS;
}

std::vector<FolderEntry> ListFolder(const ResolvedPath& folder,
                                    const std::function<bool(const std::wstring&)>& wanted)
{
    std::vector<FolderEntry> entries;
    if (!folder.exists || !folder.isFolder) return entries;
    const std::string& deviceRoot = DeviceRoot();
    std::string limit = folder.isRoot ? deviceRoot : folder.volumeRoot;
    ++folderListings;
    FolderNames names(folder.host);
    std::string hostName;
    while (names.Next(&hostName)) {
        FolderEntry entry;
        if (!DeviceNameOfHostName(hostName, &entry.name)) continue;
        if (folder.isRoot && (SameName(entry.name, kStateFolder) || FindMount(entry.name))) continue;
        if (wanted && !wanted(entry.name)) continue;
        if (Classify(Join(folder.host, hostName), limit, folder.isRoot, &entry) != Lookup::Found) continue;
        entries.push_back(entry);
    }
    if (folder.isRoot) {
        for (const DeviceMount& mount : Mounts()) {
            if (wanted && !wanted(mount.volume)) continue;
            FolderEntry entry;
            entry.name = mount.volume;
            entry.host = mount.folder;
            entry.isFolder = true;
            entries.push_back(entry);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return CompareNames(a.name, b.name) < 0; });
    return entries;
}

bool ResolveExistingFile(LPCWSTR devicePath, std::string* hostPath, DWORD* error)
{
    ResolvedPath resolved;
    DWORD result = ResolvePath(devicePath, &resolved);
    if (result == ERROR_SUCCESS && !resolved.exists) result = ERROR_FILE_NOT_FOUND;
    // A folder gives ERROR_ACCESS_DENIED, as opening one like a file does on Windows. Either
    // output pointer may be null, and hostPath is left untouched on failure.
    if (result == ERROR_SUCCESS && resolved.isFolder) result = ERROR_ACCESS_DENIED;
    if (result != ERROR_SUCCESS) {
        if (error) *error = result;
        return false;
    }
    if (hostPath) *hostPath = resolved.host;
    if (error) *error = ERROR_SUCCESS;
    return true;
}

uint64_t FolderListings()
{
    return folderListings;
}

} // namespace zhost
