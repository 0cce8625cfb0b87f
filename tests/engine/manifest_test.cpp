// The card's manifest SHA256SUMS: read as sha256sum -c reads it, and checked before an upgrade
// changes anything. Digests below were made by sha256sum from the fixture texts.
#include "upgrade_support.h"

#include "engine/FileNames.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "engine/InstallRecord.h"
#include "engine/Manifest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

// Each digest covers the exact bytes named beside it, with no line end. PutCard writes the same
// texts to the card, so a changed fixture text needs a new digest here, or every case that expects
// a match fails.
const char kProgramSum[] = "1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8"; // "program"
const char kK5Sum[] = "44c4968c914dceb29719e193c096da22401af5cb11f4d279767f27ebb09025fe";      // "library k5"
const char kMrSum[] = "92518987f31240f6492c03e815c2d950e8f68214f93f11fc0b169d57c7cdc0f1";      // "library mr"
const char kImageSum[] =
    "516fece2171def00f8da5e9749bb2b58e9d5ee41e161e2bbe7e3255304174b58"; // "firmware a100"

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold.
std::string Upper(const char* hex)
{
    std::string text = hex;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ParseManifest, ReadsWhatSha256sumReads)
{
    // badLine is 0 for accepted text, otherwise the number of the offending line, counted from 1.
    // The entries and firstName columns are compared for accepted texts alone, which is why
    // rejected cases can leave the name null.
    struct Case {
        const char* what;
        std::string text;
        bool ok;
        size_t entries;
        int badLine;
        const char* firstName;
    };
    const std::string sum = kProgramSum;
    const std::string upper = Upper(kProgramSum);
    const Case cases[] = {
        {"text mode", sum + "  Zorv_mr.exe\n", true, 1, 0, "Zorv_mr.exe"},
        {"binary mark", sum + " *Zorv_mr.exe\n", true, 1, 0, "Zorv_mr.exe"},
        {"CR LF and upper-case hex", upper + "  Zorv_mr.exe\r\n" + sum + "  car_k5.dll\r\n", true, 2, 0,
         "Zorv_mr.exe"},
        {"no line end at the end", sum + "  Zorv_mr.exe", true, 1, 0, "Zorv_mr.exe"},
        {"comment lines", "# made for type 1\n" + sum + "  Zorv_mr.exe\n", true, 1, 0, "Zorv_mr.exe"},
        {"./ before the name", sum + "  ./Zorv_mr.exe\n", true, 1, 0, "Zorv_mr.exe"},
        {"a name with spaces", sum + "  read me.txt\n", true, 1, 0, "read me.txt"},
        {"empty file", "", false, 0, 1, nullptr},
        {"comments only", "# nothing\n", false, 0, 1, nullptr},
        {"hex cut short", sum.substr(0, 63) + "  Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"not hex", "g" + sum.substr(1) + "  Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"no separator", sum + "Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"no name", sum + "  \n", false, 0, 1, nullptr},
        {"empty line between", sum + "  Zorv_mr.exe\n\n" + sum + "  car_k5.dll\n", false, 1, 2, nullptr},
        {"a folder in the name", sum + "  sub/Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"a backslash in the name", "\\" + sum + "  a\\\\b\n", false, 0, 1, nullptr},
        {"dot dot", sum + "  ..\n", false, 0, 1, nullptr},
        {"bad second line", sum + "  Zorv_mr.exe\nnonsense\n", false, 1, 2, nullptr},
        // sha256sum reads a first line with one space and no mark as a reversed BSD line, and the
        // later "<hex>  car_k5.dll" then as " car_k5.dll"; after a standard line it skips one.
        {"one space, first line", sum + " Zorv_mr.exe\n" + sum + "  car_k5.dll\n", false, 0, 1, nullptr},
        {"one space, later line", sum + "  Zorv_mr.exe\n" + sum + " car_k5.dll\n", false, 1, 2, nullptr},
        {"a tab for the separator", sum + "\t Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"blanks before the digest", "  " + sum + "  Zorv_mr.exe\n", false, 0, 1, nullptr},
        {"the name of sha256sum's input", sum + "  -\n", false, 0, 1, nullptr},
        {"the name of sha256sum's input after ./", sum + "  ./-\n", false, 0, 1, nullptr},
        {"a name that starts with a space", sum + "   read me.txt\n", true, 1, 0, " read me.txt"},
        {"a name that starts with *", sum + "  *Zorv_mr.exe\n", true, 1, 0, "*Zorv_mr.exe"},
    };
    for (const Case& c : cases) {
        std::vector<ManifestEntry> entries;
        // The start value of -1 is in none of the cases, so a parser that returns without setting
        // badLine is caught on success as well as on failure.
        int badLine = -1;
        EXPECT_EQ(c.ok, ParseManifest(c.text, &entries, &badLine)) << c.what;
        EXPECT_EQ(c.badLine, badLine) << c.what;
        if (c.ok) {
            // This has to be an ASSERT: the lines below read entries[0], which does not exist if
            // the vector is empty.
            ASSERT_EQ(c.entries, entries.size()) << c.what;
            EXPECT_EQ(c.firstName, WideToUtf8(entries[0].name)) << c.what;
            BYTE digest[kSha256Size];
            std::memcpy(digest, entries[0].digest, kSha256Size);
            // The sum is lower case, so for the text written in upper-case hex this also shows
            // that the digits were decoded to the same bytes.
            EXPECT_EQ(sum, DigestHex(digest)) << c.what;
        }
    }
}

TEST(ManifestLine, IsSha256sumsOwnFormat)
{
    // A round trip: the digest parsed from a line goes back through ManifestLine and must give the
    // same bytes, with lower-case hex, two spaces and a bare LF.
    int badLine = 0;
    std::vector<ManifestEntry> entries;
    ASSERT_TRUE(ParseManifest(std::string(kK5Sum) + "  car_k5.dll\n", &entries, &badLine));
    BYTE digest[kSha256Size];
    std::memcpy(digest, entries[0].digest, kSha256Size);
    EXPECT_EQ(std::string(kK5Sum) + "  car_k5.dll\n", ManifestLine(L"car_k5.dll", digest));
}

// Everything on the device but the debug log, path by path.
std::map<std::string, std::string> SnapshotButTheLog(const TestDevice& device)
{
    // Keys are paths relative to the device root with forward slashes, so two snapshots compare
    // with a plain ==.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(device.Root())) {
        const std::string relative = std::filesystem::relative(item.path(), device.Root()).generic_string();
        // The log is left out because a refused install writes its failure lines there, which
        // would make a before and after comparison fail.
        if (relative == ".state/debug.log") continue;
        if (item.is_directory()) {
            // Folders get a key with a trailing slash and no content, so a folder created or
            // removed shows up even when it is empty.
            files[relative + "/"] = "";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            files[relative] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

// Turns the observer's calls into values the tests can compare. A failure becomes the file name, a
// space and the text of FileCheckName, for example "car_k5.dll checksum differs", and steps stays
// 0 when no plan step was reported.
class CheckRecorder : public InstallObserver {
  public:
    void OnStep(const PlanStep&, const CString&, const CString&, int) override { ++steps; }
    void OnCheckFailed(const FileCheckResult& failure) override
    {
        failures.push_back(WideToUtf8(failure.name) + " " + FileCheckName(failure.check));
    }
    int steps = 0;
    std::vector<std::string> failures;
};

// A type 3 card (program, both libraries, an A100 image) over an older installation.
void PutCard(const TestDevice& device)
{
    // The program is Zorv_mr.exe on the card but Zorv.exe once installed. The old installation has
    // no car_mr.dll, so a test that blocks that library's copy expects to find no such file
    // afterwards.
    device.Put(Card(L"Zorv_mr.exe"), "program");
    device.Put(Card(L"car_k5.dll"), "library k5");
    device.Put(Card(L"car_mr.dll"), "library mr");
    device.Put(Card(L"A100_B_QN_P_0001.bin"), "firmware a100");
    device.Put(Nand(L"Zorv.exe"), "old program");
    device.Put(Nand(L"car_k5.dll"), "old library");
}

std::string FullManifest()
{
    // The lines stand in the order program, car_k5.dll, car_mr.dll, image. The expected lists
    // compare order too: with two files spoiled, the program comes before car_k5.dll.
    return std::string(kProgramSum) + "  Zorv_mr.exe\n" + kK5Sum + "  car_k5.dll\n" + kMrSum +
           "  car_mr.dll\n" + kImageSum + "  A100_B_QN_P_0001.bin\n";
}

TEST(ManifestCheck, AFailingCardChangesNothingAndIsReported)
{
    struct Case {
        const char* what;
        // Runs after the package and a matching manifest are on the card, so it can spoil either a
        // file or SHA256SUMS itself.
        std::function<void(const TestDevice&)> spoil;
        std::vector<std::string> failures; // empty: the upgrade goes through
    };
    const Case cases[] = {
        {"every file matches", [](const TestDevice&) {}, {}},
        {"a byte of the program flipped",
         [](const TestDevice& d) { d.Put(Card(L"Zorv_mr.exe"), "progrAm"); },
         {"Zorv_mr.exe checksum differs"}},
        {"a byte of a library flipped",
         [](const TestDevice& d) { d.Put(Card(L"car_mr.dll"), "library mR"); },
         {"car_mr.dll checksum differs"}},
        {"a byte of a firmware image flipped",
         [](const TestDevice& d) { d.Put(Card(L"A100_B_QN_P_0001.bin"), "firmware a101"); },
         {"A100_B_QN_P_0001.bin checksum differs"}},
        {"a truncated library",
         [](const TestDevice& d) { d.Put(Card(L"car_k5.dll"), "library"); },
         {"car_k5.dll checksum differs"}},
        {"a listed file missing",
         [](const TestDevice& d) { std::filesystem::remove(d.Native(Card(L"A100_B_QN_P_0001.bin"))); },
         {"A100_B_QN_P_0001.bin missing"}},
        {"a listed image that is a folder",
         [](const TestDevice& d) {
             // The file has to go first, since a folder cannot be made under a name that a file
             // still holds. The folder then counts as missing, not as a differing checksum.
             std::filesystem::remove(d.Native(Card(L"A100_B_QN_P_0001.bin")));
             d.MakeFolder(Card(L"A100_B_QN_P_0001.bin"));
         },
         {"A100_B_QN_P_0001.bin missing"}},
        {"two files spoiled",
         [](const TestDevice& d) {
             // An empty file is present, so it is expected to be reported as differing and not as
             // missing.
             d.Put(Card(L"Zorv_mr.exe"), "");
             d.Put(Card(L"car_k5.dll"), "library k6");
         },
         {"Zorv_mr.exe checksum differs", "car_k5.dll checksum differs"}},
        {"an unlisted extra file", [](const TestDevice& d) { d.Put(Card(L"readme.txt"), "not listed"); }, {}},
        {"a malformed line",
         [](const TestDevice& d) { d.Put(Card(L"SHA256SUMS"), FullManifest() + "not a checksum line\n"); },
         {"SHA256SUMS manifest cannot be read or parsed"}},
        {"CR LF line ends and upper-case hex",
         [](const TestDevice& d) {
             // Replaces the whole manifest with an equivalent one: the card files are untouched
             // and the install must go through.
             d.Put(Card(L"SHA256SUMS"), Upper(kProgramSum) + "  Zorv_mr.exe\r\n" + Upper(kK5Sum) +
                                            "  car_k5.dll\r\n" + Upper(kMrSum) + "  car_mr.dll\r\n" +
                                            Upper(kImageSum) + "  A100_B_QN_P_0001.bin\r\n");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        PutCard(device);
        device.Put(Card(L"SHA256SUMS"), FullManifest());
        c.spoil(device);
        CZorvSetupDlg dialog;
        dialog.ExamineCard();
        // The damage must not change the update type that ExamineCard finds. With another type,
        // the run below would use a different plan and the case would test something else.
        ASSERT_EQ(3u, dialog.m_Update_Zorv);
        // The log is cleared and the snapshot taken after ExamineCard, so whatever examining the
        // card wrote is not counted against RunInstallPlan.
        device.ClearDebugLog();
        const auto before = SnapshotButTheLog(device);
        CheckRecorder recorder;
        const int failed = dialog.RunInstallPlan(&recorder);
        EXPECT_EQ(c.failures, recorder.failures);
        if (c.failures.empty()) {
            EXPECT_EQ(0, failed) << device.DebugLog();
            EXPECT_EQ("program", device.Read(Nand(L"Zorv.exe")));
            EXPECT_EQ(std::string::npos, device.DebugLog().find("manifest check fail"));
            // The checks below are for refused cards. A card that passes has changed the unit, so
            // comparing it with the earlier snapshot would fail.
            continue;
        }
        // A refused install returns the number of failed files, so two spoiled files give 2, two
        // calls to OnCheckFailed and two log lines.
        EXPECT_EQ(static_cast<int>(c.failures.size()), failed);
        EXPECT_EQ(0, recorder.steps) << "the plan must not run";
        EXPECT_EQ(before, SnapshotButTheLog(device)) << "the head unit or the card changed";
        EXPECT_EQ(c.failures.size(), Occurrences(device.DebugLog(), "manifest check fail"))
            << device.DebugLog();
    }
}

// Without a manifest the card is installed as it is, as before.
TEST(ManifestCheck, ACardWithoutOneIsInstalledAsItIs)
{
    TestDevice device;
    PutCard(device);
    // These bytes do not hash to kMrSum. With no SHA256SUMS on the card there is nothing to
    // compare them with, so they are installed and no failure is reported.
    device.Put(Card(L"car_mr.dll"), "whatever it holds");
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    CheckRecorder recorder;
    EXPECT_EQ(0, dialog.RunInstallPlan(&recorder));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ("whatever it holds", device.Read(Nand(L"car_mr.dll")));
}

// A card file that the check matched and that is then replaced (same size, other bytes) is
// hashed while it is copied and not installed: the install fails as a failed copy does, nothing
// says it was completed, the card keeps the whole package (move mode) and no record is written.
TEST(ManifestCheck, AFileChangedAfterTheCheckIsNotInstalled)
{
    struct Case {
        const char* what;
        const wchar_t* swapped; // on the card
        const char* bytes;
        // The program's copy fails before anything changes; a later step's fails alone (the
        // plan goes on, as after any failed copy) and leaves its installed file as it was.
        bool unitUnchanged;
        const char* installedBefore; // the swapped file's installed copy; null: none
    };
    // Each replacement has the length of the original, so a comparison of sizes cannot notice it.
    // In "firmware c2O0" a capital letter O takes the place of the first zero of "firmware c200",
    // and both are 13 bytes.
    const Case cases[] = {
        {"the program", L"Zorv_mr.exe", "progrAm", true, "old program"},
        {"a library, after the clear", L"car_mr.dll", "library mR", false, nullptr},
        {"a firmware image of a firmware-only plan", L"C200_B_QN_N_0001.bin", "firmware c2O0", false,
         "old firmware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        std::vector<std::wstring> package;
        // The C200 case needs a card without program or libraries, so it gets two firmware images
        // and a manifest of its own. The other cases share the type 3 package.
        if (std::wcsncmp(c.swapped, L"C200", 4) == 0) {
            device.Put(Card(L"C200_B_QN_N_0001.bin"), "firmware c200");
            device.Put(Card(L"D300_B_QN_P_0001.bin"), "firmware d300");
            device.Put(
                Card(L"SHA256SUMS"),
                "3abf0343206495fe3c36e0160a55f6d44d187d712ddca7b2579bbd4388aea8d4  C200_B_QN_N_0001.bin\n"
                "231fddc05574476efc48e3c5454bb5452fdedfd9893eed4615c3ee51de406600  D300_B_QN_P_0001.bin\n");
            device.Put(Nand(L"Zorv.exe"), "old program");
            device.Put(Nand(L"C200_B_QN_N_0001.bin"), "old firmware");
            package = {L"C200_B_QN_N_0001.bin", L"D300_B_QN_P_0001.bin"};
        } else {
            PutCard(device);
            device.Put(Card(L"SHA256SUMS"), FullManifest());
            package = {L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll", L"A100_B_QN_P_0001.bin"};
        }
        CZorvSetupDlg dialog;
        dialog.ExamineCard();
        // In move mode an install takes files off the card, so finding the package still there
        // afterwards means something. In the other mode that check would prove nothing.
        ASSERT_FALSE(dialog.m_TestCard) << "move mode";
        // Everything but the debug log and the record folder, with the card file as it is replaced.
        auto unit = [&] {
            auto files = SnapshotButTheLog(device);
            // rfind with position 0 tests whether the key starts with the text, which matches the
            // record folder's own key and the files below it. erase returns the next element, so
            // the loop advances in both branches without using an erased iterator.
            for (auto i = files.begin(); i != files.end();)
                i = i->first.rfind("NAND/ZORV.record", 0) == 0 ? files.erase(i) : std::next(i);
            return files;
        };
        auto expected = unit();
        // Turns the device path into the key form SnapshotButTheLog uses, so that the entry can be
        // looked up in the map.
        const std::string cardFile =
            std::filesystem::relative(device.Native(Card(c.swapped)), device.Root()).generic_string();
        // Without this check a wrong key would go unnoticed here, because operator[] on the next
        // line would add a new entry instead of changing the existing one.
        ASSERT_EQ(1u, expected.count(cardFile));
        // The expected state is the one before the run plus the swap, since the replaced card file
        // is the one change the test itself makes.
        expected[cardFile] = c.bytes;
        device.ClearDebugLog();

        // Swaps the card file from inside RunInstallPlan. The log line expected below, "changed
        // since the check", fits only if the original bytes had already matched when
        // OnSignatureChecked was called. The struct keeps references, so the device and the case
        // must outlive it.
        struct Swap : InstallObserver {
            Swap(const TestDevice& d, const Case& c) : device(d), swap(c) {}
            void OnSignatureChecked(const SignatureCheck&) override
            {
                device.Put(Card(swap.swapped), swap.bytes);
            }
            void OnStep(const PlanStep&, const CString& source, const CString&, int result) override
            {
                // Steps without a source are passed over. The result starts as kStepNotRun, so if
                // the swapped file's step is never reported, the comparison with kStepFailed fails
                // instead of passing by accident.
                if (!source.IsEmpty() && NameOf(source) == swap.swapped) swappedResult = result;
            }
            const TestDevice& device;
            const Case& swap;
            int swappedResult = kStepNotRun;
        } swap(device, c);
        EXPECT_LT(0, dialog.RunInstallPlan(&swap)) << device.DebugLog();
        EXPECT_EQ(kStepFailed, swap.swappedResult);

        const std::string path = WideToUtf8(Card(c.swapped));
        const std::string log = device.DebugLog();
        // The path and the tab are part of the text searched for, so messages about other files do
        // not count. The changed file must give one check failure and one copy failure, and no
        // completion line.
        EXPECT_EQ(1u, Occurrences(log, path + "\tmanifest check fail: changed since the check !!! \r\n"))
            << log;
        EXPECT_EQ(1u, Occurrences(log, path + "\tfile Copy fail !!! \r\n")) << log;
        EXPECT_EQ(0u, Occurrences(log, path + "\tfile Copy Complete")) << log;
        for (const std::wstring& name : package)
            EXPECT_TRUE(device.Exists(Card(name))) << WideToUtf8(name) << " left the card";
        EXPECT_EQ(c.bytes, device.Read(Card(c.swapped)));
        // Applies to the program alone: in the other two cases the plan carries on after the
        // failed copy, and its other steps may change the unit.
        if (c.unitUnchanged) {
            EXPECT_EQ(expected, unit()) << "the head unit changed";
        }
        // The program is the one file here whose installed name differs from its card name.
        const std::wstring installed = std::wcscmp(c.swapped, L"Zorv_mr.exe") == 0 ? L"Zorv.exe" : c.swapped;
        if (c.installedBefore)
            EXPECT_EQ(c.installedBefore, device.Read(Nand(installed)));
        else
            EXPECT_FALSE(device.Exists(Nand(installed)));
        // A failed install leaves two different traces: no install record can be read, yet the
        // history gains one entry, marked Failed.
        InstallRecord record;
        EXPECT_FALSE(ReadInstallRecord(&record)) << "a record of an install that failed";
        const std::vector<HistoryEntry> history = ReadInstallHistory();
        ASSERT_EQ(1u, history.size());
        EXPECT_EQ(InstallResult::Failed, history[0].result);
    }
}

// Within a plan run, a copy of a file the check matched is installed only as it was checked; on
// a unit that trusts keys a file the check did not cover (a firmware search's new match) is not
// installed at all. Outside that, a file no manifest covers is copied as it is.
TEST(ManifestCheck, ACopyInstallsOnlyWhatTheCheckMatched)
{
    struct Case {
        const char* what;
        bool listed, trusting;
        const char* cardBytes;
        bool installed;
        const char* logLine; // after the card path
    };
    const Case cases[] = {
        {"listed and unchanged", true, false, "library k5", true, "\tfile Copy Complete\r\n"},
        {"listed and changed", true, false, "library k6", false,
         "\tmanifest check fail: changed since the check !!! \r\n"},
        {"not listed", false, false, "library k6", true, "\tfile Copy Complete\r\n"},
        {"not listed, on a unit that trusts keys", false, true, "library k5", false,
         "\tsignature check fail: not listed in SHA256SUMS !!! \r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        device.Put(Card(L"car_k5.dll"), c.cardBytes);
        device.Put(Nand(L"car_k5.dll"), "old library");
        // Builds by hand the state a plan run carries, so that CopyUpdateFile can be tested alone,
        // without ExamineCard or RunInstallPlan.
        PlanRun run;
        run.checkedOnly = c.trusting;
        if (c.listed) {
            std::vector<ManifestEntry> entries;
            int badLine = 0;
            ASSERT_TRUE(ParseManifest(std::string(kK5Sum) + "  car_k5.dll\n", &entries, &badLine));
            // The 10 is the length of "library k5". "library k6" is just as long, so the changed
            // case has to be caught by the digest, which the next line fills in.
            run.checked.push_back({L"car_k5.dll", 10, {}});
            std::memcpy(run.checked[0].digest, entries[0].digest, kSha256Size);
        }
        CZorvSetupDlg dialog;
        // Points at a local variable, so it is set back to null once the copy is done.
        dialog.m_pPlanRun = &run;
        EXPECT_EQ(c.installed ? 1 : 0,
                  dialog.CopyUpdateFile(Card(L"car_k5.dll").c_str(), Nand(L"car_k5.dll").c_str()));
        dialog.m_pPlanRun = nullptr;
        // A refused copy must leave the old installed file whole, and the card file stays as it
        // was in either case.
        EXPECT_EQ(c.installed ? c.cardBytes : "old library", device.Read(Nand(L"car_k5.dll")));
        EXPECT_EQ(c.cardBytes, device.Read(Card(L"car_k5.dll")));
        // The folder listings show that no partial or temporary file remains, neither beside the
        // installed library nor in the ZORV.new folder.
        EXPECT_EQ(std::vector<std::string>{"car_k5.dll"}, device.List(L"\\NAND\\ZORV"));
        EXPECT_TRUE(device.List(L"\\NAND\\ZORV.new").empty()) << "nothing staged left";
        EXPECT_EQ(1u, Occurrences(device.DebugLog(), WideToUtf8(Card(L"car_k5.dll")) + c.logLine))
            << device.DebugLog();
    }
}

// The hash of a file read through the platform, against sha256sum's.
TEST(FileHasher, HashesAndCopiesInOnePass)
{
    TestDevice device;
    device.Put(Card(L"car_k5.dll"), "library k5");
    // One hasher serves all the calls, including one after a failed Hash, so state left over from
    // an earlier call would show up as a wrong digest.
    FileHasher hasher;
    BYTE digest[kSha256Size];
    ASSERT_TRUE(hasher.Hash(Card(L"car_k5.dll").c_str(), digest));
    EXPECT_EQ(kK5Sum, DigestHex(digest));
    EXPECT_FALSE(hasher.Hash(Card(L"absent.dll").c_str(), digest));

    // Nothing has been put on the flash in this test, so the target folder is made before the
    // copy.
    device.MakeFolder(L"\\NAND\\ZORV");
    uint64_t reported = 0;
    // The callback overwrites the value, so the check below sees the last figure reported: 10, the
    // full length of "library k5".
    ASSERT_TRUE(hasher.CopyAndHash(Card(L"car_k5.dll").c_str(), Nand(L"car_k5.dll").c_str(), digest,
                                   [&](uint64_t bytes) { reported = bytes; }));
    EXPECT_EQ(kK5Sum, DigestHex(digest));
    EXPECT_EQ("library k5", device.Read(Nand(L"car_k5.dll")));
    EXPECT_EQ(10u, reported);
    // Also covers a call without a progress callback. A source that cannot be opened must not
    // leave an empty target file behind.
    EXPECT_FALSE(
        hasher.CopyAndHash(Card(L"absent.dll").c_str(), Nand(L"absent.dll").c_str(), digest, nullptr));
    EXPECT_FALSE(device.Exists(Nand(L"absent.dll")));
}

} // namespace
