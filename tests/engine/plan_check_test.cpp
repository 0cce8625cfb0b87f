// Broken cards and a full flash: the plan is refused before anything changes, and the refusal
// names its cause.
#include "upgrade_support.h"

#include "engine/InstallObserver.h"
#include "engine/PlanCheck.h"
#include "engine/PreInstallCheck.h"

#include "signing_pair.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#ifndef _WIN32
#include "host/host_device.h"

#include <sys/stat.h>
#endif

namespace {

// Every file of the device with its content (folders as "/"), the device's own state left out.
std::map<std::string, std::string> Snapshot(const TestDevice& device)
{
    std::map<std::string, std::string> files;
    namespace fs = std::filesystem;
    // The loop is written out because disable_recursion_pending has to be called on the iterator
    // itself, which a range-based for does not give access to.
    for (auto it = fs::recursive_directory_iterator(device.Root()); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), device.Root()).generic_string();
        // The path is relative to the root, so this skips only entries whose first component
        // starts with a dot. A dot file deeper down is still compared.
        if (relative.rfind(".", 0) == 0) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Only regular files are opened. Opening a FIFO for reading would block until a writer
        // appears, and one of the broken cards contains such a FIFO.
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            files[relative] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            files[relative] = it->is_directory() ? "/" : "(special)";
        }
    }
    return files;
}

// Keeps whole PlanCheckFailure values, so the test can look at problem, path, need and have after
// the run. A step count of 0 shows that the plan never started.
struct Heard : InstallObserver {
    void OnPlanCheckFailed(const PlanCheckFailure& failure) override { failures.push_back(failure); }
    void OnStep(const PlanStep&, const CString&, const CString&, int) override { ++steps; }
    std::vector<PlanCheckFailure> failures;
    int steps = 0;
};

