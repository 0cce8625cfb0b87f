// Interrupted and failing upgrades on the host build: a power cut after every file-system call in
// turn, faults inside a copy, and card files that are not regular files.
#include "upgrade_support.h"

#include "engine/InstallObserver.h"
#include "engine/Manifest.h"

#ifndef _WIN32
#include "host/host_device.h"
#include "outside/option_store.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

constexpr unsigned kEarlierByte = 100; // written before any upgrade; must survive every cut
const std::string kOldProgram = "old program";

// Each file distinct and large enough that a copy cut half-way is visibly short.
std::string Content(const std::wstring& name)
{
    std::string text;
    while (text.size() < 3000)
        text += "content of " + WideToUtf8(name) + "; ";
    return text;
}

struct Package {
    const char* shape;
    DWORD type;
    std::vector<std::wstring> card; // the package, in the order the plan installs it
    std::vector<std::wstring> installedAs;
};

const Package kPackages[] = {
    {"full",
     3,
     {L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll", L"A100_B_QN_P_0001.bin"},
     {L"Zorv.exe", L"car_k5.dll", L"car_mr.dll", L"A100_B_QN_P_0001.bin"}},
    {"single program", 43, {L"Zorv.exe"}, {L"Zorv.exe"}},
    {"program only", 1, {L"Zorv_mr.exe", L"A100_B_QN_P_0001.bin"}, {L"Zorv.exe", L"A100_B_QN_P_0001.bin"}},
    {"firmware only",
     105,
     {L"C200_B_QN_N_0001.bin", L"D300_B_QN_P_0001.bin"},
     {L"C200_B_QN_N_0001.bin", L"D300_B_QN_P_0001.bin"}},
};

// The card's package folder: inside the device folder, or on another file system mounted as
// "\Storage Card", as a real card is.
class CardFolder {
  public:
    CardFolder(const TestDevice& device, bool separate) : device_(device)
    {
        if (!separate) return;
        const std::filesystem::path other = OtherFileSystemFolder();
        if (other.empty()) return;
        std::string pattern = (other / "zorv-card-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        mount_ = pattern;
        std::filesystem::create_directories(mount_ / "ZORV");
        std::string error;
        if (!zhost::OpenDevice(device.Root().string(), {{L"Storage Card", mount_.string()}}, &error))
            ADD_FAILURE() << error;
    }
    ~CardFolder()
    {
        std::error_code ignored;
        if (!mount_.empty()) std::filesystem::remove_all(mount_, ignored);
    }
    std::filesystem::path Native(const std::wstring& name) const
    {
        return mount_.empty() ? device_.Native(Card(name)) : mount_ / "ZORV" / WideToUtf8(name);
    }
    void Put(const std::wstring& name, const std::string& bytes) const
    {
        if (mount_.empty()) return device_.Put(Card(name), bytes);
        std::ofstream(Native(name), std::ios::binary) << bytes;
    }
    bool Exists(const std::wstring& name) const { return std::filesystem::exists(Native(name)); }
    std::string Read(const std::wstring& name) const
    {
        std::ifstream in(Native(name), std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
    std::vector<std::string> List() const
    {
        if (mount_.empty()) return device_.List(L"\\Storage Card\\ZORV");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mount_ / "ZORV"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Separate() const { return !mount_.empty(); }

  private:
    const TestDevice& device_;
    std::filesystem::path mount_;
};

// `manifest`: the package's files listed in a SHA256SUMS, so that the check hashes them and each
// copy hashes its bytes again as they pass.
void Prepare(const TestDevice& device, const CardFolder& card, const Package& package, bool copyMode,
             bool manifest = false)
{
    device.Put(Nand(L"Zorv.exe"), kOldProgram);
    device.Put(Nand(L"car_old.dll"), "old library");
    device.Put(Nand(L"ZORV.ini"), "settings");
    for (const std::wstring& name : package.card)
        card.Put(name, Content(name));
    if (copyMode) card.Put(L"quellon_test.txt", "");
    if (manifest) {
        std::string sums;
        FileHasher hasher;
        for (const std::wstring& name : package.card) {
            BYTE digest[kSha256Size];
            if (!hasher.HashBytes(Content(name), digest)) ADD_FAILURE() << "no hash";
            sums += ManifestLine(name, digest);
        }
        card.Put(L"SHA256SUMS", sums);
    }
    eeprom_write_byte(kEarlierByte, 0x5A);
}

int Upgrade(DWORD* detected)
{
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    if (detected) *detected = dialog.m_Update_Zorv;
    return dialog.RunInstallPlan();
}

std::string Where(const Package& package, bool copyMode, bool separate, bool manifest, int calls)
{
    return std::string(package.shape) + (copyMode ? ", copy mode" : ", move mode") +
           (separate ? ", card on another file system" : "") + (manifest ? ", with a manifest" : "") +
           ", power cut after " + std::to_string(calls) + " calls";
}

// A power cut after every file-system call of the run in turn; after each: the installation
// folder holds a complete program, no package file is lost, the option store is whole, and a
// rerun completes the install. One case per package shape, mode, card file system and manifest.
using PowerCutCase = std::tuple<size_t, bool, bool, bool>; // package, separate card, copy mode, manifest

// Every shape and mode, on a card in the device folder and on another file system; in copy mode
// on the first with a manifest too, where every copy is hashed as it passes. (In move mode a cut
// while the card is emptied leaves a manifest that lists files gone from the card, and the rerun's
// check refuses it.)
std::vector<PowerCutCase> PowerCutCases()
{
    std::vector<PowerCutCase> cases;
    for (size_t index = 0; index < std::size(kPackages); ++index)
        for (bool separate : {false, true})
            for (bool copyMode : {false, true}) {
                cases.emplace_back(index, separate, copyMode, false);
                if (copyMode && !separate) cases.emplace_back(index, separate, copyMode, true);
            }
    return cases;
}

class PowerCut : public testing::TestWithParam<PowerCutCase> {};

std::string PowerCutName(const testing::TestParamInfo<PowerCutCase>& info)
{
    const auto [index, separate, copyMode, manifest] = info.param;
    std::string name = kPackages[index].shape;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name + (copyMode ? "_copy" : "_move") + (separate ? "_separate_card" : "") +
           (manifest ? "_manifest" : "");
}

TEST_P(PowerCut, AfterEveryCallTheRerunCompletesTheInstall)
{
    const auto [index, separate, copyMode, manifest] = GetParam();
    const Package& package = kPackages[index];
    // The uninterrupted run: what every interrupted one must end with.
    TestDevice reference;
    CardFolder referenceCard(reference, separate);
    Prepare(reference, referenceCard, package, copyMode, manifest);
    DWORD type = 0;
    ASSERT_EQ(0, Upgrade(&type)) << package.shape;
    ASSERT_EQ(package.type, type) << package.shape;
    const std::vector<std::string> finalFolder = reference.List(L"\\NAND\\ZORV");
    const std::vector<std::string> finalCard = referenceCard.List();
    const std::vector<std::string> finalNand = reference.List(L"\\NAND");
    // An install that has ended keeps its record and history, and no step file.
    const std::vector<std::string> finalRecord = reference.List(L"\\NAND\\ZORV.record");
    ASSERT_EQ((std::vector<std::string>{"history.txt", "record.txt"}), finalRecord) << package.shape;
    const int code = reference.OptionByte(2070), byte2094 = reference.OptionByte(2094);

    for (int calls = 0;; ++calls) {
        TestDevice device;
        CardFolder card(device, separate);
        if (separate && !card.Separate()) GTEST_SKIP() << "no second file system for the card";
        Prepare(device, card, package, copyMode, manifest);
        const std::string where = Where(package, copyMode, separate, manifest, calls);
        zhost::CutPowerAfter(calls);
        Upgrade(nullptr);
        const bool cut = zhost::PowerIsOff();
        zhost::ClearFaults();

        // A complete program: the old one or the new, or the old one waiting under its
        // temporary name while the new one takes its place (the next run puts it back).
        std::string program = device.Exists(Nand(L"Zorv.exe")) ? device.Read(Nand(L"Zorv.exe"))
                              : device.Exists(Nand(L"Zorv.exe.zorvold"))
                                  ? device.Read(Nand(L"Zorv.exe.zorvold"))
                                  : "(none)";
        std::set<std::string> complete = {kOldProgram};
        if (package.installedAs[0] == L"Zorv.exe") complete.insert(Content(package.card[0]));
        EXPECT_EQ(1u, complete.count(program)) << where << ": program " << program.substr(0, 40);
        bool wholePackageOnCard = true;
        for (size_t i = 0; i < package.card.size(); ++i) {
            bool onCard =
                card.Exists(package.card[i]) && card.Read(package.card[i]) == Content(package.card[i]);
            bool installed = device.Exists(Nand(package.installedAs[i])) &&
                             device.Read(Nand(package.installedAs[i])) == Content(package.card[i]);
            EXPECT_TRUE(onCard || installed) << where << ": " << WideToUtf8(package.card[i]) << " lost";
            wholePackageOnCard = wholePackageOnCard && onCard;
        }
        EXPECT_EQ(4096u, std::filesystem::file_size(device.Native(L"\\NAND").parent_path() / ".state" /
                                                    "eeprom.bin"))
            << where;
        EXPECT_EQ(0x5A, device.OptionByte(kEarlierByte)) << where;

        DWORD rerunType = 0;
        EXPECT_EQ(0, Upgrade(&rerunType)) << where;
        if (wholePackageOnCard) {
            EXPECT_EQ(package.type, rerunType) << where;
        }
        EXPECT_EQ(finalFolder, device.List(L"\\NAND\\ZORV")) << where;
        EXPECT_EQ(finalNand, device.List(L"\\NAND")) << where;
        EXPECT_EQ(finalRecord, device.List(L"\\NAND\\ZORV.record")) << where;
        for (size_t i = 0; i < package.card.size(); ++i)
            EXPECT_EQ(Content(package.card[i]), device.Read(Nand(package.installedAs[i])))
                << where << ": " << WideToUtf8(package.installedAs[i]);
        if (copyMode) {
            EXPECT_EQ(finalCard, card.List()) << where;
        }
        if (package.installedAs[0] == L"Zorv.exe") {
            EXPECT_EQ(code, device.OptionByte(2070)) << where;
        }
        EXPECT_EQ(byte2094, device.OptionByte(2094)) << where;
        if (!cut || testing::Test::HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Packages, PowerCut, testing::ValuesIn(PowerCutCases()), PowerCutName);

// What an interrupted run left is put back or removed, never installed: the next run ends
// exactly as an uninterrupted one.
TEST(Leftovers, AreRestoredOrRemovedByTheNextRun)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, std::string>> left; // device path, content
        bool removeInstalledProgram;
    } cases[] = {
        {"old program waiting as .zorvold", {{Nand(L"Zorv.exe.zorvold"), kOldProgram}}, true},
        {"stale .zorvold beside its file", {{Nand(L"car_old.dll.zorvold"), "older"}}, false},
        {"staged files",
         {{L"\\NAND\\ZORV.new\\Zorv.exe", "half"}, {L"\\NAND\\ZORV.new\\car_k5.dll", "x"}},
         false},
    };
    const Package& package = kPackages[0];
    TestDevice reference;
    Prepare(reference, CardFolder(reference, false), package, false);
    ASSERT_EQ(0, Upgrade(nullptr));
    for (const Case& c : cases) {
        TestDevice device;
        Prepare(device, CardFolder(device, false), package, false);
        if (c.removeInstalledProgram) std::filesystem::remove(device.Native(Nand(L"Zorv.exe")));
        for (const auto& [path, content] : c.left)
            device.Put(path, content);
        EXPECT_EQ(0, Upgrade(nullptr)) << c.what;
        EXPECT_EQ(reference.List(L"\\NAND\\ZORV"), device.List(L"\\NAND\\ZORV")) << c.what;
        EXPECT_EQ(reference.List(L"\\NAND"), device.List(L"\\NAND")) << c.what;
        EXPECT_EQ(Content(package.card[0]), device.Read(Nand(L"Zorv.exe"))) << c.what;
        EXPECT_EQ(reference.DebugLog(), device.DebugLog()) << c.what;
    }

    // With a firmware-only card the old program comes back and stays.
    TestDevice device;
    const Package& firmware = kPackages[3];
    Prepare(device, CardFolder(device, false), firmware, false);
    std::filesystem::rename(device.Native(Nand(L"Zorv.exe")), device.Native(Nand(L"Zorv.exe.zorvold")));
    EXPECT_EQ(0, Upgrade(nullptr));
    EXPECT_EQ(kOldProgram, device.Read(Nand(L"Zorv.exe")));
    EXPECT_FALSE(device.Exists(Nand(L"Zorv.exe.zorvold")));
}

// ---- Faults inside a copy ----------------------------------------------------------------
struct ResultRecorder : InstallObserver {
    void OnStep(const PlanStep& step, const CString&, const CString&, int result) override
    {
        results.push_back({step.kind, result});
    }
    std::vector<std::pair<StepKind, int>> results;
};

// Each kind of fault in the program's copy and in a library's, in both modes: a failure
// reported, the whole package left on the card, and a program in the installation folder.
TEST(FaultMatrix, FailedCopiesKeepTheCardAndAProgram)
{
    struct Fault {
        const char* what;
        zhost::FaultCall call;
        bool onSource; // the fault's path: the card file, else the destination
        DWORD error;
        bool missing; // the card file is gone instead
    } faults[] = {
        {"missing source", zhost::FaultCall::CopyFile, false, 0, true},
        {"unwritable destination", zhost::FaultCall::CopyFile, false, ERROR_ACCESS_DENIED, false},
        {"flash full half-way", zhost::FaultCall::WriteData, false, ERROR_DISK_FULL, false},
        {"card pulled half-way", zhost::FaultCall::ReadData, true, ERROR_NOT_READY, false},
    };
    const Package& package = kPackages[0];
    for (const Fault& fault : faults) {
        for (size_t target : {size_t{0}, size_t{2}}) {
            for (bool copyMode : {false, true}) {
                TestDevice device;
                Prepare(device, CardFolder(device, false), package, copyMode);
                CZorvSetupDlg dialog;
                dialog.ExamineCard();
                const std::wstring name = package.card[target];
                const std::string where = std::string(fault.what) + " in " + WideToUtf8(name) +
                                          (copyMode ? ", copy mode" : ", move mode");
                if (fault.missing) {
                    std::filesystem::remove(device.Native(Card(name)));
                } else {
                    // Files are staged before they take their place.
                    std::wstring path =
                        fault.onSource ? Card(name) : L"\\NAND\\ZORV.new\\" + package.installedAs[target];
                    zhost::InjectFault(fault.call, path, fault.error);
                }
                device.ClearDebugLog();
                ResultRecorder recorder;
                int failed = dialog.RunInstallPlan(&recorder);
                zhost::ClearFaults();
                EXPECT_EQ(1, failed) << where;
                std::string log = device.DebugLog();
                // A file missing before the plan starts is refused by its check; the others fail as they run.
                const std::string failure = fault.missing
                                                ? "\tplan check fail: missing from the card !!! \r\n"
                                                : "\tfile Copy fail !!! \r\n";
                EXPECT_NE(std::string::npos, log.find(WideToUtf8(Card(name)) + failure))
                    << where << ": " << log;
                for (size_t i = 0; i < package.card.size(); ++i)
                    if (i != target || !fault.missing) {
                        EXPECT_EQ(Content(package.card[i]), device.Read(Card(package.card[i])))
                            << where << ": " << WideToUtf8(package.card[i]);
                    }
                EXPECT_FALSE(device.Exists(L"\\NAND\\ZORV.new")) << where;
                if (target == 0 || fault.missing) {
                    // The program's copy failed, or the plan was refused: nothing in the installation
                    // folder changed.
                    EXPECT_EQ((std::vector<std::string>{"ZORV.ini", "Zorv.exe", "car_old.dll"}),
                              device.List(L"\\NAND\\ZORV"))
                        << where;
                    EXPECT_EQ(kOldProgram, device.Read(Nand(L"Zorv.exe"))) << where;
                    EXPECT_EQ(0xFF, device.OptionByte(2070)) << where;
                } else {
                    EXPECT_EQ(Content(package.card[0]), device.Read(Nand(L"Zorv.exe"))) << where;
                    EXPECT_FALSE(device.Exists(Nand(package.installedAs[target]))) << where;
                }
            }
        }
    }
}

// ---- Card files that are no regular files ---------------------------------------------------
TEST(BadCardFiles, FailLikeAMissingFileAndNeverBlock)
{
    enum class Kind { Fifo, Folder, DanglingLink, TruncatedPe, GarbagePe };
    struct Case {
        const char* what;
        Kind kind;
    } cases[] = {{"FIFO", Kind::Fifo},
                 {"folder", Kind::Folder},
                 {"dangling link", Kind::DanglingLink},
                 {"truncated PE", Kind::TruncatedPe},
                 {"garbage PE", Kind::GarbagePe}};
    const Package& package = kPackages[0];
    for (const Case& c : cases) {
        for (size_t target : {size_t{2}, size_t{3}}) { // a library, a firmware image
            TestDevice device;
            Prepare(device, CardFolder(device, false), package, false);
            const std::wstring name = package.card[target];
            const std::filesystem::path native = device.Native(Card(name));
            std::filesystem::remove(native);
            std::string pe = VersionedPe("1.0.0.1", "1.0.0.1");
            bool regular = false;
            switch (c.kind) {
            case Kind::Fifo:
                ASSERT_EQ(0, mkfifo(native.c_str(), 0644));
                break;
            case Kind::Folder:
                std::filesystem::create_directory(native);
                break;
            case Kind::DanglingLink:
                std::filesystem::create_symlink("nowhere.dll", native);
                break;
            case Kind::TruncatedPe:
                device.Put(Card(name), pe.substr(0, pe.size() / 3));
                regular = true;
                break;
            case Kind::GarbagePe:
                device.Put(Card(name), "MZ" + std::string(500, '\x7f'));
                regular = true;
                break;
            }
            const std::string where = std::string(c.what) + " as " + WideToUtf8(name);
            CZorvSetupDlg dialog;
            dialog.ExamineCard(); // reads versions: must not block on the FIFO
            if (c.kind == Kind::DanglingLink && target == 2) {
                // Missing to detection as well: the type without the vehicle library; the plan
                // of the card as it was is run below all the same.
                EXPECT_EQ(2u, dialog.m_Update_Zorv) << where;
                dialog.m_Update_Zorv = package.type;
            }
            ASSERT_EQ(package.type, dialog.m_Update_Zorv) << where;
            device.ClearDebugLog();
            ResultRecorder recorder;
            int failed = dialog.RunInstallPlan(&recorder);
            if (!regular && target == 2) {
                // A library that is no file is refused before anything changes.
                EXPECT_EQ(1, failed) << where;
                EXPECT_TRUE(recorder.results.empty()) << where;
                EXPECT_EQ(kOldProgram, device.Read(Nand(L"Zorv.exe"))) << where;
                EXPECT_TRUE(device.Exists(Card(package.card[0]))) << where << ": the card keeps the package";
                continue;
            }
            ASSERT_EQ(8u, recorder.results.size()) << where; // C, P, L, L and the four patterns of A100
            int result = recorder.results[target + 1].second;
            if (regular) {
                // Odd content is still a file: installed as it is.
                EXPECT_EQ(0, failed) << where;
                EXPECT_EQ(kStepDone, result) << where;
            } else {
                // A firmware pattern whose only match is no file matches nothing.
                EXPECT_EQ(0, failed) << where;
                EXPECT_EQ(kStepNoMatch, result) << where;
                EXPECT_FALSE(device.Exists(Nand(name))) << where;
            }
        }
    }
}

} // namespace
#endif
