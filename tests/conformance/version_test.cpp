// Version information of files on the device: what the upgrader's version lines rely on.
// The files are written by the PE writer of tools/; on the Windows build the real version API
// reads them, on the host build our own reader.
#include "zplatform.h"

#include "common/wide_format.h"
#include "pe_writer.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returns the built image as a byte string. When BuildPe refuses, the failure is recorded with
// ADD_FAILURE, because an ASSERT_ macro cannot be used in a function that returns a value. The
// caller therefore runs on with whatever bytes hold, and the first message to read in such a run
// is "fixture not written".
std::string Pe(pe_writer::PeFile wanted)
{
    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) ADD_FAILURE() << "fixture not written: " << error;
    return bytes;
}

// A PE file whose resource has the given translations and string tables.
std::string VersionFile(std::vector<std::pair<uint16_t, uint16_t>> translations,
                        std::vector<pe_writer::StringTable> tables, uint16_t machine = pe_writer::kMachineArm,
                        bool pe32Plus = false)
{
    pe_writer::PeFile wanted;
    wanted.machine = machine;
    wanted.pe32Plus = pe32Plus;
    wanted.version.translations = std::move(translations);
    wanted.version.tables = std::move(tables);
    return Pe(wanted);
}

// Quotes a text for comparison and messages. The result is a std::string, so a NUL inside the text
// takes part in EXPECT_EQ: "5.0" with its NUL becomes six bytes, two of them quotes.
std::string Show(const std::wstring& text)
{
    return "\"" + WideToUtf8(text) + "\"";
}

// The version block of a file as the programs get it: size first, then the block.
struct Block {
    DWORD size = 0;
    // Last error straight after the size call; it tells something only when size is 0.
    DWORD sizeError = 0;
    // Stays false when size is 0, because Load then returns before the second call.
    bool filled = false;
    std::vector<uint8_t> bytes;
};

// Makes the two calls in the order the API needs: the size first, then a buffer of exactly that
// size to fill. A file without version information comes back with size 0, the error and no bytes,
// so tests must check size or filled before they query the block.
Block Load(const std::wstring& path)
{
    Block block;
    DWORD handle = 12345;
    // A successful call need not reset the last error, so an older one could otherwise show up in
    // sizeError.
    SetLastError(0);
    block.size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Read before anything else runs, since a later system call may overwrite it.
    block.sizeError = GetLastError();
    if (block.size == 0) return block;
    // A non-zero filling: a byte the API leaves unwritten cannot pass for a terminating NUL or an
    // empty field.
    block.bytes.assign(block.size, 0xCD);
    block.filled = GetFileVersionInfoW(path.c_str(), 0, block.size, block.bytes.data()) != 0;
    return block;
}

// A text value as VerQueryValueW reports it: found, the reported length, the characters
// within that length (NULs kept).
struct Text {
    bool found = false;
    UINT length = 0;
    std::wstring raw;
};

// Looks up one string value and copies it out. VerQueryValueW only hands back a pointer into
// block.bytes, so the copy lets the result outlive the block. For strings the reported length
// counts characters, not bytes.
Text QueryText(Block& block, const std::wstring& query)
{
    Text text;
    LPVOID value = nullptr;
    text.found = VerQueryValueW(block.bytes.data(), query.c_str(), &value, &text.length) != 0;
    // Copies by length and not up to the first NUL, so a missing or surplus terminator stays
    // visible to the test. A value that is not found, or has length 0, leaves raw empty.
    if (text.found && value) text.raw.assign(static_cast<const wchar_t*>(value), text.length);
    return text;
}

// googletest builds a new fixture object for each test, so each one starts with its own TestDevice
// and puts the files it needs there itself.
class VersionInfo : public testing::Test {
  protected:
    TestDevice device;
};