// Update type 3 over an installation of type 16 (the program, its two libraries, settings).
const wchar_t* const kPackage[] = {L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll", L"A100_B_QN_P_0001.bin"};

void PreparePackage(const TestDevice& device)
{
    // Each card file holds its own name after "new ", so no two have the same content and none
    // equals an installed file. No SHA256SUMS is written, which leaves the refusal to the plan
    // check.
    for (const wchar_t* name : kPackage)
        device.Put(Card(name), "new " + WideToUtf8(name));
    device.Put(Nand(L"Zorv.exe"), "installed program");
    device.Put(Nand(L"car_k5.dll"), "installed k5");
    device.Put(Nand(L"car_strx.dll"), "installed strx");
    device.Put(Nand(L"ZORV.ini"), "settings");
}

enum class Break { Missing, Folder, Fifo, Unreadable, ReadError, SearchError, NoRoom };
// One way to break the card and the refusal it must cause. In the search row, name is a pattern
// and not a file, and for NoRoom logged is only the start of the text, since the numbers follow
// it.
struct BrokenCard {
    const char* what;
    Break how;
    const wchar_t* name; // the card file broken (none for NoRoom)
    PlanProblem problem;
    const char* logged; // what the log line says after the path
};
const BrokenCard kBrokenCards[] = {
    {"program missing", Break::Missing, L"Zorv_mr.exe", PlanProblem::Missing, "missing from the card"},
    {"shared library missing", Break::Missing, L"car_k5.dll", PlanProblem::Missing, "missing from the card"},
    {"vehicle library missing", Break::Missing, L"car_mr.dll", PlanProblem::Missing, "missing from the card"},
    {"folder as library", Break::Folder, L"car_mr.dll", PlanProblem::NotAFile, "not a regular file"},
#ifndef _WIN32
    {"FIFO as program", Break::Fifo, L"Zorv_mr.exe", PlanProblem::NotAFile, "not a regular file"},
    {"unreadable library", Break::Unreadable, L"car_k5.dll", PlanProblem::Unreadable,
     "cannot be opened for reading"},
    {"read error on a library", Break::ReadError, L"car_mr.dll", PlanProblem::CardUnreadable,
     "the card could not be read: it may be damaged"},
    {"read error in the image search", Break::SearchError, L"A100_B_QN_P_*.bin", PlanProblem::CardUnreadable,
     "the card could not be read: it may be damaged"},
    {"flash too full", Break::NoRoom, nullptr, PlanProblem::NoRoom, "not enough room on the flash, need "},
#endif
};

TEST(PlanCheck, ABrokenCardChangesNothingAndNamesTheCause)
{
    for (const BrokenCard& c : kBrokenCards) {
        TestDevice device;
        PreparePackage(device);
        CZorvSetupDlg dialog;
        // The card is examined while it is still whole and broken only afterwards, so type 3 is
        // already chosen and RunInstallPlan is what meets the damage.
        dialog.ExamineCard();
        ASSERT_EQ(3u, dialog.m_Update_Zorv) << c.what;
        // The same path is used to inject the fault and to check the reported failure and the log
        // line. Without a card file to name, the failure is expected to name the flash root.
        const std::wstring path = c.name ? Card(c.name) : L"\\NAND\\";
        switch (c.how) {
        case Break::Missing:
            std::filesystem::remove(device.Native(path));
            break;
        case Break::Folder:
            // The file is removed first because a folder or FIFO cannot take a name that is in
            // use.
            std::filesystem::remove(device.Native(path));
            device.MakeFolder(path);
            break;
#ifndef _WIN32
        case Break::Fifo:
            std::filesystem::remove(device.Native(path));
            ASSERT_EQ(0, mkfifo(device.Native(path).c_str(), 0644));
            break;
        case Break::Unreadable:
            // Tests may run as root, whom file modes do not stop: the refusal is injected.
            zhost::InjectFault(zhost::FaultCall::CreateFile, path, ERROR_ACCESS_DENIED);
            break;
        case Break::ReadError:
            zhost::InjectFault(zhost::FaultCall::CreateFile, path, ERROR_CRC);
            break;
        case Break::SearchError:
            // The fault sits on the pattern itself. A search that fails with this error must
            // refuse the plan, unlike a search that merely finds no image, which is allowed.
            zhost::InjectFault(zhost::FaultCall::FindFirstFile, path, ERROR_NOT_READY);
            break;
        case Break::NoRoom:
            zhost::LimitFreeSpace(path, 20);
            break;
#else
        default:
            break;
#endif
        }
        // Taken after the damage is done, so the removed file or the new folder does not count as
        // a change made by the run.
        const auto before = Snapshot(device);
        device.ClearDebugLog();

        Heard heard;
        EXPECT_EQ(1, dialog.RunInstallPlan(&heard)) << c.what;
#ifndef _WIN32
        // Faults are set through free functions and not on the device object, so they are cleared
        // here, before an assertion below can leave the test and before the next card is prepared.
        zhost::ClearFaults();
#endif
        EXPECT_TRUE(before == Snapshot(device)) << c.what << ": the device changed";
        EXPECT_EQ(0, heard.steps) << c.what << ": no step runs";
        ASSERT_EQ(1u, heard.failures.size()) << c.what;
        EXPECT_EQ(c.problem, heard.failures[0].problem) << c.what;
        EXPECT_EQ(path, heard.failures[0].path) << c.what;
        const std::string line = WideToUtf8(path) + "\tplan check fail: " + c.logged;
        // Position 0 means that the log begins with this line. Together with the single CR LF
        // counted next, the refusal is the only thing logged.
        EXPECT_EQ(0u, device.DebugLog().find(line)) << c.what << ": " << device.DebugLog();
        EXPECT_EQ(1u, Occurrences(device.DebugLog(), "\r\n")) << c.what << ": " << device.DebugLog();
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << c.what;
        EXPECT_EQ(0xFF, device.OptionByte(2094)) << c.what;
        if (c.how == Break::NoRoom) {
            EXPECT_EQ(20u, heard.failures[0].have) << c.what;
            // Only the relation is checked, as the exact need depends on how PlanCheck reckons it.
            // The 20 bytes available must come back exactly, both here and at the end of the log
            // line.
            EXPECT_GT(heard.failures[0].need, heard.failures[0].have) << c.what;
            EXPECT_NE(std::string::npos, device.DebugLog().find(", have 20 !!! \r\n")) << device.DebugLog();
        }
    }
}

// Every needed source that is missing is named, the optional firmware pattern never.
TEST(PlanCheck, NamesEveryMissingSourceAndPassesOverPatternsWithoutMatch)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    device.Put(Card(L"Zorv_mr.exe"), "program");
    std::vector<PlanCheckFailure> failures;
    EXPECT_FALSE(CheckInstallPlan(*FindInstallPlan(3), &failures));
    ASSERT_EQ(2u, failures.size());
    EXPECT_EQ(Card(L"car_k5.dll"), failures[0].path);
    EXPECT_EQ(Card(L"car_mr.dll"), failures[1].path);
    device.Put(Card(L"car_k5.dll"), "k5");
    device.Put(Card(L"car_mr.dll"), "mr");
    EXPECT_TRUE(CheckInstallPlan(*FindInstallPlan(3), &failures));
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(device.DebugLog().empty()) << "the check alone logs nothing";
}

