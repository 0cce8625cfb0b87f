// File and folder calls as the programs use them: the same expectations on the host build and,
// under Wine, on the real API. Fixture files are laid out natively by TestDevice so that a fault
// of the layer under test cannot hide in its own fixture.
#include "zplatform.h"

#include "common/wide_format.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Checks the file, folder, shell and text stream calls against fixed expectations: the result, the
// last error and what is on the device afterwards. Most tests are tables of cases run in a loop,
// and those that change files build a new TestDevice per row where one row would disturb the next.
// FindAll collects a whole search, while RunCall, Describe and Expected turn an outcome into text
// that can be compared. The last error is cleared before a call and read directly after it,
// because later calls may overwrite it. Where the two platforms differ on purpose, an #ifdef holds
// both expectations.
const char kNewProgram[] = "new program";
const char kOldProgram[] = "old program";

// Narrow text lets names be compared with plain literals and printed readably when a test fails.
std::string U8(const std::wstring& text)
{
    return WideToUtf8(text);
}

// The three lists run in parallel: index i describes the same entry in each.
struct Search {
    std::vector<std::string> names; // cFileName of every entry, in the order delivered
    std::vector<DWORD> attributes;
    std::vector<DWORD> sizes;
    DWORD error = 0; // GetLastError after the first failing call
};

// Runs a search to its end. error is then that of the failed start, with empty lists, or that of
// the last FindNextFileW, normally ERROR_NO_MORE_FILES.
Search FindAll(const std::wstring& pattern)
{
    Search search;
    WIN32_FIND_DATAW data;
    SetLastError(0);
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        search.error = GetLastError();
        return search;
    }
    // FindFirstFileW has already delivered an entry, so the body runs before the first
    // FindNextFileW.
    do {
        search.names.push_back(U8(data.cFileName));
        search.attributes.push_back(data.dwFileAttributes);
        search.sizes.push_back(data.nFileSizeLow);
    } while (FindNextFileW(find, &data));
    // Read before FindClose, which may change it.
    search.error = GetLastError();
    EXPECT_TRUE(FindClose(find));
    return search;
}

// A call's outcome as the programs see it: success, else the last error.
struct Outcome {
    bool ok;
    // 0 on success, whatever value the call left behind.
    DWORD error;
};
// Takes the call as a function, so that the last error can be cleared immediately before it runs.
Outcome RunCall(const std::function<BOOL()>& call)
{
    SetLastError(0);
    bool ok = call() != FALSE;
    return {ok, ok ? 0u : GetLastError()};
}
std::string Describe(const Outcome& outcome)
{
    return outcome.ok ? "success" : "failure " + std::to_string(outcome.error);
}
// Must use the same wording as Describe, since the two texts are compared. A call that fails
// without setting an error gives "failure 0", which matches no expectation, because 0 here means
// success.
std::string Expected(DWORD error)
{
    return error == 0 ? "success" : "failure " + std::to_string(error);
}

// ---- Searches ------------------------------------------------------------------------------

// The card folder as detection and the firmware plans search it.
class FindFiles : public testing::Test {
  protected:
    // Files are created out of name order (0002 before 0001, P_2 before P_1) and in mixed case, so
    // creation order cannot pass for the sorted order the tests expect.
    void SetUp() override
    {
        // The ten bytes are the size that FindDataDescribesTheEntry expects.
        device.Put(L"\\Storage Card\\ZORV\\a100_b_qn_p_0002.BIN", "0123456789");
        device.Put(L"\\Storage Card\\ZORV\\A100_B_QN_P_0001.bin.bak");
        device.Put(L"\\Storage Card\\ZORV\\A500_B_QN_P_2.bin");
        device.Put(L"\\Storage Card\\ZORV\\A500_B_QN_P_1.bin");
        device.Put(L"\\Storage Card\\ZORV\\zorv_can.exe");
        device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", kNewProgram);
        device.Put(L"\\Storage Card\\ZORV\\readme.txt");
        device.Put(L"\\Storage Card\\ZORV\\Nzorv\\Zorv.exe");
        // Stays empty here; some tests fill it and one searches it as an empty folder.
        device.MakeFolder(L"\\NAND\\ZORV");
    }
    TestDevice device;
};

