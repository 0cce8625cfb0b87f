// The card's manifest SHA256SUMS: read as sha256sum -c reads it, and checked before an upgrade
// changes anything. Digests below were made by sha256sum from the fixture texts.
#include "upgrade_support.h"

#include "engine/InstallObserver.h"
#include "engine/Manifest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

const char kProgramSum[] = "1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8"; // "program"
const char kK5Sum[] = "44c4968c914dceb29719e193c096da22401af5cb11f4d279767f27ebb09025fe";      // "library k5"
const char kMrSum[] = "92518987f31240f6492c03e815c2d950e8f68214f93f11fc0b169d57c7cdc0f1";      // "library mr"
const char kImageSum[] =
    "516fece2171def00f8da5e9749bb2b58e9d5ee41e161e2bbe7e3255304174b58"; // "firmware a100"

std::string Upper(const char* hex)
{
    std::string text = hex;
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ParseManifest, ReadsWhatSha256sumReads)
{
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
        int badLine = -1;
        EXPECT_EQ(c.ok, ParseManifest(c.text, &entries, &badLine)) << c.what;
        EXPECT_EQ(c.badLine, badLine) << c.what;
        if (c.ok) {
            ASSERT_EQ(c.entries, entries.size()) << c.what;
            EXPECT_EQ(c.firstName, WideToUtf8(entries[0].name)) << c.what;
            BYTE digest[kSha256Size];
            std::memcpy(digest, entries[0].digest, kSha256Size);
            EXPECT_EQ(sum, DigestHex(digest)) << c.what;
        }
    }
}

TEST(ManifestLine, IsSha256sumsOwnFormat)
{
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
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(device.Root())) {
        const std::string relative = std::filesystem::relative(item.path(), device.Root()).generic_string();
        if (relative == ".state/debug.log") continue;
        if (item.is_directory()) {
            files[relative + "/"] = "";
        } else {
            std::ifstream in(item.path(), std::ios::binary);
            files[relative] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return files;
}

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
    device.Put(Card(L"Zorv_mr.exe"), "program");
    device.Put(Card(L"car_k5.dll"), "library k5");
    device.Put(Card(L"car_mr.dll"), "library mr");
    device.Put(Card(L"A100_B_QN_P_0001.bin"), "firmware a100");
    device.Put(Nand(L"Zorv.exe"), "old program");
    device.Put(Nand(L"car_k5.dll"), "old library");
}

std::string FullManifest()
{
    return std::string(kProgramSum) + "  Zorv_mr.exe\n" + kK5Sum + "  car_k5.dll\n" + kMrSum +
           "  car_mr.dll\n" + kImageSum + "  A100_B_QN_P_0001.bin\n";
}

TEST(ManifestCheck, AFailingCardChangesNothingAndIsReported)
{
    struct Case {
        const char* what;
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
             std::filesystem::remove(d.Native(Card(L"A100_B_QN_P_0001.bin")));
             d.MakeFolder(Card(L"A100_B_QN_P_0001.bin"));
         },
         {"A100_B_QN_P_0001.bin missing"}},
        {"two files spoiled",
         [](const TestDevice& d) {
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
        ASSERT_EQ(3u, dialog.m_Update_Zorv);
        device.ClearDebugLog();
        const auto before = SnapshotButTheLog(device);
        CheckRecorder recorder;
        const int failed = dialog.RunInstallPlan(&recorder);
        EXPECT_EQ(c.failures, recorder.failures);
        if (c.failures.empty()) {
            EXPECT_EQ(0, failed) << device.DebugLog();
            EXPECT_EQ("program", device.Read(Nand(L"Zorv.exe")));
            EXPECT_EQ(std::string::npos, device.DebugLog().find("manifest check fail"));
            continue;
        }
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
    device.Put(Card(L"car_mr.dll"), "whatever it holds");
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    CheckRecorder recorder;
    EXPECT_EQ(0, dialog.RunInstallPlan(&recorder));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ("whatever it holds", device.Read(Nand(L"car_mr.dll")));
}

// The hash of a file read through the platform, against sha256sum's.
TEST(FileHasher, HashesAndCopiesInOnePass)
{
    TestDevice device;
    device.Put(Card(L"car_k5.dll"), "library k5");
    FileHasher hasher;
    BYTE digest[kSha256Size];
    ASSERT_TRUE(hasher.Hash(Card(L"car_k5.dll").c_str(), digest));
    EXPECT_EQ(kK5Sum, DigestHex(digest));
    EXPECT_FALSE(hasher.Hash(Card(L"absent.dll").c_str(), digest));

    device.MakeFolder(L"\\NAND\\ZORV");
    uint64_t reported = 0;
    ASSERT_TRUE(hasher.CopyAndHash(Card(L"car_k5.dll").c_str(), Nand(L"car_k5.dll").c_str(), digest,
                                   [&](uint64_t bytes) { reported = bytes; }));
    EXPECT_EQ(kK5Sum, DigestHex(digest));
    EXPECT_EQ("library k5", device.Read(Nand(L"car_k5.dll")));
    EXPECT_EQ(10u, reported);
    EXPECT_FALSE(
        hasher.CopyAndHash(Card(L"absent.dll").c_str(), Nand(L"absent.dll").c_str(), digest, nullptr));
    EXPECT_FALSE(device.Exists(Nand(L"absent.dll")));
}

} // namespace