// Values are stored with their NUL, and the reported length counts it: the callers copy at
// most that many characters and stop at the first NUL.
TEST_F(VersionInfo, StringFieldsByTranslationAndName)
{
    // A \x escape takes in every hex digit that follows it. The space and the next backslash end
    // the escapes here; a letter from A to F or a digit directly after one would change the
    // character.
    const std::wstring company = L"\xC870\xB974\xBE0C \xC8FC\xC2DD\xD68C\xC0AC"; // 조르브 주식회사
    const std::wstring firmware = L"\xD38C\xC6E8\xC5B4 2.0";                     // 펌웨어 2.0
    // A string table's key is the language and the code page as eight hex digits: the pair 0x0412,
    // 0x04B0 gives "041204b0".
    device.Put(L"\\NAND\\ZORV\\Zorv.exe",
               VersionFile({{0x0412, 0x04B0}}, {{"041204b0",
                                                 {{"CompanyName", WideToUtf8(company)},
                                                  {"FileVersion", "1.0.0.3"},
                                                  {"ProductVersion", "2.1.0.7"}}}}));
    // The key is stored with a capital B here and queried in both spellings below, so case must
    // not matter on the stored side either.
    device.Put(L"\\Storage Card\\ZORV\\Upper.exe",
               VersionFile({{0x0412, 0x04B0}}, {{"041204B0", {{"FileVersion", "3.2.1.0"}}}}));
    // Both tables have a ProductVersion, with different values, and only the second has a
    // FileVersion. A reader that ignored the key and took the first table would return "1.5" for
    // the Korean query, or miss FileVersion.
    device.Put(
        L"\\Storage Card\\ZORV\\Two.exe",
        VersionFile({{0x0409, 0x04B0}, {0x0412, 0x04B0}},
                    {{"040904b0", {{"ProductVersion", "1.5"}}},
                     {"041204b0", {{"FileVersion", "1.0.0.9"}, {"ProductVersion", WideToUtf8(firmware)}}}}));
    // From here on the resource stays simple and the header around it varies: another machine
    // value with the default pe32Plus, then two files with pe32Plus set. The version block must be
    // found in each.
    device.Put(L"\\Storage Card\\ZORV\\Thumb.exe",
               VersionFile({{0x0412, 0x04B0}}, {{"041204b0", {{"FileVersion", "4.0.0.1"}}}}, 0x01C2));
    device.Put(L"\\Storage Card\\ZORV\\Arm64.exe",
               VersionFile({{0x0412, 0x04B0}}, {{"041204b0", {{"FileVersion", "5.0"}}}},
                           pe_writer::kMachineArm64, true));
    device.Put(L"\\Storage Card\\ZORV\\Amd64.exe",
               VersionFile({{0x0409, 0x04E4}}, {{"040904e4", {{"ProductVersion", "6.1"}}}},
                           pe_writer::kMachineAmd64, true));

    // Besides plain hits, the rows check that paths and query parts match without case, and that a
    // name must match as a whole: "FileVersio" and "FileVersionX" both fail although "FileVersion"
    // exists. A wrong language or code page fails too, with no fallback to another table.
    struct Case {
        const wchar_t* path;
        const wchar_t* query;
        const wchar_t* value; // nullptr: the query fails
    } cases[] = {
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204b0\\FileVersion", L"1.0.0.3"},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204B0\\FileVersion", L"1.0.0.3"},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\stringfileinfo\\041204b0\\productversion", L"2.1.0.7"},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204b0\\CompanyName", company.c_str()},
        {L"\\nand\\zorv\\ZORV.EXE", L"\\StringFileInfo\\041204b0\\FileVersion", L"1.0.0.3"},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204b0\\Comments", nullptr},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204b0\\FileVersio", nullptr},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\041204b0\\FileVersionX", nullptr},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\040904b0\\FileVersion", nullptr},
        {L"\\NAND\\ZORV\\Zorv.exe", L"\\StringFileInfo\\04120000\\FileVersion", nullptr},
        {L"\\Storage Card\\ZORV\\Upper.exe", L"\\StringFileInfo\\041204b0\\FileVersion", L"3.2.1.0"},
        {L"\\Storage Card\\ZORV\\Upper.exe", L"\\StringFileInfo\\041204B0\\FileVersion", L"3.2.1.0"},
        {L"\\Storage Card\\ZORV\\Two.exe", L"\\StringFileInfo\\041204b0\\FileVersion", L"1.0.0.9"},
        {L"\\Storage Card\\ZORV\\Two.exe", L"\\StringFileInfo\\041204b0\\ProductVersion", firmware.c_str()},
        {L"\\Storage Card\\ZORV\\Two.exe", L"\\StringFileInfo\\040904b0\\ProductVersion", L"1.5"},
        {L"\\Storage Card\\ZORV\\Two.exe", L"\\StringFileInfo\\040904b0\\FileVersion", nullptr},
        {L"\\Storage Card\\ZORV\\Thumb.exe", L"\\StringFileInfo\\041204b0\\FileVersion", L"4.0.0.1"},
        {L"\\Storage Card\\ZORV\\Arm64.exe", L"\\StringFileInfo\\041204b0\\FileVersion", L"5.0"},
        {L"\\Storage Card\\ZORV\\Amd64.exe", L"\\StringFileInfo\\040904e4\\ProductVersion", L"6.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(std::wstring(c.path) + L" " + c.query));
        Block block = Load(c.path);
        // A fatal check: without a block there is nothing to query, and the test ends here with
        // the remaining rows not run.
        ASSERT_NE(0u, block.size) << "no version information, error " << block.sizeError;
        ASSERT_TRUE(block.filled);
        const Text text = QueryText(block, c.query);
        // Rows that expect a failure end here; the comparison below builds a wstring from c.value,
        // which must not be null.
        if (!c.value) {
            EXPECT_FALSE(text.found) << "found " << Show(text.raw) << ", length " << text.length;
            continue;
        }
        ASSERT_TRUE(text.found);
        EXPECT_EQ(Show(std::wstring(c.value) + L'\0'), Show(text.raw)) << "length " << text.length;
    }
}