// Bytes of the files below a device folder, in whole clusters of the flash.
uint64_t OnFlash(const TestDevice& device, const std::wstring& folder)
{
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(device.Native(folder)))
        if (entry.is_regular_file()) total += (entry.file_size() + 4095) / 4096 * 4096;
    return total;
}

// The room asked for covers what the install leaves on the flash, the record folder's files
// included: the record names every file of the installation folder, here many that a plan
// without a clear (type 1: the program and an image) keeps. A flash without room for all of it
// is refused before anything changes.
TEST(PlanCheck, CountsTheInstallRecord)
{
    auto prepare = [](const TestDevice& device) {
        device.Put(Nand(L"Zorv.exe"), "installed program");
        for (int i = 0; i < 150; ++i)
            device.Put(Nand(L"kept_" + std::to_wstring(i) + L".txt"), "kept");
        device.Put(Card(L"Zorv_mr.exe"), "new program");
        device.Put(Card(L"A100_B_QN_P_0001.bin"), "image");
    };
    std::unique_ptr<TestDevice> device(new TestDevice);
    prepare(*device);
    std::vector<PlanCheckFailure> failures;
    PlanRoom room;
    ASSERT_TRUE(CheckInstallPlan(*FindInstallPlan(1), &failures, &room));
    ASSERT_TRUE(room.known);
    const uint64_t before = OnFlash(*device, L"\\NAND");
    {
        CZorvSetupDlg dialog;
        dialog.ExamineCard();
        ASSERT_EQ(1u, dialog.m_Update_Zorv);
        ASSERT_EQ(0, dialog.RunInstallPlan()) << device->DebugLog();
    }
    ASSERT_TRUE(device->Exists(L"\\NAND\\ZORV.record\\record.txt"));
    const uint64_t grown = OnFlash(*device, L"\\NAND") - before;
    EXPECT_GE(room.need, grown);
#ifndef _WIN32
    // The same unit as it was, its flash with room for a little less than the install left.
    device.reset();
    device.reset(new TestDevice);
    prepare(*device);
    zhost::LimitFreeSpace(L"\\NAND", grown - 1);
    EXPECT_FALSE(CheckInstallPlan(*FindInstallPlan(1), &failures, &room));
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(PlanProblem::NoRoom, failures[0].problem);
    zhost::ClearFaults();
#endif
}

// The type 3 plan's checks refuse the card without hashing a byte of it.
void ExpectRefusedBeforeHashing(PreInstallFailures* failures, const char* what)
{
    uint64_t heard = 0;
    EXPECT_FALSE(CheckBeforeInstall(*FindInstallPlan(3), failures,
                                    [&](const std::wstring&, uint64_t, uint64_t) {
                                        ++heard;
                                        return true;
                                    }))
        << what;
    EXPECT_EQ(0u, heard) << what << ": hashed before the refusal";
}

#ifndef _WIN32
// The room the clear frees counts: a flash that holds a large old installation has room for a
// smaller new one, and a plan that clears nothing does not.
TEST(PlanCheck, CountsWhatTheClearFrees)
{
    const std::string kBlock(100 * 1024, 'x');
    TestDevice device;
    for (const wchar_t* name : kPackage)
        device.Put(Card(name), kBlock);
    device.Put(Nand(L"Zorv.exe"), "installed");
    device.Put(Nand(L"old_maps.bin"), std::string(400 * 1024, 'm'));
    zhost::LimitFreeSpace(L"\\NAND", 150 * 1024);
    std::vector<PlanCheckFailure> failures;
    PlanRoom room;
    EXPECT_TRUE(CheckInstallPlan(*FindInstallPlan(3), &failures, &room)) << "need " << room.need;
    EXPECT_TRUE(room.known);
    EXPECT_EQ(150u * 1024, room.have);
    // Type 1 adds the program and an image to what is there.
    EXPECT_FALSE(CheckInstallPlan(*FindInstallPlan(1), &failures, &room));
    ASSERT_EQ(1u, failures.size());
    EXPECT_EQ(PlanProblem::NoRoom, failures[0].problem);
    EXPECT_GE(failures[0].need, 200u * 1024);
    zhost::ClearFaults();
}

