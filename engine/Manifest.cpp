// The card's checksum manifest and the file hashes behind it.
#include "Manifest.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// 1 MiB reads: few calls per file, and one pass over it.
constexpr DWORD kHashBlock = 1 << 20;

// The answer is 0 to 15, or -1 for a character that is no hex digit; ParseLine tests for the
// negative value before it joins two digits into a byte.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// CheckListedFiles appends the name straight to the folder's path, so a separator in it would lead
// to another folder. Control characters, tab included, are refused too.
bool IsPlainName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'/' || c == L'\\') return false;
    return true;
}

// One line without its line end: "<hex> <space or *><name>". sha256sum reads a line with one
// space and no mark otherwise (as a reversed BSD line when it comes first, which changes how it
// reads the later ones; else not at all), and the name "-" as its standard input.
bool ParseLine(const std::string& line, ManifestEntry* entry)
{
    constexpr size_t kHexDigits = 2 * kSha256Size;
    // The shortest line is 67 characters: 64 digits, a space, the space or '*', and one character
    // of name. The length is tested first because the tests after it index positions 64 and 65.
    if (line.size() < kHexDigits + 3 || line[kHexDigits] != ' ' ||
        (line[kHexDigits + 1] != ' ' && line[kHexDigits + 1] != '*'))
        return false;
    for (DWORD i = 0; i < kSha256Size; ++i) {
        const int high = HexValue(line[2 * i]), low = HexValue(line[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        // The first digit is the upper half: "a3" gives 10 << 4 | 3, which is 163.
        entry->digest[i] = static_cast<BYTE>(high << 4 | low);
    }
    // The name starts at position 66. One leading "./" is dropped, so "./a.bin" is listed as
    // "a.bin", while "././a.bin" keeps a slash and is refused by IsPlainName.
    std::string name = line.substr(kHexDigits + 2);
    if (name.compare(0, 2, "./") == 0) name.erase(0, 2);
    // Not "-" however it is written: that name goes back out as sha256sum's standard input.
    if (name == "-") return false;
    return Utf8ToWideStrict(name, &entry->name) && IsPlainName(entry->name);
}

} // namespace

// Stops at the first bad line and leaves the entries before it in the list, so the list counts
// only when the answer is true.
bool ParseManifest(const std::string& text, std::vector<ManifestEntry>* entries, int* badLine)
{
    entries->clear();
    *badLine = 0;
    size_t start = 0;
    int number = 0;
    // A line end closing the text starts no further line, since `start` then equals the size. An
    // empty line in between does reach ParseLine and fails there.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Counted before comments are skipped, so that the number is the line's place in the file
        // and not its place among the entries.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') continue;
        ManifestEntry entry;
        entry.line = number;
        if (!ParseLine(line, &entry)) {
            *badLine = number;
            return false;
        }
        entries->push_back(entry);
    }
    // sha256sum -c refuses a list without a single checksum line.
    if (entries->empty()) {
        *badLine = number ? number : 1;
        // With no entry to point at, the last line is named: 3 for a text of three comment lines,
        // 1 for an empty text.
        return false;
    }
    return true;
}