TEST_F(FindFiles, PatternsMatchWithoutRegardToCaseInNameOrder)
{
    // The order follows the upper case names: "Zorv.exe" precedes "zorv_can.exe" because "."
    // (0x2E) is below "_" (0x5F).
    const std::vector<std::string> all = {"A100_B_QN_P_0001.bin.bak",
                                          "a100_b_qn_p_0002.BIN",
                                          "A500_B_QN_P_1.bin",
                                          "A500_B_QN_P_2.bin",
                                          "Nzorv",
                                          "readme.txt",
                                          "Zorv.exe",
                                          "zorv_can.exe"};
    // In these rows "?" takes one character and "*" may take none, so "zorv*.exe" finds Zorv.exe
    // as well as zorv_can.exe. "*.*" also finds Nzorv, which has no dot.
    struct Case {
        const wchar_t* pattern;
        std::vector<std::string> names;
    } cases[] = {
        // ".bin.bak" is no ".bin" file; the name's own case comes back, not the pattern's.
        {L"A100_B_QN_P_*.bin", {"a100_b_qn_p_0002.BIN"}},
        {L"*.bin", {"a100_b_qn_p_0002.BIN", "A500_B_QN_P_1.bin", "A500_B_QN_P_2.bin"}},
        {L"a500_b_qn_p_?.BIN", {"A500_B_QN_P_1.bin", "A500_B_QN_P_2.bin"}},
        {L"zorv?can.exe", {"zorv_can.exe"}},
        {L"?ORV.ex?", {"Zorv.exe"}},
        {L"zorv*.exe", {"Zorv.exe", "zorv_can.exe"}},
        {L"ZORV.EXE", {"Zorv.exe"}},
        {L"nzorv", {"Nzorv"}},
        // No "." or ".." entries: a search lists the folder's content only.
        {L"*", all},
        {L"*.*", all},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.pattern));
        Search search = FindAll(L"\\Storage Card\\ZORV\\" + std::wstring(c.pattern));
        // Compares the order as well as the names.
        EXPECT_EQ(c.names, search.names);
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), search.error) << "after the last entry";
    }
}

// Desktop Windows also matches a pattern against the 8.3 short name it makes up for a long
// name, so under Wine "*.bin" finds "A500_B_QN_P_3.binary" (short name "A500~XYZ.BIN" or the
// like). The host build matches long names only: a deliberate, documented difference. Patterns
// with a long fixed prefix, as the firmware patterns have, match alike on both.
TEST_F(FindFiles, ShortNamesTakePartOnDesktopWindowsOnly)
{
    device.Put(L"\\Storage Card\\ZORV\\A500_B_QN_P_3.binary");
    std::vector<std::string> expected = {"a100_b_qn_p_0002.BIN", "A500_B_QN_P_1.bin", "A500_B_QN_P_2.bin"};
#ifdef _WIN32
    // Appending keeps the list sorted, as P_3 follows P_2.
    expected.push_back("A500_B_QN_P_3.binary");
#endif
    EXPECT_EQ(expected, FindAll(L"\\Storage Card\\ZORV\\*.bin").names);
    // The fixed part of this pattern has 12 characters and a short name has at most 8 before its
    // dot, so the .binary file cannot match through its short name.
    EXPECT_EQ((std::vector<std::string>{"A500_B_QN_P_1.bin", "A500_B_QN_P_2.bin"}),
              FindAll(L"\\Storage Card\\ZORV\\A500_B_QN_P_*.bin").names);
}

