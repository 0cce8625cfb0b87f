// The card's checksum manifest "SHA256SUMS": sha256sum's own format, one line per file,
// "<64 hex digits> <space or *><name>", so that `sha256sum -c SHA256SUMS` checks a card on any
// Linux machine; and the SHA-256 of a file through the platform's CryptoAPI.
#pragma once

#include "zplatform.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr const wchar_t* kManifestName = L"SHA256SUMS";
constexpr DWORD kSha256Size = 32;
// A manifest is a short list; anything longer is not one.
constexpr DWORD kMaxManifestBytes = 1 << 20;

struct ManifestEntry {
    std::wstring name; // a plain name in the card folder
    BYTE digest[kSha256Size];
    int line; // in the manifest, 1-based
};

// Parses the manifest's text as sha256sum -c reads it: "<hex>  <name>" or "<hex> *<name>", CR LF
// line ends and upper-case hex accepted, lines that begin with '#' comments. Names must be plain
// names (no folder, no "." or "..", not "-"). False at the first line that is none of these, or
// that sha256sum would read as another name; `badLine` (1-based) names it.
bool ParseManifest(const std::string& text, std::vector<ManifestEntry>* entries, int* badLine);
// The manifest line of a file, with the line end ("\n").
std::string ManifestLine(const std::wstring& name, const BYTE (&digest)[kSha256Size]);
std::string DigestHex(const BYTE (&digest)[kSha256Size]);

// Reads a whole (short) file through the platform. False when it cannot be opened or read, or is
// longer than `limit`.
bool ReadSmallFile(const wchar_t* path, DWORD limit, std::string* bytes);

// The SHA-256 of a file, read once from start to end through the platform. False when the file
// cannot be opened (or is not a regular file) or read, or the hash cannot be made.
class FileHasher {
  public:
    FileHasher();
    ~FileHasher();
    FileHasher(const FileHasher&) = delete;
    FileHasher& operator=(const FileHasher&) = delete;

    // `progress`, when given, hears the bytes read so far after each block; false stops the hash
    // (the result is then false).
    bool Hash(const wchar_t* path, BYTE (&digest)[kSha256Size],
              const std::function<bool(uint64_t)>& progress = nullptr);
    // The SHA-256 of bytes already read.
    bool HashBytes(const std::string& bytes, BYTE (&digest)[kSha256Size]);
    // Copies `source` to `destination` (replaced when it exists) and hashes the bytes on the way,
    // in the same pass; `progress` hears the bytes written so far. A failed copy leaves no
    // destination.
    bool CopyAndHash(const wchar_t* source, const wchar_t* destination, BYTE (&digest)[kSha256Size],
                     const std::function<void(uint64_t)>& progress);

  private:
    HCRYPTPROV provider_ = 0;
    // Made on first use and not zero-filled: a small file touches only its first page.
    std::unique_ptr<BYTE[]> buffer_;
};

// How one file of the card fares against the manifest.
enum class FileCheck : BYTE {
    Matches,
    Differs,          // its SHA-256 is not the listed one
    Missing,          // listed, and not on the card (or a folder)
    Unreadable,       // listed, and could not be opened or read through (not a regular file)
    ManifestUnusable, // the manifest itself cannot be read or parsed
};
const char* FileCheckName(FileCheck check);

struct FileCheckResult {
    std::wstring name; // the listed name; the manifest's own for ManifestUnusable
    FileCheck check;
    int line; // the manifest line, 1-based (0: none)
};

// A listed file as the check found it when it matched: its size and its SHA-256.
struct CheckedFile {
    std::wstring name;
    uint64_t bytes = 0;
    BYTE digest[kSha256Size];
};

// Hears the bytes hashed so far while a check runs: the file being read and the whole check's
// bytes done of its total. Answers false to stop the check there.
using HashProgress = std::function<bool(const std::wstring& name, uint64_t done, uint64_t total)>;

// Reads the manifest of the card folder `folder` ("...\\") once, so that every check looks at the
// same bytes. False when the folder has none. `text` hears its bytes; `readable` is false (and
// `text` empty) when it is there and cannot be read whole.
bool ReadManifest(const wchar_t* folder, std::string* text, bool* readable);
// Checks the folder's files against the manifest bytes `text` that ReadManifest read (`readable`
// its answer), as sha256sum -c does: every listed file must be there and match. Files that are not
// listed are not looked at. True when every listed file matches; else `failures` holds every
// failure. When `progress` stops it, false with `*stopped` set (`stopped` may be null when
// `progress` never stops). `checked` (optional) hears every file that matched, as it was read.
bool CheckListedFiles(const wchar_t* folder, const std::string& text, bool readable,
                      std::vector<FileCheckResult>* failures, const HashProgress& progress = nullptr,
                      bool* stopped = nullptr, std::vector<CheckedFile>* checked = nullptr);
// Both in one: true without a manifest (`found` false) or when every listed file matches. `text`
// (optional) hears the manifest's bytes as they were read and checked.
bool CheckAgainstManifest(const wchar_t* folder, bool* found, std::vector<FileCheckResult>* failures,
                          std::string* text = nullptr, const HashProgress& progress = nullptr,
                          bool* stopped = nullptr);
