// What only the host build has: device paths confined to their volume, volumes mounted from
// other folders, host names that cannot be device names, fault injection and the virtual clock.
#include "zplatform.h"

#include "common/wide_format.h"
#include "host/host_device.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Narrows device names to UTF-8, so they compare with the host's byte names and can be printed by
// SCOPED_TRACE.
std::string U8(const std::wstring& text)
{
    return WideToUtf8(text);
}

// A host folder outside every device, removed at the end.
class TempFolder {
  public:
    // A test can pass a parent on another file system. If the folder cannot be made the process
    // aborts, since an empty path_ would turn the later writes into paths relative to the working
    // directory.
    explicit TempFolder(const fs::path& parent = fs::temp_directory_path())
    {
        std::string pattern = (parent / "zorv-outside-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
        // NUL-terminated copy of the pattern.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) std::abort();
        path_ = buffer.data();
    }
    ~TempFolder()
    {
        // The overload with an error code does not report a failed removal by throwing, which
        // would end the process from inside a destructor. remove_all deletes symlinks without
        // following them.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// Writes straight to the host file system, past the device's path rules, so a test can place files
// that device calls must refuse or hide. Missing parent folders are made and an existing file is
// replaced.
void WriteHostFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // next device call sees the bytes.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string. Callers therefore compare with non-empty
// text, which makes a missing file fail the check as well.
std::string ReadHostFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists what is really in the host folder, dot names and links included, without descending.
// Sorted because directory_iterator promises no order. A missing folder throws.
std::vector<std::string> HostNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order in which the find calls return the names, so tests that compare the result also
// check that order. No match gives an empty list.
std::vector<std::string> FindNames(const std::wstring& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled data with the first match, so the name is taken before
    // asking for the next one.
    do
        names.push_back(U8(data.cFileName));
    while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

// Returns 0 when the path has attributes, else the error code. The last error is cleared first, so
// a code left by an earlier call cannot pass for this one's.
DWORD AttributesError(const std::wstring& path)
{
    SetLastError(0);
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
}

// Opens the device of `args` as a program's command line would.
bool OpenWithArguments(std::vector<std::string> args, std::string* error,
                       std::vector<std::string>* rest = nullptr)
{
    args.insert(args.begin(), "program");
    // Points into the strings of args, so args must not grow or change from here on. The closing
    // null pointer is there as in main's argv, and argc does not count it.
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    // Handled options are taken out of argv and argc drops to match. With "--device", a folder,
    // "--echo-debug" and "install", argc starts at 5 and ends at 2, so rest becomes just
    // "install"; argv[0] is skipped.
    bool opened = zhost::OpenDeviceFromArguments(argc, argv.data(), error);
    if (rest) rest->assign(argv.begin() + 1, argv.begin() + argc);
    return opened;
}

// ---- Confinement ----------------------------------------------------------------------------

class Confinement : public testing::Test {
  protected:
    // Builds one tree for the three tests below: real files in two folders of NAND and on the
    // card, a state file, a file outside the device, and links that stay in their volume or leave
    // it. The links are made with host calls because their targets are host paths.
    void SetUp() override
    {
        const fs::path& root = device.Root();
        device.Put(L"\\NAND\\ZORV\\x.txt", "inside");
        device.Put(L"\\NAND\\ZORV2\\y.txt", "sibling");
        device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", "card");
        WriteHostFile(root / ".state" / "eeprom.bin", "state");
        WriteHostFile(outside.Path() / "secret.txt", "secret");
        fs::path zorv = device.Native(L"\\NAND\\ZORV");
        // These four leave the NAND volume: to a file and a folder outside the device, to another
        // volume, and to the state folder. The last two stay under the device root, so checking
        // against the root alone would let them through.
        fs::create_symlink(outside.Path() / "secret.txt", zorv / "out-file");
        fs::create_directory_symlink(outside.Path(), zorv / "out-folder");
        fs::create_directory_symlink(root / "Storage Card" / "ZORV", zorv / "to-card");
        fs::create_directory_symlink(root / ".state", zorv / "to-state");
        // The target does not exist. A create that followed this link would make created.txt
        // outside, which the listing of that folder would then show.
        fs::create_symlink(outside.Path() / "created.txt", zorv / "dangling");
        // Relative targets are resolved from the link's own folder: these reach NAND/ZORV/x.txt
        // and NAND/ZORV2, both still inside the volume.
        fs::create_symlink("x.txt", zorv / "in-link");
        fs::create_directory_symlink("../ZORV2", zorv / "in-folder");
        // Links directly under the root stand where volumes stand. Loop leads back to the root, so
        // following it would give existing files a second path through a false volume.
        fs::create_directory_symlink(outside.Path(), root / "Escape");
        fs::create_directory_symlink(root / ".state", root / "StateLink");
        fs::create_directory_symlink(root, root / "Loop");
    }
    TestDevice device;
    TempFolder outside;
};

// Runs each bad path through the lookup, find, open, create, copy, move and delete calls, then
// checks on the host side that nothing changed. Return values alone would miss a call that reports
// failure after doing its work.
TEST_F(Confinement, PathsLeavingTheirVolumeFailLikeMissingEntries)
{
    // The error tells where the bad part sits. As the last part it gives ERROR_FILE_NOT_FOUND,
    // earlier in the path ERROR_PATH_NOT_FOUND. A slash does not separate: "ZORV/x.txt" is one bad
    // last name, while "NAND/ZORV" is a bad first part with x.txt after it.
    struct Case {
        const wchar_t* path;
        DWORD error;
    } cases[] = {
        {L"\\NAND\\..\\NAND\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\..\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\.\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\..", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\ZORV\\.", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\\\NAND\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV/x.txt", ERROR_FILE_NOT_FOUND},
        {L"\\NAND/ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\..\\..\\.state\\eeprom.bin", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\x\x01.txt", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\ZORV\\x.txt\x1F", ERROR_FILE_NOT_FOUND},
        {L"\\.state\\eeprom.bin", ERROR_PATH_NOT_FOUND},
        {L"\\.STATE\\eeprom.bin", ERROR_PATH_NOT_FOUND},
        {L"\\.state", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\ZORV\\out-file", ERROR_FILE_NOT_FOUND},
        {L"\\NAND\\ZORV\\out-folder\\secret.txt", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\to-card\\Zorv.exe", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\to-state\\eeprom.bin", ERROR_PATH_NOT_FOUND},
        {L"\\NAND\\ZORV\\dangling", ERROR_FILE_NOT_FOUND},
        {L"\\Escape\\secret.txt", ERROR_PATH_NOT_FOUND},
        {L"\\StateLink\\eeprom.bin", ERROR_PATH_NOT_FOUND},
        {L"\\Loop\\NAND\\ZORV\\x.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.path));
        EXPECT_EQ(c.error, AttributesError(c.path));
        EXPECT_EQ(std::vector<std::string>(), FindNames(c.path));
        EXPECT_EQ(nullptr, _wfopen(c.path, L"r"));
        // CREATE_ALWAYS would create or empty the target if the path resolved, so a leak would
        // show in the checks after the loop. A handle that opens against expectation is closed so
        // the remaining calls still get a fair try.
        HANDLE file =
            CreateFileW(c.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        FILE* stream = _wfopen(c.path, L"w");
        EXPECT_EQ(nullptr, stream);
        if (stream) fclose(stream);
        // FALSE permits overwriting, so an existing target cannot be the reason for the refusal.
        EXPECT_FALSE(CopyFileW(L"\\NAND\\ZORV\\x.txt", c.path, FALSE));
        // The destination is a good path that stays free, which leaves the source as the cause of
        // failure. The absence of moved.txt is checked at the end.
        EXPECT_FALSE(MoveFileW(c.path, L"\\NAND\\ZORV\\moved.txt"));
        EXPECT_FALSE(DeleteFileW(c.path));
        EXPECT_FALSE(CreateDirectoryW(c.path, nullptr));
        EXPECT_FALSE(RemoveDirectoryW(c.path));
    }
    // Nothing outside a volume was read, written, moved or deleted.
    EXPECT_EQ((std::vector<std::string>{"secret.txt"}), HostNames(outside.Path()));
    EXPECT_EQ("secret", ReadHostFile(outside.Path() / "secret.txt"));
    // The exact list catches both a deleted eeprom.bin and a stray file or folder created beside
    // it.
    EXPECT_EQ((std::vector<std::string>{"eeprom.bin"}), HostNames(device.Root() / ".state"));
    EXPECT_EQ("state", ReadHostFile(device.Root() / ".state" / "eeprom.bin"));
    EXPECT_EQ("inside", device.Read(L"\\NAND\\ZORV\\x.txt"));
    EXPECT_FALSE(device.Exists(L"\\NAND\\ZORV\\moved.txt"));
}

// Links that stay inside their volume are ordinary entries.
TEST_F(Confinement, LinksInsideTheVolumeWork)
{
    // A link is reported with the attributes of its target: archive for the file, directory for
    // the folder. The second path also shows that names match whatever their case.
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesW(L"\\NAND\\ZORV\\in-link"));
    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesW(L"\\nand\\zorv\\IN-FOLDER"));
    EXPECT_TRUE(CopyFileW(L"\\NAND\\ZORV\\in-folder\\y.txt", L"\\NAND\\ZORV\\copy.txt", TRUE));
    EXPECT_EQ("sibling", device.Read(L"\\NAND\\ZORV\\copy.txt"));
    // Deleting a link removes the link, never what it points to.
    EXPECT_TRUE(DeleteFileW(L"\\NAND\\ZORV\\in-link"));
    // Succeeds although ZORV2 still holds y.txt: the rule that a folder must be empty does not
    // apply to the target of a link.
    EXPECT_TRUE(RemoveDirectoryW(L"\\NAND\\ZORV\\in-folder"));
    EXPECT_EQ("inside", device.Read(L"\\NAND\\ZORV\\x.txt"));
    EXPECT_EQ("sibling", device.Read(L"\\NAND\\ZORV2\\y.txt"));
}

// Listings show only what can be used back: no state folder, no escaping links.
TEST_F(Confinement, ListingsHideWhatCannotBeReached)
{
    // .state, Escape, StateLink and Loop also lie in the root folder and must be left out.
    EXPECT_EQ((std::vector<std::string>{"NAND", "Storage Card"}), FindNames(L"\\*"));
    // Of the eight entries in ZORV three remain. out-file, out-folder, to-card, to-state and
    // dangling are hidden, in line with the failures of the direct calls on them.
    EXPECT_EQ((std::vector<std::string>{"in-folder", "in-link", "x.txt"}), FindNames(L"\\NAND\\ZORV\\*"));
    // The pattern would match .state, so wildcards must not reveal a name that is refused when
    // spelled out.
    EXPECT_EQ(std::vector<std::string>(), FindNames(L"\\.st?te"));

    // pFrom is a list of NUL-ended strings closed by one more NUL. The written \0 ends the path
    // and the literal's own terminator ends the list.
    static const wchar_t kAll[] = L"\\NAND\\ZORV\\*\0";
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = kAll;
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    // The pattern meets both kinds of links. The checks below show that the delete went through
    // neither the hidden ones nor in-folder, whose target keeps y.txt.
    EXPECT_EQ(0, SHFileOperationW(&operation));
    EXPECT_EQ("secret", ReadHostFile(outside.Path() / "secret.txt"));
    EXPECT_EQ("state", ReadHostFile(device.Root() / ".state" / "eeprom.bin"));
    EXPECT_EQ("card", device.Read(L"\\Storage Card\\ZORV\\Zorv.exe"));
    EXPECT_EQ("sibling", device.Read(L"\\NAND\\ZORV2\\y.txt"));
}

// ---- Names ----------------------------------------------------------------------------------

TEST(Names, HostNamesThatCannotBeDeviceNamesAreSkipped)
{
    TestDevice device;
    fs::path zorv = device.Native(L"\\NAND\\ZORV");
    // Nine names, two of them usable. Each file holds its own name as content and is written with
    // host calls, as device calls could not spell the other seven.
    const char* names[] = {
        "good.bin",
        "\xED\x95\x9C\xEA\xB8\x80.bin", // Korean: usable
        "\xFF.bin",                     // not UTF-8
        "\xC0\xAF.bin",                 // overlong "/"
        "\xED\xA0\x80.bin",             // a surrogate
        "a\\b.bin",                     // a separator of device paths
        "c\x01.bin",                    // control character
        "d*.bin",
        "e?.bin",
    };
    for (const char* name : names)
        WriteHostFile(zorv / name, name);
    std::vector<std::string> listed = FindNames(L"\\NAND\\ZORV\\*");
    EXPECT_EQ((std::vector<std::string>{"good.bin", "\xED\x95\x9C\xEA\xB8\x80.bin"}), listed);
    // A listed name converted back to wide characters must open the same entry; a lossy conversion
    // would list names that cannot be used.
    for (const std::string& name : listed)
        EXPECT_EQ(0u, AttributesError(L"\\NAND\\ZORV\\" + Utf8ToWide(name))) << name;
    // The skipped files are not touched by the shell's delete either.
    static const wchar_t kAll[] = L"\\NAND\\ZORV\\*\0";
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = kAll;
    EXPECT_EQ(0, SHFileOperationW(&operation));
    // Nine files less the two that the pattern could see.
    EXPECT_EQ(7u, HostNames(zorv).size());
}

// Two host names that differ only in case: both are listed and each is reached by its own
// spelling; any other spelling takes the first in the platform's order.
TEST(Names, SpellingsThatDifferInCase)
{
    TestDevice device;
    // Needs a host file system that tells case apart; otherwise the second Put would overwrite the
    // first and there would be one file.
    device.Put(L"\\NAND\\ZORV\\Dup.bin", "mixed");
    device.Put(L"\\NAND\\ZORV\\DUP.BIN", "upper");
    EXPECT_EQ((std::vector<std::string>{"DUP.BIN", "Dup.bin"}), FindNames(L"\\NAND\\ZORV\\*"));
    // The pattern has no wildcard and matches neither spelling exactly, yet finds both: a find
    // compares without regard to case and does not stop at the first match.
    EXPECT_EQ((std::vector<std::string>{"DUP.BIN", "Dup.bin"}), FindNames(L"\\NAND\\ZORV\\dup.bin"));
    // The exact spelling wins over order: DUP.BIN comes first in listings but is the one left.
    EXPECT_TRUE(DeleteFileW(L"\\NAND\\ZORV\\Dup.bin"));
    EXPECT_EQ((std::vector<std::string>{"DUP.BIN"}), device.List(L"\\NAND\\ZORV"));
    // Now no exact match exists, so the lookup falls back to the remaining DUP.BIN.
    EXPECT_TRUE(DeleteFileW(L"\\NAND\\ZORV\\dup.bin"));
    EXPECT_EQ(std::vector<std::string>(), device.List(L"\\NAND\\ZORV"));
}

// Parts of a path that exist are matched whatever their case, and the new last part is stored as
// spelled. Without the matching, \nand\zorv would become a second tree beside NAND on a host that
// tells case apart.
TEST(Names, CreationKeepsTheCaseGiven)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    EXPECT_TRUE(CreateDirectoryW(L"\\nand\\zorv\\NewFolder", nullptr));
    HANDLE marker = CreateFileW(L"\\NAND\\ZORV\\newfolder\\Marker.TXT", GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, marker);
    CloseHandle(marker);
    // A single entry in the root shows that "nand" was resolved to the existing NAND.
    EXPECT_EQ((std::vector<std::string>{"NAND"}), device.List(L"\\"));
    EXPECT_EQ((std::vector<std::string>{"Marker.TXT"}), device.List(L"\\NAND\\ZORV\\NewFolder"));
}

// Windows refuses to replace or write a read-only file whoever runs the program; on unix the
// owner (or root) could. Wine running as root lets these writes through, so they are checked
// here; deleting and copying read-only files is in the conformance suite.
TEST(Names, ReadOnlyFilesAreNotWritten)
{
    TestDevice device;
    device.Put(L"\\NAND\\ZORV\\Zorv.exe", "installed");
    device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", "card");
    fs::path installed = device.Native(L"\\NAND\\ZORV\\Zorv.exe");
    // Clears the write bit for owner, group and others, so no class of user is left with
    // permission to write.
    fs::permissions(installed, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    SetLastError(0);
    // FALSE allows replacing an existing file, so ERROR_ACCESS_DENIED has to come from its being
    // read-only.
    EXPECT_FALSE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe", FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    SetLastError(0);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(L"\\NAND\\ZORV\\Zorv.exe", GENERIC_WRITE, 0, nullptr,
                                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Mode "w" would empty the file at the open itself and "a" would add to it; both are refused,
    // while the read below must still work.
    EXPECT_EQ(nullptr, _wfopen(L"\\NAND\\ZORV\\Zorv.exe", L"w"));
    EXPECT_EQ(nullptr, _wfopen(L"\\NAND\\ZORV\\Zorv.exe", L"a"));
    FILE* reading = _wfopen(L"\\NAND\\ZORV\\Zorv.exe", L"r");
    EXPECT_NE(nullptr, reading);
    if (reading) fclose(reading);
    EXPECT_EQ("installed", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));
}

// The debug line must reach two places with the same text: the device's own log and, with the
// option, stderr. The option is also removed from the arguments left to the program.
TEST(DeviceOptions, EchoDebugAlsoPrintsTheDebugLinesOnStderr)
{
    TestDevice device;
    std::string error;
    std::vector<std::string> rest;
    ASSERT_TRUE(
        OpenWithArguments({"--device", device.Root().string(), "--echo-debug", "install"}, &error, &rest))
        << error;
    EXPECT_EQ((std::vector<std::string>{"install"}), rest);
    // Capturing starts after the device is opened, so the exact comparison covers the one debug
    // line and nothing printed while opening.
    testing::internal::CaptureStderr();
    NKDbgPrintfW(L"%s\tfile Copy Complete\r\n", L"\\Storage Card\\ZORV\\a.dll");
    std::string echoed = testing::internal::GetCapturedStderr();
    // The switch takes no device, so it is turned off here and not left on for the tests that
    // follow.
    zhost::EchoDebugOutput(false);
    EXPECT_EQ("\\Storage Card\\ZORV\\a.dll\tfile Copy Complete\r\n", echoed);
    EXPECT_EQ(echoed, device.DebugLog());
}

// ---- Mounted volumes ------------------------------------------------------------------------

TEST(Mounts, OptionsTakeVolumesFromOtherFolders)
{
    TestDevice device;
    TempFolder card, flash;
    // The text differs from the mounted card's, so the content copied later tells which of the two
    // folders was used.
    device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", "device's own card folder");
    device.MakeFolder(L"\\NAND");
    WriteHostFile(card.Path() / "ZORV" / "Zorv.exe", "card");
    WriteHostFile(flash.Path() / "Nzorv" / "Zorv.exe", "flash");

    std::string error;
    std::vector<std::string> rest;
    // Covers both spellings, "--mount" with a separate value and "--mount=", with a foreign option
    // in between. What is not a device option must remain, in its order.
    ASSERT_TRUE(OpenWithArguments({"--device", device.Root().string(), "--mount",
                                   "Storage Card=" + card.Path().string(), "--verbose",
                                   "--mount=ResidentFlash=" + flash.Path().string(), "last"},
                                  &error, &rest))
        << error;
    EXPECT_EQ((std::vector<std::string>{"--verbose", "last"}), rest);

    // The mount hides the device's own folder of that name.
    EXPECT_EQ((std::vector<std::string>{"NAND", "ResidentFlash", "Storage Card"}), FindNames(L"\\*"));
    EXPECT_EQ((std::vector<std::string>{"Zorv.exe"}), FindNames(L"\\storage card\\zorv\\*"));
    // Copies from one mounted volume to another; the result is read through the host folder to
    // show that it landed in the mounted one.
    EXPECT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\ResidentFlash\\Nzorv\\Card.exe", TRUE));
    EXPECT_EQ("card", ReadHostFile(flash.Path() / "Nzorv" / "Card.exe"));
    // The device has just \NAND so far, and the move below needs its destination folder to exist.
    EXPECT_TRUE(CreateDirectoryW(L"\\NAND\\ZORV", nullptr));
    EXPECT_TRUE(MoveFileW(L"\\RESIDENTFLASH\\Nzorv\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe"));
    EXPECT_EQ("flash", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));

    // A volume root stays, whatever is deleted.
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryW(L"\\Storage Card"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // This pattern matches the volumes themselves. The result of the operation is not checked;
    // what matters is that the files in both mounted folders survive.
    static const wchar_t kRoot[] = L"\\*\0";
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = kRoot;
    SHFileOperationW(&operation);
    EXPECT_EQ("card", ReadHostFile(card.Path() / "ZORV" / "Zorv.exe"));
    EXPECT_EQ("card", ReadHostFile(flash.Path() / "Nzorv" / "Card.exe"));
}

// A card mounted from another file system: a move there is a copy and a delete.
TEST(Mounts, MoveAcrossFileSystems)
{
    // An empty path means that there is no second file system on this machine, and a rename within
    // one would not exercise the copy.
    const fs::path other = OtherFileSystemFolder();
    if (other.empty()) GTEST_SKIP() << "no second file system";
    TestDevice device;
    TempFolder card(other);
    WriteHostFile(card.Path() / "ZORV" / "Zorv.exe", "card program");
    WriteHostFile(card.Path() / "ZORV" / "Maps" / "map.dat", "map");
    device.MakeFolder(L"\\NAND\\ZORV");
    std::string error;
    // Opens the same root again with the card mounted, so device.Read and the device calls go on
    // seeing the same NAND.
    ASSERT_TRUE(zhost::OpenDevice(device.Root().string(), {{L"Storage Card", card.Path().string()}}, &error))
        << error;

    EXPECT_TRUE(MoveFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe"));
    EXPECT_EQ("card program", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));
    EXPECT_FALSE(fs::exists(card.Path() / "ZORV" / "Zorv.exe"));

    // The first move took the source away, so it is made again. The destination now exists, and
    // the move must refuse before it copies or deletes: both files keep their text.
    WriteHostFile(card.Path() / "ZORV" / "Zorv.exe", "second");
    SetLastError(0);
    EXPECT_FALSE(MoveFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ("card program", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));
    EXPECT_EQ("second", ReadHostFile(card.Path() / "ZORV" / "Zorv.exe"));

    SetLastError(0);
    // Only files are moved by copying. A folder is refused as a whole, with its contents left in
    // place.
    EXPECT_FALSE(MoveFileW(L"\\Storage Card\\ZORV\\Maps", L"\\NAND\\ZORV\\Maps"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_SAME_DEVICE), GetLastError());
    EXPECT_EQ("map", ReadHostFile(card.Path() / "ZORV" / "Maps" / "map.dat"));
}

// Files larger than one copy buffer cross file systems (buffered) and stay on one (in the kernel)
// byte for byte.
TEST(Mounts, LargeCopiesKeepEveryByte)
{
    // 3 MiB plus 7 bytes makes 3145735, an odd size, so a copy in even-sized blocks ends with a
    // partial one.
    std::string content(3 * 1024 * 1024 + 7, '\0');
    // The division shifts the pattern by one for each 4096 bytes: byte 0 is 0 and byte 4096 is 1.
    // Neighbouring blocks thus differ, and one that is repeated or dropped shows up.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 131 + i / 4096);
    const fs::path other = OtherFileSystemFolder();
    TestDevice device;
    // Without a second file system the card goes to the ordinary temporary folder, and the test
    // still checks the content.
    TempFolder card(other.empty() ? fs::temp_directory_path() : other);
    WriteHostFile(card.Path() / "ZORV" / "big.bin", content);
    device.MakeFolder(L"\\NAND\\ZORV");
    std::string error;
    ASSERT_TRUE(zhost::OpenDevice(device.Root().string(), {{L"Storage Card", card.Path().string()}}, &error))
        << error;

    EXPECT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\big.bin", L"\\NAND\\ZORV\\copy.bin", TRUE));
    // Compared as a bool, since EXPECT_EQ would print two strings of 3 MiB on a mismatch.
    EXPECT_TRUE(device.Read(L"\\NAND\\ZORV\\copy.bin") == content);
    // Source and destination are both in NAND now, which exercises the copy within one file
    // system.
    EXPECT_TRUE(CopyFileW(L"\\NAND\\ZORV\\copy.bin", L"\\NAND\\ZORV\\again.bin", TRUE));
    EXPECT_TRUE(device.Read(L"\\NAND\\ZORV\\again.bin") == content);
    EXPECT_TRUE(MoveFileW(L"\\Storage Card\\ZORV\\big.bin", L"\\NAND\\ZORV\\moved.bin"));
    EXPECT_TRUE(device.Read(L"\\NAND\\ZORV\\moved.bin") == content);
    EXPECT_FALSE(fs::exists(card.Path() / "ZORV" / "big.bin"));
}

TEST(Mounts, UnusableOptionsAreRefused)
{
    TestDevice device;
    TempFolder card;
    std::string root = device.Root().string();
    std::string dir = card.Path().string();
    // In order: options without their value, a mount without "=", an empty name, an empty folder,
    // names that no volume may have, a missing folder, and one volume given twice in different
    // case. The last three name the device first because their folders are judged against its
    // root.
    const std::vector<std::vector<std::string>> cases = {
        {"--mount"},
        {"--device"},
        {"--mount", "Storage Card"},
        {"--mount", "=" + dir},
        {"--mount", "Storage Card="},
        {"--mount", ".state=" + dir},
        {"--mount", "A\\B=" + dir},
        {"--mount", "..=" + dir},
        {"--mount", "Storage Card=" + dir + "/missing"},
        {"--mount", "Storage Card=" + dir, "--mount", "STORAGE CARD=" + dir},
        // A volume that would hold the device's state, or lie inside it.
        {"--device", root, "--mount", "Storage Card=" + root},
        {"--device", root, "--mount", "Storage Card=" + root + "/.state"},
        {"--device", root, "--mount", "Storage Card=/"},
    };
    // The state folder must exist; otherwise the mount of root/.state could be refused merely for
    // being missing.
    fs::create_directories(device.Root() / ".state");
    for (const auto& args : cases) {
        std::string joined;
        for (const std::string& arg : args)
            joined += " [" + arg + "]";
        std::string error;
        std::vector<std::string> full = args;
        // Puts a valid device in front so that the mount is the part at fault: {"--mount"} becomes
        // --device, root, --mount. The case of a lone "--device" starts with that option and stays
        // as it is.
        if (full.front() != "--device") full.insert(full.begin(), {"--device", root});
        EXPECT_FALSE(OpenWithArguments(full, &error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

// ---- Fault injection ------------------------------------------------------------------------

struct FaultCase {
    const char* name;
    zhost::FaultCall call;
    // The path the fault is set on. For a copy or a move it is the destination, not the source.
    const wchar_t* path;
    std::function<bool()> attempt;                    // true when the call succeeded
    std::function<bool(const TestDevice&)> untouched; // the failed call changed nothing
};

// The four texts differ, so comparing content is enough to see whether a failed call replaced,
// emptied or removed a file.
void LayOutFaults(const TestDevice& device)
{
    device.Put(L"\\Storage Card\\ZORV\\Zorv.exe", "new");
    device.Put(L"\\NAND\\ZORV\\Zorv.exe", "old");
    device.Put(L"\\NAND\\ZORV\\ZORV.ini", "settings");
    device.Put(L"\\NAND\\ZORV\\info.txt", "record");
}

// Tries five calls with four errors, each pair on a new device because the final successful
// attempt changes the files.
TEST(FaultInjection, ChosenCallFailsWithChosenErrorForChosenCount)
{
    const FaultCase cases[] = {
        {"copy to a destination", zhost::FaultCall::CopyFile, L"\\NAND\\ZORV\\Zorv.exe",
         [] {
             return CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe", FALSE) != FALSE;
         },
         [](const TestDevice& d) { return d.Read(L"\\NAND\\ZORV\\Zorv.exe") == "old"; }},
        {"move to a destination", zhost::FaultCall::MoveFile, L"\\NAND\\ZORV\\Zorv_mr.exe",
         [] { return MoveFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\nand\\zorv\\ZORV_MR.EXE") != FALSE; },
         [](const TestDevice& d) {
             // A move has two ends to check: the source must remain and the destination must not
             // appear. The attempt spells the destination in another case than the fault does, so
             // faults must match without regard to case.
             return d.Exists(L"\\Storage Card\\ZORV\\Zorv.exe") && !d.Exists(L"\\NAND\\ZORV\\ZORV_MR.EXE");
         }},
        {"create a file", zhost::FaultCall::CreateFile, L"\\NAND\\ZORV\\Zorv_type_01.txt",
         [] {
             HANDLE h = CreateFileW(L"\\NAND\\ZORV\\Zorv_type_01.txt", GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
             if (h == INVALID_HANDLE_VALUE) return false;
             CloseHandle(h);
             return true;
         },
         [](const TestDevice& d) { return !d.Exists(L"\\NAND\\ZORV\\Zorv_type_01.txt"); }},
        {"open info.txt", zhost::FaultCall::OpenStream, L"\\NAND\\ZORV\\info.txt",
         [] {
             // Mode "w" empties an existing file, so finding "record" afterwards shows that the
             // fault struck before the real open.
             FILE* file = _wfopen(L"\\NAND\\ZORV\\info.txt", L"w");
             if (!file) return false;
             fclose(file);
             return true;
         },
         [](const TestDevice& d) { return d.Read(L"\\NAND\\ZORV\\info.txt") == "record"; }},
        {"delete", zhost::FaultCall::DeleteFile, L"\\NAND\\ZORV\\ZORV.ini",
         [] { return DeleteFileW(L"\\NAND\\ZORV\\ZORV.ini") != FALSE; },
         [](const TestDevice& d) { return d.Read(L"\\NAND\\ZORV\\ZORV.ini") == "settings"; }},
    };
    const DWORD kErrors[] = {ERROR_DISK_FULL, ERROR_WRITE_PROTECT, ERROR_ACCESS_DENIED,
                             ERROR_SHARING_VIOLATION};
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (DWORD chosen : kErrors) {
            TestDevice device;
            LayOutFaults(device);
            // With a count of 2, attempts 1 and 2 fail and the third goes through to the files.
            zhost::InjectFault(c.call, c.path, chosen, 2);
            for (int attempt = 1; attempt <= 2; ++attempt) {
                SetLastError(0);
                EXPECT_FALSE(c.attempt()) << "attempt " << attempt;
                EXPECT_EQ(chosen, GetLastError()) << "attempt " << attempt;
                EXPECT_TRUE(c.untouched(device)) << "attempt " << attempt;
            }
            // The success also shows that the layout allows the call, so the two failures came
            // from the injected fault.
            EXPECT_TRUE(c.attempt()) << "after the chosen count, error " << GetLastError();
        }
    }
}

// A fault is tied to one kind of call and one path. The calls that differ in either must work
// while it is active.
TEST(FaultInjection, FaultsApplyToTheirCallAndPathOnly)
{
    TestDevice device;
    LayOutFaults(device);
    zhost::InjectFault(zhost::FaultCall::CopyFile, L"\\NAND\\ZORV\\Zorv.exe", ERROR_DISK_FULL);
    // Same call and same source, but another destination, so the fault does not apply.
    EXPECT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Other.exe", FALSE));
    EXPECT_TRUE(CopyFileW(L"\\NAND\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Backup.exe", FALSE)); // as source
    EXPECT_TRUE(DeleteFileW(L"\\NAND\\ZORV\\Backup.exe"));
    // Count 0: until cleared.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_FALSE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\nand\\zorv\\zorv.exe", FALSE));
    zhost::ClearFaults();
    EXPECT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv.exe", L"\\NAND\\ZORV\\Zorv.exe", FALSE));

    // An empty path: every path.
    zhost::InjectFault(zhost::FaultCall::DeleteFile, L"", ERROR_ACCESS_DENIED, 2);
    // The count is shared by the paths: Other.exe and ZORV.ini use up one failure each, and the
    // third delete succeeds.
    EXPECT_FALSE(DeleteFileW(L"\\NAND\\ZORV\\Other.exe"));
    EXPECT_FALSE(DeleteFileW(L"\\NAND\\ZORV\\ZORV.ini"));
    EXPECT_TRUE(DeleteFileW(L"\\NAND\\ZORV\\ZORV.ini"));
}

} // namespace
