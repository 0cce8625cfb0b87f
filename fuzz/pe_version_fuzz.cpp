// libFuzzer target for the version resource reader: any bytes, as they could lie on a card.
//
// Every input goes through both entry points (a whole file, and a bare VS_VERSIONINFO), and
// what parses is turned into the block GetFileVersionInfoW hands out, whole and cut short,
// and queried the way the programs query it.
#include "host/pe_version.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        __builtin_trap();
    }
}

void Query(const void* block, const wchar_t* path)
{
    const void* value = nullptr;
    uint32_t length = 0;
    if (zhost::QueryVersionBlock(block, path, &value, &length))
        Check(value != nullptr, "value of a found path");
}

void Exercise(const zhost::VersionNode& root, size_t cut)
{
    const zhost::VersionSummary summary = zhost::Summarize(root);
    const size_t size = zhost::VersionBlockSize(root);
    Check(size >= zhost::kVersionBlockMinimum, "block size");
    // Whole block, and one cut short the way a caller's too small buffer would be.
    const size_t capacities[] = {size, zhost::kVersionBlockMinimum + cut % size};
    for (size_t capacity : capacities) {
        std::vector<uint32_t> storage(capacity / 4 + 1); // aligned, as a caller's buffer would be
        Check(zhost::WriteVersionBlock(root, storage.data(), capacity), "block written");
        const void* block = storage.data();
        Query(block, L"\\");
        Query(block, L"\\VarFileInfo\\Translation");
        Query(block, L"\\StringFileInfo\\041204b0\\FileVersion");
        Query(block, L"\\StringFileInfo\\041204B0\\ProductVersion");
        for (const auto& translation : summary.translations) {
            wchar_t path[64];
            std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation.first,
                          translation.second);
            Query(block, path);
        }
        for (const auto& table : summary.tables)
            for (const auto& string : table.strings) {
                const std::wstring path = L"\\StringFileInfo\\" + table.key + L"\\" + string.first;
                Query(block, path.c_str());
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t offset = 0, length = 0;
    const bool found = zhost::FindVersionResource(data, size, &offset, &length);
    if (found) Check(offset <= size && length <= size - offset, "resource inside the file");

    // The file reader reads piece by piece and must find exactly what the whole-buffer one does.
    zhost::ByteSource source;
    source.size = size;
    source.read = [data, size](uint64_t at, uint8_t* buffer, size_t want) -> size_t {
        Check(at <= size && want <= size - at, "file read inside the file");
        if (want) std::memcpy(buffer, data + at, want);
        return want;
    };
    uint64_t fileOffset = 0, fileLength = 0;
    const bool fileFound = zhost::FindVersionResource(source, &fileOffset, &fileLength);
    Check(found == fileFound && (!found || (fileOffset == offset && fileLength == length)),
          "file reader agrees");

    zhost::VersionNode root, fromFile;
    const bool read = zhost::ReadVersionInfo(data, size, &root);
    const bool readFile = zhost::ReadVersionInfo(source, &fromFile);
    Check(read == readFile && (!read || zhost::VersionBlockSize(root) == zhost::VersionBlockSize(fromFile)),
          "file reader parses alike");
    if (read) Exercise(root, size);
    zhost::VersionNode bare;
    if (zhost::ParseVersionInfo(data, size, &bare)) Exercise(bare, size / 2);
    return 0;
}