// A search lists a folder's content only, never "." and "..", so that the programs walk folders
// without passing over them (desktop Windows reports both in every folder below a drive's root;
// the Windows build drops them as CE does).
TEST_F(FindFiles, AFolderListsItsContentOnly)
{
    device.MakeFolder(L"\\NAND\\ZORV\\empty");
    struct Case {
        const wchar_t* pattern;
        std::vector<std::string> names;
        DWORD error;
    } cases[] = {
        {L"\\NAND\\ZORV\\*", {"empty"}, ERROR_NO_MORE_FILES},
        {L"\\NAND\\ZORV\\*.*", {"empty"}, ERROR_NO_MORE_FILES},
        {L"\\Storage Card\\ZORV\\Nzorv\\*", {"Zorv.exe"}, ERROR_NO_MORE_FILES},
        {L"\\NAND\\ZORV\\empty\\*", {}, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const Search search = FindAll(c.pattern);
        EXPECT_EQ(c.names, search.names) << U8(c.pattern);
        EXPECT_EQ(c.error, search.error) << U8(c.pattern);
    }
}

// Letters beyond ASCII compare without regard to case as well; Korean has no case.
TEST_F(FindFiles, NonAsciiNamesCompareWithoutRegardToCase)
{
    struct Case {
        const wchar_t* stored;
        const wchar_t* asked;
    } cases[] = {
        {L"caf\x00E9.bin", L"CAF\x00C9.BIN"},       // Latin-1
        {L"\x00FFy.bin", L"\x0178Y.bin"},           // y with diaeresis: its capital is outside Latin-1
        {L"\x0109\x0151.bin", L"\x0108\x0150.bin"}, // Latin Extended-A
        {L"\x03C3\x03C9.bin", L"\x03A3\x03A9.bin"}, // Greek
        {L"\x044F\x0451.bin", L"\x042F\x0401.bin"}, // Cyrillic
        {L"\xFF41.bin", L"\xFF21.bin"},             // full-width Latin
        {L"\xC3D8\xB80C\xD1A0.bin", L"\xC3D8\xB80C\xD1A0.BIN"},
    };
    // The files stay in the folder from row to row, so each search must also pass over the names
    // stored before it.
    for (const Case& c : cases) {
        device.Put(L"\\NAND\\ZORV\\" + std::wstring(c.stored));
        // The search asks in one case and must return the name as it was stored.
        EXPECT_EQ(std::vector<std::string>{U8(c.stored)},
                  FindAll(L"\\NAND\\ZORV\\" + std::wstring(c.asked)).names)
            << U8(c.asked);
        // The same lookup without a search, with the folders spelled in another case too.
        EXPECT_NE(INVALID_FILE_ATTRIBUTES,
                  GetFileAttributesW((L"\\nand\\zorv\\" + std::wstring(c.asked)).c_str()))
            << U8(c.asked);
    }
    // Letters that only look alike stay apart: dotless i is no I, sharp s no "SS".
    device.Put(L"\\NAND\\ZORV\\\x0131.bin");
    device.Put(L"\\NAND\\ZORV\\\x00DF.bin");
    EXPECT_EQ(std::vector<std::string>(), FindAll(L"\\NAND\\ZORV\\I.bin").names);
    EXPECT_EQ(std::vector<std::string>(), FindAll(L"\\NAND\\ZORV\\SS.bin").names);
}

TEST_F(FindFiles, NothingFoundTellsAMissingFolderFromAMissingFile)
{
    // A missing last part gives ERROR_FILE_NOT_FOUND, a missing folder or volume before it
    // ERROR_PATH_NOT_FOUND. "Nzorv\" ends in a separator and so names no entry to look for,
    // although the folder exists. On Windows the CE search shim produces the empty folder's error,
    // after dropping "." and "..".
    struct Case {
        const wchar_t* pattern;
        DWORD error;
    } cases[] = {
        {L"\\Storage Card\\ZORV\\nothing*.bin", ERROR_FILE_NOT_FOUND},
        {L"\\Storage Card\\ZORV\\quellon_test.txt", ERROR_FILE_NOT_FOUND},
        {L"\\Storage Card\\ZORV\\Nzorv\\", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\ZORV\\*", ERROR_FILE_NOT_FOUND}, // empty folder
        {L"\\NAND\\Nope\\*", ERROR_PATH_NOT_FOUND},
        {L"\\SDMMC\\Nzorv\\Zorv.exe", ERROR_PATH_NOT_FOUND}, // missing volume
    };
    for (const Case& c : cases) {
        Search search = FindAll(c.pattern);
        EXPECT_EQ(std::vector<std::string>(), search.names) << U8(c.pattern);
        EXPECT_EQ(c.error, search.error) << U8(c.pattern);
    }
}

TEST_F(FindFiles, FindDataDescribesTheEntry)
{
    Search file = FindAll(L"\\storage card\\zorv\\A100_B_QN_P_0002.bin");
    // ASSERT rather than EXPECT, because the lines below read element 0, which an empty result
    // does not have.
    ASSERT_EQ(std::vector<std::string>{"a100_b_qn_p_0002.BIN"}, file.names);
    // Only the folder bit is tested, so other attributes do not matter here.
    EXPECT_EQ(0u, file.attributes[0] & FILE_ATTRIBUTE_DIRECTORY) << std::hex << file.attributes[0];
    EXPECT_EQ(10u, file.sizes[0]);

    Search folder = FindAll(L"\\Storage Card\\ZORV\\Nzorv");
    ASSERT_EQ(std::vector<std::string>{"Nzorv"}, folder.names);
    EXPECT_NE(0u, folder.attributes[0] & FILE_ATTRIBUTE_DIRECTORY) << std::hex << folder.attributes[0];

    // A volume can be searched for by its own name and is found like a folder, in its stored
    // spelling.
    Search volume = FindAll(L"\\storage card");
    EXPECT_EQ(std::vector<std::string>{"Storage Card"}, volume.names);
}

// Which of several matching firmware images is "the first" is the platform's order: names
// compared by their upper case UTF-16 units ("_" sorts after letters), not creation order.
TEST_F(FindFiles, EnumerationIsCaseInsensitiveNameOrder)
{
    // The names are chosen to tell the sorting rules apart. "[" (0x5B) follows "Z" (0x5A) but
    // precedes "b" (0x62), so "a[.bin" comes after "AZ.bin" only when names are compared in upper
    // case. The accented capital (0xC9) comes after "_" (0x5F).
    const wchar_t* created[] = {L"gamma.bin", L"A_B.bin",    L"Beta.bin",    L"ab.bin", L"A.bin", L"a-b.bin",
                                L"A1.bin",    L"\xAC00.bin", L"a\x00E9.bin", L"AZ.bin", L"a[.bin"};
    for (const wchar_t* name : created)
        device.Put(L"\\NAND\\ZORV\\" + std::wstring(name));
    std::vector<std::string> expected = {"a-b.bin",  "A.bin",     "A1.bin",         "ab.bin",
                                         "AZ.bin",   "a[.bin",    "A_B.bin",        U8(L"a\x00E9.bin"),
                                         "Beta.bin", "gamma.bin", U8(L"\xAC00.bin")};
    EXPECT_EQ(expected, FindAll(L"\\NAND\\ZORV\\*").names);
}

// Running out of entries does not close the search: the handle stays valid and FindClose must
// still succeed.
TEST_F(FindFiles, HandlesAfterTheEnd)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\Storage Card\\ZORV\\Zorv.exe", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_EQ("Zorv.exe", U8(data.cFileName));
    SetLastError(0);
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_MORE_FILES), GetLastError());
    EXPECT_TRUE(FindClose(find));
}