// Separates two kinds of "nothing": an empty list is still found, with length 0, while a file
// without the VarFileInfo block makes the query itself fail.
TEST_F(VersionInfo, TranslationTableListsEveryEntryInOrder)
{
    using Pairs = std::vector<std::pair<uint16_t, uint16_t>>;
    struct Case {
        const char* name;
        Pairs translations;
        // Serves twice: it tells the writer whether to write the block, and it is the result
        // expected from the query.
        bool varFileInfo;
    } cases[] = {
        {"Korean", {{0x0412, 0x04B0}}, true},
        {"three", {{0x0409, 0x04B0}, {0x0412, 0x04B0}, {0x0412, 0x03B5}}, true},
        {"empty list", {}, true},
        {"no VarFileInfo", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pe_writer::PeFile wanted;
        wanted.version.translations = c.translations;
        wanted.version.varFileInfo = c.varFileInfo;
        wanted.version.tables = {{"041204b0", {{"FileVersion", "1.0"}}}};
        // Every row puts its file at the same path, so Load has to come after this line to see the
        // row's own content.
        device.Put(L"\\NAND\\ZORV\\Zorv.exe", Pe(wanted));

        Block block = Load(L"\\NAND\\ZORV\\Zorv.exe");
        ASSERT_NE(0u, block.size) << "no version information, error " << block.sizeError;
        ASSERT_TRUE(block.filled);
        LPVOID value = nullptr;
        UINT length = 0;
        const bool found =
            VerQueryValueW(block.bytes.data(), L"\\VarFileInfo\\Translation", &value, &length) != 0;
        ASSERT_EQ(c.varFileInfo, found) << "length " << length;
        if (!found) continue;
        Pairs received;
        // For this binary value the length counts bytes, and one entry takes 4: three entries give
        // 12 and the offsets 0, 4 and 8. The bound keeps a cut last entry from being read past the
        // end.
        for (UINT i = 0; value && i + 4 <= length; i += 4) {
            // Each entry is two 16-bit words, the language first and then the code page, the same
            // order as in the pairs given to the writer.
            const WORD* pair = reinterpret_cast<const WORD*>(static_cast<const uint8_t*>(value) + i);
            received.emplace_back(pair[0], pair[1]);
        }
        // Checked apart from the pairs, because the loop would silently pass over one to three
        // surplus bytes.
        EXPECT_EQ(c.translations.size() * 4, length);
        EXPECT_EQ(c.translations, received);
    }
}

// The query "\" returns the binary VS_FIXEDFILEINFO, which is independent of the string tables;
// this file is given none.
TEST_F(VersionInfo, RootHoldsTheFixedFileInfo)
{
    pe_writer::PeFile wanted;
    wanted.version.translations = {{0x0412, 0x04B0}};
    pe_writer::ParseVersionNumber("1.2.3.4", wanted.version.fileVersion);
    pe_writer::ParseVersionNumber("5.6.7.8", wanted.version.productVersion);
    device.Put(L"\\NAND\\ZORV\\Zorv.exe", Pe(wanted));

    Block block = Load(L"\\NAND\\ZORV\\Zorv.exe");
    ASSERT_TRUE(block.filled) << "size " << block.size << ", error " << block.sizeError;
    LPVOID value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.bytes.data(), L"\\", &value, &length));
    // Again a length in bytes. It is fatal because the fields are read through a cast pointer
    // next.
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
    // Each DWORD packs two parts of the number, the earlier one in the high word: 1.2 becomes
    // 0x00010002 and 3.4 becomes 0x00030004. Eight different parts show up any swap between halves
    // or between file and product version.
    EXPECT_EQ(0x00010002u, fixed->dwFileVersionMS);
    EXPECT_EQ(0x00030004u, fixed->dwFileVersionLS);
    EXPECT_EQ(0x00050006u, fixed->dwProductVersionMS);
    EXPECT_EQ(0x00070008u, fixed->dwProductVersionLS);
}