// The cheap checks come first: a full flash is refused before a byte of the card is hashed, and
// so is a missing file; a card that passes them is hashed with its progress heard, and a check
// told to stop stops with nothing refused.
TEST(PlanCheck, RefusesAFullFlashBeforeHashing)
{
    TestDevice device;
    PreparePackage(device);
    // The manifest lists a file whose hash differs: only hashing would find it.
    device.Put(Card(L"SHA256SUMS"), std::string(64, '0') + "  Zorv_mr.exe\n");
    struct Case {
        const char* what;
        bool fullFlash, missingLibrary;
    } cases[] = {{"full flash", true, false}, {"missing library", false, true}};
    for (const Case& c : cases) {
        if (c.fullFlash) zhost::LimitFreeSpace(L"\\NAND", 4096);
        if (c.missingLibrary)
            std::filesystem::rename(device.Native(Card(L"car_mr.dll")), device.Native(Card(L"x")));
        PreInstallFailures failures;
        ExpectRefusedBeforeHashing(&failures, c.what);
        EXPECT_TRUE(failures.manifest.empty()) << c.what;
        ASSERT_EQ(1u, failures.plan.size()) << c.what;
        EXPECT_EQ(c.fullFlash ? PlanProblem::NoRoom : PlanProblem::Missing, failures.plan[0].problem)
            << c.what;
        zhost::ClearFaults();
        if (c.missingLibrary)
            std::filesystem::rename(device.Native(Card(L"x")), device.Native(Card(L"car_mr.dll")));
    }
    uint64_t last = 0, total = 0;
    PreInstallFailures failures;
    EXPECT_FALSE(CheckBeforeInstall(*FindInstallPlan(3), &failures,
                                    [&](const std::wstring&, uint64_t done, uint64_t all) {
                                        last = done;
                                        total = all;
                                        return true;
                                    }));
    ASSERT_EQ(1u, failures.manifest.size());
    EXPECT_EQ(FileCheck::Differs, failures.manifest[0].check);
    EXPECT_EQ(std::string("new Zorv_mr.exe").size(), total);
    EXPECT_EQ(total, last);
    PreInstallFailures stopped;
    EXPECT_FALSE(CheckBeforeInstall(*FindInstallPlan(3), &stopped,
                                    [](const std::wstring&, uint64_t, uint64_t) { return false; }));
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(0, stopped.Count());
}
#endif

// A unit that trusts a key refuses an unsigned card among the cheap checks: the signature covers
// the manifest's bytes alone, so not a byte of the card's files is hashed. The manifest lists
// every planned file with a wrong sum, which only hashing would find.
TEST(PlanCheck, RefusesAnUnsignedCardBeforeHashing)
{
    struct Untrust {
        ~Untrust() { RemoveTrustedKeys(); }
    } untrust;
    TestDevice device;
    PreparePackage(device);
    // A value that is no key still makes the unit one that trusts keys.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Quellon\\ZorvTrustedKeys", 0,
                                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const BYTE blob[] = {1, 2, 3};
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"00112233aabbccdd", 0, REG_BINARY, blob, sizeof blob));
    RegCloseKey(key);
    std::string sums;
    for (const wchar_t* name : kPackage)
        sums += std::string(64, '0') + "  " + WideToUtf8(name) + "\n";
    struct Case {
        const char* what;
        const char* signedBy; // the manifest's "# signed by key" line, if any
        bool signature;       // a SHA256SUMS.sig is there
        SignatureState state;
        const char* logged;
    } cases[] = {
        {"no signature", nullptr, false, SignatureState::NoSignature, "no signature"},
        {"unknown key", "1a2b3c4d5e6f7a8b", true, SignatureState::UnknownKey, "unknown key 1a2b3c4d5e6f7a8b"},
        {"bad signature", nullptr, true, SignatureState::DoesNotMatch, "signature does not match"},
    };
    for (const Case& c : cases) {
        device.Put(Card(L"SHA256SUMS"),
                   (c.signedBy ? std::string("# signed by key ") + c.signedBy + "\n" : "") + sums);
        if (c.signature)
            device.Put(Card(L"SHA256SUMS.sig"), std::string(384, 's'));
        else
            std::filesystem::remove(device.Native(Card(L"SHA256SUMS.sig")));
        device.ClearDebugLog();
        PreInstallFailures failures;
        ExpectRefusedBeforeHashing(&failures, c.what);
        EXPECT_TRUE(failures.manifest.empty()) << c.what;
        EXPECT_EQ(static_cast<int>(c.state), static_cast<int>(failures.signature.state)) << c.what;
        EXPECT_EQ(1, failures.Count()) << c.what;
        const std::string line =
            "\\Storage Card\\ZORV\\SHA256SUMS.sig\tsignature check fail: " + std::string(c.logged) +
            " !!! \r\n";
        EXPECT_EQ(line, device.DebugLog()) << c.what;
    }
}

} // namespace