std::string DigestHex(const BYTE (&digest)[kSha256Size])
{
    std::string hex;
    char pair[3];
    for (BYTE b : digest) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

// The two spaces are the separator and the blank mark, the form ParseLine accepts.
std::string ManifestLine(const std::wstring& name, const BYTE (&digest)[kSha256Size])
{
    return DigestHex(digest) + "  " + WideToUtf8(name) + "\n";
}

bool ReadSmallFile(const wchar_t* path, DWORD limit, std::string* bytes)
{
    bytes->clear();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // The high half must be zero, or a file of 4 GiB and 10 bytes would pass as one of 10 bytes.
    // 0xFFFFFFFF is GetFileSize's failure value.
    bool ok = size != 0xFFFFFFFFu && high == 0 && size <= limit;
    if (ok && size > 0) {
        bytes->resize(size);
        DWORD read = 0;
        // A short read is a failure, so a true answer means the whole file; an empty file succeeds
        // without a read.
        ok = ReadFile(file, &(*bytes)[0], size, &read, nullptr) && read == size;
    }
    CloseHandle(file);
    return ok;
}

// Hashing needs no stored key, hence the verify-only context. A failure here is kept as a zero
// provider, which makes every later hash or copy return false.
FileHasher::FileHasher()
{
    if (!CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) provider_ = 0;
}

FileHasher::~FileHasher()
{
    if (provider_) CryptReleaseContext(provider_, 0);
}

// Feeds the file to the hash block by block, so memory use does not grow with its size. A stop by
// `progress` and a read error give the same false; a caller that must tell them apart keeps its
// own flag, as CheckListedFiles does.
bool FileHasher::Hash(const wchar_t* path, BYTE (&digest)[kSha256Size],
                      const std::function<bool(uint64_t)>& progress)
{
    if (!provider_) return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash) != FALSE;
    if (ok && !buffer_) buffer_.reset(new BYTE[kHashBlock]);
    uint64_t done = 0;
    while (ok) {
        DWORD read = 0;
        ok = ReadFile(file, buffer_.get(), kHashBlock, &read, nullptr) != FALSE;
        // A successful read of zero bytes is the end of the file and leaves `ok` true. An empty
        // file ends here at once, without a call to `progress`.
        if (!ok || read == 0) break;
        ok = CryptHashData(hash, buffer_.get(), read, 0) != FALSE;
        done += read;
        if (ok && progress) ok = progress(done);
    }
    DWORD size = kSha256Size;
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == kSha256Size;
    if (hash) CryptDestroyHash(hash);
    CloseHandle(file);
    return ok;
}

bool FileHasher::HashBytes(const std::string& bytes, BYTE (&digest)[kSha256Size])
{
    HCRYPTHASH hash = 0;
    DWORD size = kSha256Size;
    const bool ok = provider_ && CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash) &&
                    CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()), 0) &&
                    CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == kSha256Size;
    if (hash) CryptDestroyHash(hash);
    return ok;
}

// The digest is that of the bytes read from the source; the destination is not read back. The
// source is opened first, so one that cannot be opened leaves an existing destination untouched.
bool FileHasher::CopyAndHash(const wchar_t* source, const wchar_t* destination, BYTE (&digest)[kSha256Size],
                             const std::function<void(uint64_t)>& progress)
{
    if (!provider_) return false;
    HANDLE in = CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    HANDLE out =
        CreateFileW(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return false;
    }
    HCRYPTHASH hash = 0;
    bool ok = CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash) != FALSE;
    if (ok && !buffer_) buffer_.reset(new BYTE[kHashBlock]);
    uint64_t copied = 0;
    while (ok) {
        DWORD read = 0, written = 0;
        ok = ReadFile(in, buffer_.get(), kHashBlock, &read, nullptr) != FALSE;
        if (!ok || read == 0) break;
        // A write that takes fewer bytes than were read, as on a full volume, fails the copy.
        ok = CryptHashData(hash, buffer_.get(), read, 0) &&
             WriteFile(out, buffer_.get(), read, &written, nullptr) && written == read;
        copied += read;
        if (ok && progress) progress(copied);
    }
    DWORD size = kSha256Size;
    ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == kSha256Size;
    if (hash) CryptDestroyHash(hash);
    CloseHandle(in);
    // The close stands first so that it runs after a failure too, and its own failure fails the
    // copy. It must precede the delete, because the handle was opened without sharing.
    ok = CloseHandle(out) && ok;
    if (!ok) DeleteFileW(destination);
    return ok;
}

const char* FileCheckName(FileCheck check)
{
    switch (check) {
    case FileCheck::Matches:
        return "matches";
    case FileCheck::Differs:
        return "checksum differs";
    case FileCheck::Missing:
        return "missing";
    case FileCheck::Unreadable:
        return "unreadable";
    case FileCheck::ManifestUnusable:
        return "manifest cannot be read or parsed";
    }
    return "";
}