// ---- Attributes -----------------------------------------------------------------------------

TEST(FileAttributes, FilesFoldersAndMissingEntries)
{
    TestDevice device;
    device.Put(L"\\Storage Card\\Nzorv\\Zorv.exe");
    const DWORD kMissing = INVALID_FILE_ATTRIBUTES;
    // Attributes are compared as a whole, so an extra bit fails the row. A separator after a
    // folder is accepted; after a file it makes the file a missing folder, hence
    // ERROR_PATH_NOT_FOUND.
    struct Case {
        const wchar_t* path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {L"\\Storage Card\\Nzorv\\Zorv.exe", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"\\STORAGE CARD\\nzorv\\zorv.EXE", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"\\Storage Card\\Nzorv", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\Storage Card\\Nzorv\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\Storage Card", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"\\Storage Card\\Nzorv\\Nope.exe", kMissing, ERROR_FILE_NOT_FOUND},
        {L"\\SDMMC\\Nzorv\\Zorv.exe", kMissing, ERROR_PATH_NOT_FOUND},
        {L"\\Storage Card\\Nope\\Zorv.exe", kMissing, ERROR_PATH_NOT_FOUND},
        {L"\\Storage Card\\Nzorv\\Zorv.exe\\", kMissing, ERROR_PATH_NOT_FOUND},
        {L"\\Storage Card\\Nzorv\\Zorv.exe\\x", kMissing, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        DWORD attributes = GetFileAttributesW(c.path);
        // A successful call says nothing through the last error, so it is read only on failure.
        DWORD error = attributes == kMissing ? GetLastError() : 0;
        EXPECT_EQ(c.attributes, attributes) << U8(c.path) << std::hex << " got 0x" << attributes;
        EXPECT_EQ(c.error, error) << U8(c.path);
    }
}

// ---- Copy and move ------------------------------------------------------------------------

// A program on the card, an older one installed, an empty subfolder beside it.
void LayOutTransfer(const TestDevice& device)
{
    // The two programs differ in content, so reading a file afterwards shows which one is there.
    device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", kNewProgram);
    device.Put(L"\\NAND\\ZORV\\Zorv.exe", kOldProgram);
    device.MakeFolder(L"\\NAND\\ZORV\\Sub");
}

// Content of a file, or "(none)" when it is missing and "(folder)" for a folder.
std::string State(const TestDevice& device, const std::wstring& path)
{
    // The order matters: a missing path is ruled out first, then a folder, and only a file is
    // read.
    if (!device.Exists(path)) return "(none)";
    if (std::filesystem::is_directory(device.Native(path))) return "(folder)";
    return device.Read(path);
}

const wchar_t kCardProgram[] = L"\\Storage Card\\ZORV\\Zorv.exe";
const wchar_t kInstalledProgram[] = L"\\NAND\\ZORV\\Zorv.exe";

// One row: the call's paths, its expected error, and what State must report for both paths
// afterwards.
struct TransferCase {
    const char* name;
    const wchar_t* source;
    const wchar_t* destination;
    BOOL failIfExists; // CopyFileW only
    DWORD error;       // 0: success
    const char* sourceAfter;
    const char* destinationAfter;
    // Where to look afterwards when the call spells a path in another case.
    const wchar_t* sourceStored = nullptr;
    const wchar_t* destinationStored = nullptr;
};

// The call arrives as a function because it may run only after this row's device has been laid
// out. Each row gets its own device, so a moved or overwritten file does not affect the next.
void CheckTransfer(const TransferCase& c, const std::function<BOOL()>& call)
{
    SCOPED_TRACE(c.name);
    TestDevice device;
    LayOutTransfer(device);
    EXPECT_EQ(Expected(c.error), Describe(RunCall(call)));
    // The stored spelling is used when the row gives one, so the check does not depend on the
    // lookup without regard to case that is being tested.
    EXPECT_EQ(c.sourceAfter, State(device, c.sourceStored ? c.sourceStored : c.source));
    EXPECT_EQ(c.destinationAfter, State(device, c.destinationStored ? c.destinationStored : c.destination));
    // A spelling in another case finds the stored entry: no second one appears.
    std::vector<std::string> names = device.List(L"\\NAND\\ZORV");
    // No row removes or renames the installed program, so its name must be there once, in its
    // original spelling.
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "Zorv.exe"));
}

