// Writes small PE files that carry a version resource: fixtures for tests and sample cards.
//
// The file is a valid PE32 (or PE32+) image of a chosen machine with one ".rsrc" section and
// no code; readers of version resources (the system's version.dll, exiftool, our own reader)
// see an ordinary executable. Portable: builds on both builds, no platform calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pe_writer {

constexpr uint16_t kMachineI386 = 0x014c;
constexpr uint16_t kMachineArm = 0x01c0; // the head unit's
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kMachineArm64 = 0xaa64;

// One StringFileInfo table: key "llllcccc" (language and code page in hex, kept as given)
// and its strings, UTF-8. An empty value is stored with length 0, others with their NUL.
struct StringTable {
    std::string key;
    std::vector<std::pair<std::string, std::string>> strings;
};

struct VersionFields {
    bool fixedInfo = true; // VS_FIXEDFILEINFO as the root's value
    uint16_t fileVersion[4] = {0, 0, 0, 0};
    uint16_t productVersion[4] = {0, 0, 0, 0};
    bool varFileInfo = true; // VarFileInfo\Translation, even when the list is empty
    std::vector<std::pair<uint16_t, uint16_t>> translations; // (language, code page)
    std::vector<StringTable> tables;
};

// The VS_VERSIONINFO block. False with a message when it does not fit the 16-bit lengths.
bool BuildVersionInfo(const VersionFields& wanted, std::string* out, std::string* error);

struct PeFile {
    uint16_t machine = kMachineArm;
    bool pe32Plus = false;
    bool withVersion = true; // false: the resource section holds only an RT_RCDATA resource
    VersionFields version;
    // When not empty, these bytes are the version resource as they are (for broken fixtures).
    std::string rawVersion;
    // Language of the resource entry; -1: the first translation's, else neutral.
    int resourceLanguage = -1;
};

// Where the parts of the written file lie (file offsets), for fixtures that break one.
struct PeLayout {
    size_t peHeader = 0; // "PE\0\0"
    size_t optionalHeader = 0;
    size_t sectionTable = 0;
    size_t resourceDirectory = 0; // root resource directory
    size_t dataEntry = 0;         // IMAGE_RESOURCE_DATA_ENTRY of the version resource
    size_t versionData = 0;       // the VS_VERSIONINFO bytes
    size_t versionLength = 0;
};

bool BuildPe(const PeFile& wanted, std::string* out, std::string* error, PeLayout* layout = nullptr);

// "a.b.c.d" (1 to 4 decimal parts, each at most 65535; missing parts are 0).
bool ParseVersionNumber(const std::string& text, uint16_t out[4]);

} // namespace pe_writer
