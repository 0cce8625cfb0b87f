// Host build: the version resource of a PE file, read from its bytes.
//
// Provides: locating the RT_VERSION resource of a PE32 or PE32+ image of any machine type,
// parsing the VS_VERSIONINFO tree in it, and the block that GetFileVersionInfoW hands to the
// caller together with the lookup VerQueryValueW does on it. Pure and portable: no platform
// call, no global state; files come in through a caller's read function.
//
// The files come from the SD card and are untrusted: every offset and length is checked
// before use; a node that overruns its parent, a key without its NUL, too deep nesting make
// the whole resource unreadable; value lengths are clamped to their node.
// A file that does not hold a readable version resource simply has none; nothing here
// crashes, reads outside the given bytes or loops on any input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zhost {

// One block of VS_VERSIONINFO: a key, a value and children. Text values (wType 1) are
// converted from UTF-16 to wchar_t; binary values keep their bytes.
struct VersionNode {
    std::wstring key;
    uint16_t type = 0;         // wType as stored: 1 text, 0 binary
    uint16_t storedLength = 0; // wValueLength as stored (characters for text, bytes for binary)
    // What VerQueryValueW reports: the stored length, clamped to what the block really holds;
    // for text, counted in wchar_t of `text`.
    uint32_t reportedLength = 0;
    std::wstring text;          // type != 0: the value, reportedLength characters (NULs included)
    std::vector<uint8_t> bytes; // type == 0: the value, reportedLength bytes
    std::vector<VersionNode> children;
};

// Finds the version resource (type 16; name id 1, else the first name; the first language).
// On success sets the file offset and length of its data, which lie inside `size`.
bool FindVersionResource(const uint8_t* data, size_t size, size_t* offset, size_t* length);

// A file read piece by piece: `read` fills up to `length` bytes at `offset` and returns how
// many it got (fewer when the file shrank).
struct ByteSource {
    uint64_t size = 0;
    std::function<size_t(uint64_t offset, uint8_t* buffer, size_t length)> read;
};

// The same on a file too large to hold: only headers, section table, the resource directory
// path and the resource are read, so the cost does not grow with the file.
bool FindVersionResource(const ByteSource& source, uint64_t* offset, uint64_t* length);

// Parses a VS_VERSIONINFO block. False when its structure cannot be walked inside `size`.
bool ParseVersionInfo(const uint8_t* data, size_t size, VersionNode* root);

// Both steps on the bytes of a whole file.
bool ReadVersionInfo(const uint8_t* data, size_t size, VersionNode* root);
bool ReadVersionInfo(const ByteSource& source, VersionNode* root);

// ---- The block returned by GetFileVersionInfoW ----------------------------------------------
//
// The caller treats it as opaque and only passes it to VerQueryValueW, which gets no size: the
// block carries its own. Layout (native byte order, offsets from the start of the block, all
// 4-byte aligned): a header, one record per node (children of a node are consecutive records),
// then the keys and values. A block cut short by a small buffer stays safe to query: records
// and values beyond the bytes written are not found.

// Bytes the block of this tree needs.
size_t VersionBlockSize(const VersionNode& root);
// Writes the block into `buffer` (`capacity` bytes, at least kVersionBlockMinimum).
// Returns false, writing nothing, when the capacity cannot even hold the header.
bool WriteVersionBlock(const VersionNode& root, void* buffer, size_t capacity);
extern const size_t kVersionBlockMinimum;

// VerQueryValueW's walk: `subBlock` names keys separated by backslashes, compared without
// regard to case; empty components are skipped, so "" and "\" name the root. On success sets
// `value` to the value inside the block and `length` to its reported length.
bool QueryVersionBlock(const void* block, const wchar_t* subBlock, const void** value, uint32_t* length);

// ---- Convenience view for tools and tests -------------------------------------------------
struct FixedVersion {
    uint32_t fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
};
struct VersionSummary {
    bool hasFixed = false; // root value is a VS_FIXEDFILEINFO with its signature
    FixedVersion fixed;
    std::vector<std::pair<uint16_t, uint16_t>> translations; // (language, code page)
    struct Table {
        std::wstring key;                                           // "llllcccc" as stored
        std::vector<std::pair<std::wstring, std::wstring>> strings; // value up to its first NUL
    };
    std::vector<Table> tables;
};
VersionSummary Summarize(const VersionNode& root);

} // namespace zhost