TEST(Transfer, CopyFileHonoursFailIfExists)
{
    // The flag decides which error a folder as destination gives: ERROR_FILE_EXISTS with TRUE,
    // ERROR_ACCESS_DENIED with FALSE. In the refused rows the source and an existing destination
    // must both keep their content.
    const TransferCase cases[] = {
        {"to a free name", kCardProgram, L"\\NAND\\ZORV\\Zorv_new.exe", TRUE, 0, kNewProgram, kNewProgram},
        {"fail if exists", kCardProgram, kInstalledProgram, TRUE, ERROR_FILE_EXISTS, kNewProgram,
         kOldProgram},
        {"overwrite", kCardProgram, kInstalledProgram, FALSE, 0, kNewProgram, kNewProgram},
        {"mixed case", L"\\storage card\\zorv\\ZORV.EXE", L"\\nand\\Zorv\\zorv.EXE", FALSE, 0, kNewProgram,
         kNewProgram, kCardProgram, kInstalledProgram},
        {"missing source", L"\\Storage Card\\ZORV\\Zorv_mr.exe", L"\\NAND\\ZORV\\Zorv_mr.exe", FALSE,
         ERROR_FILE_NOT_FOUND, "(none)", "(none)"},
        {"missing destination folder", kCardProgram, L"\\NAND\\Nope\\Zorv.exe", FALSE, ERROR_PATH_NOT_FOUND,
         kNewProgram, "(none)"},
        {"folder as source", L"\\NAND\\ZORV\\Sub", L"\\NAND\\ZORV\\Sub2", FALSE, ERROR_ACCESS_DENIED,
         "(folder)", "(none)"},
        {"onto a folder", kCardProgram, L"\\NAND\\ZORV\\Sub", FALSE, ERROR_ACCESS_DENIED, kNewProgram,
         "(folder)"},
        {"onto a folder, fail if exists", kCardProgram, L"\\NAND\\ZORV\\Sub", TRUE, ERROR_FILE_EXISTS,
         kNewProgram, "(folder)"},
        // The installer copies a driver onto itself when its check fails: the file must survive.
        {"onto itself", kInstalledProgram, L"\\nand\\zorv\\ZORV.EXE", FALSE, ERROR_SHARING_VIOLATION,
         kOldProgram, kOldProgram, nullptr, kInstalledProgram},
        {"destination ends in a separator", kCardProgram, L"\\NAND\\ZORV\\New\\", FALSE, ERROR_INVALID_NAME,
         kNewProgram, "(none)"},
    };
    for (const TransferCase& c : cases)
        CheckTransfer(c, [&] { return CopyFileW(c.source, c.destination, c.failIfExists); });
}

TEST(Transfer, MoveFileRefusesAnExistingDestination)
{
    // MoveFileW has no overwrite flag, so failIfExists is not used here and an existing
    // destination is refused. The errors differ from those of a copy: ERROR_ALREADY_EXISTS instead
    // of ERROR_FILE_EXISTS, and ERROR_DIRECTORY instead of ERROR_INVALID_NAME for a trailing
    // separator.
    const TransferCase cases[] = {
        {"across volumes", kCardProgram, L"\\NAND\\ZORV\\Zorv_new.exe", FALSE, 0, "(none)", kNewProgram},
        {"onto an existing file", kCardProgram, kInstalledProgram, FALSE, ERROR_ALREADY_EXISTS, kNewProgram,
         kOldProgram},
        {"onto an existing file, other case", kCardProgram, L"\\NAND\\zorv\\ZORV.exe", FALSE,
         ERROR_ALREADY_EXISTS, kNewProgram, kOldProgram, nullptr, kInstalledProgram},
        {"onto a folder", kCardProgram, L"\\NAND\\ZORV\\Sub", FALSE, ERROR_ALREADY_EXISTS, kNewProgram,
         "(folder)"},
        {"missing source", L"\\Storage Card\\ZORV\\Zorv_mr.exe", L"\\NAND\\ZORV\\Zorv_mr.exe", FALSE,
         ERROR_FILE_NOT_FOUND, "(none)", "(none)"},
        {"missing destination folder", kCardProgram, L"\\NAND\\Nope\\Zorv.exe", FALSE, ERROR_PATH_NOT_FOUND,
         kNewProgram, "(none)"},
        {"destination ends in a separator", kCardProgram, L"\\NAND\\ZORV\\New\\", FALSE, ERROR_DIRECTORY,
         kNewProgram, "(none)"},
        {"a folder within its volume", L"\\NAND\\ZORV\\Sub", L"\\NAND\\ZORV\\Sub2", FALSE, 0, "(none)",
         "(folder)"},
    };
    for (const TransferCase& c : cases)
        CheckTransfer(c, [&] { return MoveFileW(c.source, c.destination); });
}

// A moved file takes the name as the destination spells it, in the folder that matches.
TEST(Transfer, MoveKeepsTheCaseGivenForTheNewName)
{
    TestDevice device;
    LayOutTransfer(device);
    // The source and the target folder are spelled in another case and must match existing
    // entries; only the new file name is taken as written.
    EXPECT_TRUE(MoveFileW(L"\\STORAGE CARD\\zorv\\zorv.EXE", L"\\nand\\zorv\\Zorv_New.EXE"));
    EXPECT_EQ((std::vector<std::string>{"Sub", "Zorv.exe", "Zorv_New.EXE"}), device.List(L"\\NAND\\ZORV"));
    // Nothing may remain at the source, under either spelling.
    EXPECT_EQ(std::vector<std::string>(), device.List(L"\\Storage Card\\ZORV"));
}