// An empty value is stored with length 0: the query finds it and reports 0 characters.
TEST_F(VersionInfo, EmptyValueIsFoundWithLengthZero)
{
    device.Put(
        L"\\NAND\\ZORV\\Zorv.exe",
        VersionFile({{0x0412, 0x04B0}}, {{"041204b0", {{"FileVersion", ""}, {"ProductVersion", "1"}}}}));
    Block block = Load(L"\\NAND\\ZORV\\Zorv.exe");
    ASSERT_TRUE(block.filled) << "size " << block.size << ", error " << block.sizeError;
    const Text text = QueryText(block, L"\\StringFileInfo\\041204b0\\FileVersion");
    EXPECT_TRUE(text.found);
    EXPECT_EQ(0u, text.length) << "value " << Show(text.raw);
    // The string stored after the empty one must still be readable, so a reader has to step over a
    // value of length 0 correctly.
    EXPECT_EQ(Show(std::wstring(L"1") + L'\0'),
              Show(QueryText(block, L"\\StringFileInfo\\041204b0\\ProductVersion").raw));
}

// Covers a proper PE file without the resource, content that is no PE file, a folder and missing
// paths. A missing file and a missing folder on the way to it have different errors.
TEST_F(VersionInfo, FilesWithoutVersionInformationHaveSizeZero)
{
    pe_writer::PeFile noVersion;
    noVersion.withVersion = false;
    device.Put(L"\\NAND\\ZORV\\NoVersion.exe", Pe(noVersion));
    // Starts with the two letters of an executable's header, so a reader that checks only those
    // would go on into plain text.
    device.Put(L"\\NAND\\ZORV\\readme.txt", "MZ is not enough: this is text\r\n");
    device.Put(L"\\NAND\\ZORV\\Empty.exe", "");
    device.MakeFolder(L"\\NAND\\ZORV\\Folder.exe");

    // The errors are those of the desktop version API (the programs only look at the size).
    struct Case {
        const wchar_t* path;
        DWORD error;
    } cases[] = {
        {L"\\NAND\\ZORV\\NoVersion.exe", ERROR_RESOURCE_DATA_NOT_FOUND},
        {L"\\NAND\\ZORV\\readme.txt", ERROR_RESOURCE_DATA_NOT_FOUND},
        {L"\\NAND\\ZORV\\Empty.exe", ERROR_RESOURCE_DATA_NOT_FOUND},
        {L"\\NAND\\ZORV\\Folder.exe", ERROR_ACCESS_DENIED},
        {L"\\NAND\\ZORV\\Missing.exe", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\Missing\\Zorv.exe", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        const Block block = Load(c.path);
        EXPECT_EQ(0u, block.size);
        EXPECT_EQ(c.error, block.sizeError);
        // Load stops at size 0, so the second function is called directly here. The buffer is
        // roomy so that its size is no reason for the failure.
        std::vector<uint8_t> buffer(4096, 0);
        EXPECT_FALSE(GetFileVersionInfoW(c.path, 0, static_cast<DWORD>(buffer.size()), buffer.data()));
    }
}

} // namespace