bool ReadManifest(const wchar_t* folder, std::string* text, bool* readable)
{
    text->clear();
    *readable = false;
    const std::wstring path = std::wstring(folder) + kManifestName;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    *readable = ReadSmallFile(path.c_str(), kMaxManifestBytes, text);
    if (!*readable) text->clear();
    // True means only that the manifest is there. One that cannot be read is thus reported as
    // unusable, not taken for a card without a manifest.
    return true;
}

bool CheckAgainstManifest(const wchar_t* folder, bool* found, std::vector<FileCheckResult>* failures,
                          std::string* manifestText, const HashProgress& progress, bool* stopped)
{
    failures->clear();
    if (stopped) *stopped = false;
    std::string text;
    bool readable = false;
    *found = ReadManifest(folder, &text, &readable);
    if (manifestText) *manifestText = text;
    return !*found || CheckListedFiles(folder, text, readable, failures, progress, stopped);
}

// Parses the list, sums the sizes when there is a `progress` to tell, then hashes file by file. A
// failed file does not end the loop; a stop does, leaving the results gathered so far.
bool CheckListedFiles(const wchar_t* folder, const std::string& text, bool readable,
                      std::vector<FileCheckResult>* failures, const HashProgress& progress, bool* stopped,
                      std::vector<CheckedFile>* checked)
{
    failures->clear();
    if (stopped) *stopped = false;
    if (checked) checked->clear();
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    if (!readable || !ParseManifest(text, &entries, &badLine)) {
        // The line is 0 when the manifest could not be read, as nothing was parsed then.
        failures->push_back({kManifestName, FileCheck::ManifestUnusable, badLine});
        return false;
    }
    // The whole check's bytes, from the folder's listing, so that its progress has a total.
    uint64_t total = 0, before = 0;
    if (progress) {
        for (const ManifestEntry& entry : entries) {
            WIN32_FIND_DATAW data;
            HANDLE find = FindFirstFileW((std::wstring(folder) + entry.name).c_str(), &data);
            // A listed file that is not there adds nothing to the total; the hash loop reports it.
            if (find == INVALID_HANDLE_VALUE) continue;
            FindClose(find);
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                total += (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
        // This call, with no name and nothing done, gives the total and lets the caller stop
        // before any file is read.
        if (!progress(std::wstring(), 0, total)) {
            if (stopped) *stopped = true;
            return false;
        }
    }
    FileHasher hasher;
    for (const ManifestEntry& entry : entries) {
        const std::wstring path = std::wstring(folder) + entry.name;
        BYTE digest[kSha256Size];
        FileCheck check = FileCheck::Matches;
        bool going = true;
        uint64_t read = 0;
        auto heard = [&](uint64_t done) {
            // Kept outside the lambda because Hash does not return its byte count. With files of 3
            // and 2 MiB, the second one's first block is heard as 4 of 5 MiB.
            read = done;
            // A file that grew since the listing takes the total along.
            going = !progress || progress(entry.name, before + done, std::max(total, before + done));
            return going;
        };
        const bool hashed = hasher.Hash(path.c_str(), digest, heard);
        // Bytes of a file that failed halfway count too, so the figure never falls back at the
        // next file.
        before += read;
        // Must come before the test of `hashed`: a stop also makes Hash return false, and the file
        // would be listed as unreadable.
        if (!going) {
            if (stopped) *stopped = true;
            return false;
        }
        if (!hashed) {
            const DWORD fileAttributes = GetFileAttributesW(path.c_str());
            check = fileAttributes == INVALID_FILE_ATTRIBUTES || (fileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                        ? FileCheck::Missing
                        : FileCheck::Unreadable;
        } else if (std::memcmp(digest, entry.digest, kSha256Size) != 0) {
            check = FileCheck::Differs;
        }
        if (check != FileCheck::Matches) {
            failures->push_back({entry.name, check, entry.line});
        } else if (checked) {
            // After a full hash `read` is the file's size, 0 for an empty one. The digest is an
            // array and has to be copied in separately.
            checked->push_back({entry.name, read, {}});
            std::memcpy(checked->back().digest, digest, kSha256Size);
        }
    }
    return failures->empty();
}