// A card written on a PC may hold read-only files: they cannot be deleted, and they stay
// read-only when copied or moved.
TEST(Transfer, ReadOnlyFiles)
{
    TestDevice device;
    LayOutTransfer(device);
    std::filesystem::path card = device.Native(kCardProgram);
    // The write permission is removed for owner, group and others alike, and the calls must then
    // report the file as read-only.
    const auto kWrite = std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                        std::filesystem::perms::others_write;
    std::filesystem::permissions(card, kWrite, std::filesystem::perm_options::remove);
    const DWORD kReadOnlyFile = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;

    EXPECT_EQ(kReadOnlyFile, GetFileAttributesW(kCardProgram));
    EXPECT_EQ(Expected(ERROR_ACCESS_DENIED), Describe(RunCall([] { return DeleteFileW(kCardProgram); })));
    EXPECT_TRUE(device.Exists(kCardProgram));
    // The copy comes before the move, which takes the source away. The target name is free, so
    // TRUE does not get in the way.
    EXPECT_EQ(Expected(0),
              Describe(RunCall([] { return CopyFileW(kCardProgram, L"\\NAND\\ZORV\\Copy.exe", TRUE); })));
    EXPECT_EQ(kReadOnlyFile, GetFileAttributesW(L"\\NAND\\ZORV\\Copy.exe"));
    // Unlike deletion, a move is allowed although it removes the file from the card.
    EXPECT_EQ(Expected(0),
              Describe(RunCall([] { return MoveFileW(kCardProgram, L"\\NAND\\ZORV\\Moved.exe"); })));
    EXPECT_EQ(kReadOnlyFile, GetFileAttributesW(L"\\NAND\\ZORV\\Moved.exe"));
    EXPECT_EQ(kNewProgram, device.Read(L"\\NAND\\ZORV\\Moved.exe"));
}

// ---- Folders and deletion -----------------------------------------------------------------

TEST(Folders, CreateRemoveAndDelete)
{
    struct Case {
        const char* call;
        std::function<BOOL()> run;
        DWORD error;
        // Where the parent folder is missing, this is the parent itself, which shows that the
        // failed call did not create it.
        const wchar_t* check; // a path whose existence the call decides
        bool existsAfter;
    } cases[] = {
        {"CreateDirectoryW new", [] { return CreateDirectoryW(L"\\NAND\\ZORV\\New", nullptr); }, 0,
         L"\\NAND\\ZORV\\New", true},
        {"CreateDirectoryW new with separator",
         [] { return CreateDirectoryW(L"\\NAND\\ZORV\\New\\", nullptr); }, 0, L"\\NAND\\ZORV\\New", true},
        {"CreateDirectoryW existing", [] { return CreateDirectoryW(L"\\NAND\\ZORV", nullptr); },
         ERROR_ALREADY_EXISTS, L"\\NAND\\ZORV", true},
        {"CreateDirectoryW existing with separator",
         [] { return CreateDirectoryW(L"\\NAND\\ZORV\\", nullptr); }, ERROR_ALREADY_EXISTS, L"\\NAND\\ZORV",
         true},
        {"CreateDirectoryW existing, other case", [] { return CreateDirectoryW(L"\\nand\\zorv", nullptr); },
         ERROR_ALREADY_EXISTS, L"\\NAND\\ZORV", true},
        {"CreateDirectoryW over a file", [] { return CreateDirectoryW(L"\\NAND\\ZORV\\info.txt", nullptr); },
         ERROR_ALREADY_EXISTS, L"\\NAND\\ZORV\\info.txt", true},
        {"CreateDirectoryW missing parent", [] { return CreateDirectoryW(L"\\NAND\\Nope\\New", nullptr); },
         ERROR_PATH_NOT_FOUND, L"\\NAND\\Nope", false},
        {"RemoveDirectoryW empty", [] { return RemoveDirectoryW(L"\\NAND\\ZORV\\Empty"); }, 0,
         L"\\NAND\\ZORV\\Empty", false},
        {"RemoveDirectoryW empty with separator", [] { return RemoveDirectoryW(L"\\nand\\zorv\\EMPTY\\"); },
         0, L"\\NAND\\ZORV\\Empty", false},
        {"RemoveDirectoryW not empty", [] { return RemoveDirectoryW(L"\\NAND\\ZORV\\"); },
         ERROR_DIR_NOT_EMPTY, L"\\NAND\\ZORV\\info.txt", true},
        {"RemoveDirectoryW missing", [] { return RemoveDirectoryW(L"\\NAND\\ZORV\\Nope"); },
         ERROR_FILE_NOT_FOUND, L"\\NAND\\ZORV\\Nope", false},
        {"RemoveDirectoryW missing parent", [] { return RemoveDirectoryW(L"\\NAND\\Nope\\x"); },
         ERROR_PATH_NOT_FOUND, L"\\NAND\\Nope", false},
        {"RemoveDirectoryW of a file", [] { return RemoveDirectoryW(L"\\NAND\\ZORV\\info.txt"); },
         ERROR_DIRECTORY, L"\\NAND\\ZORV\\info.txt", true},
        {"DeleteFileW", [] { return DeleteFileW(L"\\NAND\\ZORV\\ZORV.ini"); }, 0, L"\\NAND\\ZORV\\ZORV.ini",
         false},
        {"DeleteFileW other case", [] { return DeleteFileW(L"\\nand\\zorv\\zorv.INI"); }, 0,
         L"\\NAND\\ZORV\\ZORV.ini", false},
        {"DeleteFileW missing", [] { return DeleteFileW(L"\\NAND\\ZORV\\Nope.ini"); }, ERROR_FILE_NOT_FOUND,
         L"\\NAND\\ZORV\\Nope.ini", false},
        {"DeleteFileW missing folder", [] { return DeleteFileW(L"\\NAND\\Nope\\ZORV.ini"); },
         ERROR_PATH_NOT_FOUND, L"\\NAND\\Nope", false},
        {"DeleteFileW of a folder", [] { return DeleteFileW(L"\\NAND\\ZORV\\Empty"); }, ERROR_ACCESS_DENIED,
         L"\\NAND\\ZORV\\Empty", true},
    };
    // A new device per row, because some rows delete entries that others need.
    for (const Case& c : cases) {
        TestDevice device;
        device.Put(L"\\NAND\\ZORV\\info.txt");
        device.Put(L"\\NAND\\ZORV\\ZORV.ini");
        device.MakeFolder(L"\\NAND\\ZORV\\Empty");
        EXPECT_EQ(Expected(c.error), Describe(RunCall(c.run))) << c.call;
        // Checked after failures too: a refused call must leave its target in place.
        EXPECT_EQ(c.existsAfter, device.Exists(c.check)) << c.call << ": " << U8(c.check);
    }
}

// What ClearInstallFolder does: the shell's delete of "folder\*", then remove and re-create.
TEST(Folders, ShellDeleteEmptiesTheFolderAndLeavesItInPlace)
{
    TestDevice device;
    device.Put(L"\\NAND\\ZORV\\Zorv.exe");
    device.Put(L"\\NAND\\ZORV\\ZORV.ini");
    // A nested tree, so the delete has to go down more than one level.
    device.Put(L"\\NAND\\ZORV\\Maps\\Seoul\\map.dat");
    device.MakeFolder(L"\\NAND\\ZORV\\Empty");
    // This folder and ZORV.bak only share the beginning of the name; a delete that matched by
    // prefix would take them too.
    device.Put(L"\\NAND\\ZORV2\\keep.txt");
    device.Put(L"\\NAND\\ZORV.bak");

    // pFrom is a list of strings that ends with an extra null. The written \0 and the literal's
    // own terminator make up the two nulls; with one alone the shell would read on past the text.
    static const wchar_t kFrom[] = L"\\NAND\\ZORV\\*\0";
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = kFrom;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // 0x4 + 0x10 + 0x400: silent, no confirmation, no error windows.
    ASSERT_EQ(0x414, operation.fFlags);
    // The shell call returns 0 for success, the reverse of the BOOL calls in this file.
    EXPECT_EQ(0, SHFileOperationW(&operation));
    EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV"));
    EXPECT_EQ(std::vector<std::string>(), device.List(L"\\NAND\\ZORV"));
    EXPECT_EQ((std::vector<std::string>{"ZORV", "ZORV.bak", "ZORV2"}), device.List(L"\\NAND"));
    EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV2\\keep.txt"));

    // RemoveDirectoryW takes only an empty folder, so this also confirms that the delete left
    // nothing inside.
    EXPECT_TRUE(RemoveDirectoryW(L"\\NAND\\ZORV\\"));
    EXPECT_TRUE(CreateDirectoryW(L"\\NAND\\ZORV\\", nullptr));
    EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV"));

    // Nothing to delete, or no folder at all: nothing happens and the result is still 0.
    EXPECT_EQ(0, SHFileOperationW(&operation));
    EXPECT_TRUE(RemoveDirectoryW(L"\\NAND\\ZORV\\"));
    // This time the folder itself is gone, while the call above it ran on an empty one.
    EXPECT_EQ(0, SHFileOperationW(&operation));
    EXPECT_EQ((std::vector<std::string>{"ZORV.bak", "ZORV2"}), device.List(L"\\NAND"));
}

// A read-only file in the folder: the shell of Windows asks before deleting it, and
// FOF_NOCONFIRMATION answers yes for the caller; Wine's shell refuses it (ERROR_ACCESS_DENIED) and
// leaves it. The host build deletes it, as Windows does: a deliberate difference from Wine.
TEST(Folders, ShellDeleteTakesReadOnlyFiles)
{
    TestDevice device;
    device.Put(L"\\NAND\\ZORV\\Zorv.exe");
    std::filesystem::permissions(device.Native(L"\\NAND\\ZORV\\Zorv.exe"),
                                 std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    // Without the read-only attribute the rest would be an ordinary delete and prove nothing, so
    // the test stops here.
    ASSERT_NE(0u, GetFileAttributesW(L"\\NAND\\ZORV\\Zorv.exe") & FILE_ATTRIBUTE_READONLY);
    static const wchar_t kFrom[] = L"\\NAND\\ZORV\\*\0";
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = kFrom;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    int result = SHFileOperationW(&operation);
#ifdef _WIN32
    EXPECT_EQ(ERROR_ACCESS_DENIED, result);
    EXPECT_EQ(std::vector<std::string>{"Zorv.exe"}, device.List(L"\\NAND\\ZORV"));
#else
    EXPECT_EQ(0, result);
    EXPECT_EQ(std::vector<std::string>(), device.List(L"\\NAND\\ZORV"));
#endif
}

// ---- Marker files and text streams --------------------------------------------------------

HANDLE CreateMarker(const wchar_t* path)
{
    // Share mode 0 keeps others from opening the file until the handle is closed. CREATE_ALWAYS
    // empties an existing file instead of failing.
    return CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(MarkerFiles, CreateAlwaysMakesAnEmptyFile)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV\\Sub");
    // Has content, so the test can see that the file was emptied.
    device.Put(L"\\NAND\\ZORV\\Zorv_type_11.txt", "left over");
    struct Case {
        const wchar_t* path;
        // CreateFileW sets ERROR_ALREADY_EXISTS even when it succeeds in replacing a file. RunCall
        // would turn that into 0, so this test reads the error itself.
        DWORD error; // after a valid handle: 0 new, 183 replaced
        bool valid;
        const wchar_t* file; // the file that is empty afterwards
    } cases[] = {
        {L"\\NAND\\ZORV\\Zorv_type_01.txt", 0, true, L"\\NAND\\ZORV\\Zorv_type_01.txt"},
        {L"\\nand\\zorv\\ZORV_TYPE_11.TXT", ERROR_ALREADY_EXISTS, true, L"\\NAND\\ZORV\\Zorv_type_11.txt"},
        {L"\\NAND\\Nope\\Zorv_type_01.txt", ERROR_PATH_NOT_FOUND, false, nullptr},
        {L"\\NAND\\ZORV\\Sub", ERROR_ACCESS_DENIED, false, nullptr},
        {L"\\NAND\\ZORV\\Marker\\", ERROR_INVALID_NAME, false, nullptr},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        HANDLE marker = CreateMarker(c.path);
        // Saved at once, before the checks and CloseHandle can change it.
        DWORD error = GetLastError();
        EXPECT_EQ(c.valid, marker != INVALID_HANDLE_VALUE) << U8(c.path);
        EXPECT_EQ(c.error, error) << U8(c.path);
        if (marker != INVALID_HANDLE_VALUE) {
            // Has to come before the file is read below, as the marker was opened without sharing.
            EXPECT_TRUE(CloseHandle(marker));
        }
        if (c.file) {
            EXPECT_TRUE(device.Exists(c.file)) << U8(c.file);
            EXPECT_EQ("", device.Read(c.file)) << U8(c.file);
        }
    }
    // The marker asked for in another case replaced the existing file without adding a second
    // entry, and the refused rows left nothing behind.
    EXPECT_EQ((std::vector<std::string>{"Sub", "Zorv_type_01.txt", "Zorv_type_11.txt"}),
              device.List(L"\\NAND\\ZORV"));
}

TEST(TextStreams, WriteModeCreatesOrTruncates)
{
    TestDevice device;
    // Longer than the new text, so a file that was not truncated would show a tail of x.
    device.Put(L"\\NAND\\ZORV\\info.txt", std::string(200, 'x'));
    FILE* file = _wfopen(L"\\nand\\zorv\\INFO.TXT", L"w");
    ASSERT_NE(nullptr, file);
    // In wide format strings of the Windows runtime %s takes a wide string. The empty last value
    // must still give a complete line.
    fwprintf(file, L"VEHICLE = %s\nAPPVER = %s\nFWVER = %s\n", L"\xC3D8\xB80C\xD1A0", L"1.2", L"");
    fclose(file);
    // Each Korean letter becomes three UTF-8 bytes, U+C3D8 for example EC 8F 98, and each \n
    // becomes CR LF. The comparison is exact, so a byte order mark at the start would fail it.
    EXPECT_EQ("VEHICLE = \xEC\x8F\x98\xEB\xA0\x8C\xED\x86\xA0\r\nAPPVER = 1.2\r\nFWVER = \r\n",
              device.Read(L"\\NAND\\ZORV\\info.txt"));
    EXPECT_EQ(std::vector<std::string>{"info.txt"}, device.List(L"\\NAND\\ZORV"));

    // Opening fails with null for a missing folder, for a missing file in read mode, and for a
    // folder opened as a file.
    EXPECT_EQ(nullptr, _wfopen(L"\\NAND\\Nope\\info.txt", L"w"));
    EXPECT_EQ(nullptr, _wfopen(L"\\NAND\\ZORV\\missing.txt", L"r"));
    EXPECT_EQ(nullptr, _wfopen(L"\\NAND\\ZORV", L"w"));
}

} // namespace
