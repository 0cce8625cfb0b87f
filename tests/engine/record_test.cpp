// The install record and the history: written at the end of every install, kept across installs
// (an ok, a failed and a stopped one), a torn last entry dropped, never lost by a power cut.
#include "upgrade_support.h"

#include "engine/InstallObserver.h"
#include "engine/InstallRecord.h"

#include <filesystem>
#include <set>

#ifndef _WIN32
#include "host/host_device.h"
#endif

namespace {

constexpr const wchar_t* kHistory = L"\\NAND\\ZORV.record\\history.txt";
constexpr const wchar_t* kRecordFolder = L"\\NAND\\ZORV.record";
// What an install that has ended leaves in the record folder: the step file is gone.
const std::vector<std::string> kEnded = {"history.txt", "record.txt"};

// Type 3 (clear, program, two libraries, four firmware patterns) on the card.
void PutType3(const TestDevice& device)
{
    for (const wchar_t* name : {L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll", L"A100_B_QN_P_0001.bin"})
        device.Put(Card(name), "new " + WideToUtf8(name));
    device.Put(Card(L"quellon_test.txt"), "");
    device.MakeFolder(L"\\NAND\\ZORV");
}

// Stops the plan before the step numbered `stopAt` (1-based, plan order).
struct StopBefore : InstallObserver {
    explicit StopBefore(int step) : stopAt(step) {}
    void OnStep(const PlanStep&, const CString&, const CString&, int) override { ++ended; }
    bool StopRequested() override { return ended + 1 >= stopAt; }
    int stopAt, ended = 0;
};

int Install(InstallObserver* observer = nullptr, bool* stopped = nullptr)
{
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    const int failed = dialog.RunInstallPlan(observer);
    if (stopped) *stopped = dialog.m_bInstallStopped;
    return failed;
}

TEST(InstallRecord, RecordsEveryInstalledFileAtTheEnd)
{
    TestDevice device;
    PutType3(device);
    ASSERT_EQ(0, Install()) << device.DebugLog();
    InstallRecord record;
    ASSERT_TRUE(ReadInstallRecord(&record));
    EXPECT_EQ(3u, record.type);
    EXPECT_EQ("ZorvRefit", record.program);
    std::string names;
    for (const RecordedFile& file : record.files)
        names += WideToUtf8(file.name) + " ";
    // What the folder holds: the plan's files and the program's record (info.txt).
    EXPECT_EQ("A100_B_QN_P_0001.bin car_k5.dll car_mr.dll info.txt Zorv.exe ", names);
    ASSERT_EQ(5u, record.files.size());
    EXPECT_EQ(std::string("new Zorv_mr.exe").size(), record.files[4].bytes);
    // SHA-256 of "new Zorv_mr.exe"
    EXPECT_EQ("11ae37cdc2815fbe26d9d11b4da491fb49f9ca21ce8c839ade80c3b21cd5bd43", record.files[4].sha256);
    const std::vector<RecordedFile> now = HashInstalledFiles();
    ASSERT_EQ(record.files.size(), now.size());
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i].sha256, record.files[i].sha256) << WideToUtf8(now[i].name);
    EXPECT_EQ(kEnded, device.List(kRecordFolder));
}

// A stopped install's history keeps how far it went, with no step file beside it; a rerun
// finishes it.
TEST(InstallRecord, AStoppedInstallKeepsItsStepsInTheHistory)
{
    TestDevice device;
    PutType3(device);
    StopBefore stop(4);
    bool stopped = false;
    EXPECT_EQ(0, Install(&stop, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(std::vector<std::string>{"history.txt"}, device.List(kRecordFolder));
    HistoryEntry unfinished;
    ASSERT_TRUE(FindUnfinishedInstall(&unfinished));
    EXPECT_EQ(InstallResult::Stopped, unfinished.result);
    EXPECT_EQ(3, unfinished.stepsDone);
    EXPECT_EQ(0, Install());
    EXPECT_FALSE(FindUnfinishedInstall(&unfinished));
    EXPECT_EQ(kEnded, device.List(kRecordFolder));
}

// The record and the history are made from the SHA256SUMS the check read and checked: a card
// whose manifest changes once the check has passed puts none of its new sums in them.
TEST(InstallRecord, TakesTheSumsTheCheckChecked)
{
    TestDevice device;
    PutType3(device);
    const char* const kSums[][2] = {
        {"11ae37cdc2815fbe26d9d11b4da491fb49f9ca21ce8c839ade80c3b21cd5bd43", "Zorv_mr.exe"},
        {"320222c2e57781b9fd509dc0128b41f4295d5e6f15d3ecc5c0a49a53dbb3d7c8", "car_k5.dll"},
        {"743e4cd3a00e12650696ab30cc4c58cb80b5ab65d38bc62fc30acdb2056e7da9", "car_mr.dll"},
        {"9ff8e19ebf67d722a2e5379be256ce6250e2eed0da16bd7e4a2f8a58279cf2d2", "A100_B_QN_P_0001.bin"}};
    std::string checked, changed;
    for (const auto& sum : kSums) {
        checked += std::string(sum[0]) + "  " + sum[1] + "\n";
        changed += std::string(64, 'e') + "  " + sum[1] + "\n";
    }
    device.Put(Card(L"SHA256SUMS"), checked);
    // SHA-256 of `checked`, as sha256sum gives it.
    const std::string kCheckedDigest = "7b32880e893bc1ceab2a294937bcd31349b1e001cf49260875166773e3d23a81";
    struct ChangeTheManifest : InstallObserver {
        explicit ChangeTheManifest(const TestDevice& d, const std::string& text) : device(d), bytes(text) {}
        void OnSignatureChecked(const SignatureCheck&) override { device.Put(Card(L"SHA256SUMS"), bytes); }
        void OnStep(const PlanStep&, const CString&, const CString&, int) override {}
        const TestDevice& device;
        std::string bytes;
    } change(device, changed);
    ASSERT_EQ(0, Install(&change)) << device.DebugLog();
    ASSERT_EQ(changed, device.Read(Card(L"SHA256SUMS"))) << "changed after the check";

    InstallRecord record;
    ASSERT_TRUE(ReadInstallRecord(&record));
    EXPECT_EQ(kCheckedDigest, record.manifest);
    const std::vector<HistoryEntry> history = ReadInstallHistory();
    ASSERT_EQ(1u, history.size());
    EXPECT_EQ(kCheckedDigest, history[0].manifest);
    const std::vector<RecordedFile> now = HashInstalledFiles();
    ASSERT_EQ(now.size(), record.files.size());
    for (size_t i = 0; i < now.size(); ++i)
        EXPECT_EQ(now[i].sha256, record.files[i].sha256) << WideToUtf8(now[i].name);
    ASSERT_EQ(L"Zorv.exe", record.files.back().name);
    EXPECT_EQ(kSums[0][0], record.files.back().sha256);
}

// The record takes a checked sum only for a file that still has the size the check read: one
// written over after its copy (here with other bytes of another size) is read back.
TEST(InstallRecord, ReadsBackAFileThatIsNotTheSizeChecked)
{
    TestDevice device;
    PutType3(device);
    // sha256sum of "new Zorv_mr.exe".
    device.Put(Card(L"SHA256SUMS"),
               "11ae37cdc2815fbe26d9d11b4da491fb49f9ca21ce8c839ade80c3b21cd5bd43  Zorv_mr.exe\n");
    struct Overwrite : InstallObserver {
        explicit Overwrite(const TestDevice& d) : device(d) {}
        void OnStep(const PlanStep& step, const CString&, const CString&, int result) override
        {
            if (step.kind == StepKind::Program && result == kStepDone)
                device.Put(Nand(L"Zorv.exe"), "written over after its copy");
        }
        const TestDevice& device;
    } overwrite(device);
    ASSERT_EQ(0, Install(&overwrite)) << device.DebugLog();
    InstallRecord record;
    ASSERT_TRUE(ReadInstallRecord(&record));
    ASSERT_EQ(L"Zorv.exe", record.files.back().name);
    EXPECT_EQ(std::string("written over after its copy").size(), record.files.back().bytes);
    // sha256sum of "written over after its copy".
    EXPECT_EQ("958f7a18381b07ba10fc0d34b2dc2cfd4a685ab4d82bb465b5d7b386386ac501", record.files.back().sha256);
}

#ifndef _WIN32
std::string Results(const std::vector<HistoryEntry>& entries)
{
    std::string text;
    for (const HistoryEntry& entry : entries)
        text += std::string(text.empty() ? "" : " ") + InstallResultName(entry.result) + ":" +
                std::to_string(entry.stepsDone) + "/" + std::to_string(entry.steps);
    return text;
}

TEST(InstallRecord, HistoryKeepsOkFailedAndStoppedInstalls)
{
    TestDevice device;
    PutType3(device);
    ASSERT_EQ(0, Install());
    InstallRecord first;
    ASSERT_TRUE(ReadInstallRecord(&first));

    // A library that cannot be placed: the install fails, the record stays the last good one's.
    zhost::InjectFault(zhost::FaultCall::MoveFile, Nand(L"car_mr.dll"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, Install());
    zhost::ClearFaults();
    InstallRecord after;
    ASSERT_TRUE(ReadInstallRecord(&after));
    EXPECT_EQ(first.when + first.files[0].sha256, after.when + after.files[0].sha256);

    bool stopped = false;
    StopBefore stop(3);
    EXPECT_EQ(0, Install(&stop, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ("ok:8/8 failed:8/8 stopped:2/8", Results(ReadInstallHistory()));
    HistoryEntry unfinished;
    ASSERT_TRUE(FindUnfinishedInstall(&unfinished));
    EXPECT_EQ(2, unfinished.stepsDone);

    // A rerun finishes it: nothing is unfinished any more.
    EXPECT_EQ(0, Install());
    EXPECT_FALSE(FindUnfinishedInstall(&unfinished));

    // A torn last entry is dropped, the rest stays.
    const std::string text = device.Read(kHistory);
    std::filesystem::resize_file(device.Native(kHistory), text.size() - 20);
    EXPECT_EQ("ok:8/8 failed:8/8 stopped:2/8", Results(ReadInstallHistory()));
    device.Put(kHistory, text.substr(0, text.size() - 1) + "x\n");
    EXPECT_EQ("ok:8/8 failed:8/8 stopped:2/8", Results(ReadInstallHistory()));
}

// The history holds the last 100 installs.
TEST(InstallRecord, HistoryIsBounded)
{
    TestDevice device;
    PutType3(device);
    for (int i = 0; i < 102; ++i)
        ASSERT_EQ(0, Install()) << i;
    EXPECT_EQ(kHistoryLength, ReadInstallHistory().size());
}

// A power cut after any call of an install leaves the earlier entries whole, and the last one
// running with the steps it had done (or not there yet); the next install goes on from there
// and, ended, leaves no step file.
TEST(InstallRecord, APowerCutNeverLosesTheHistory)
{
    struct CountSteps : InstallObserver {
        void OnStep(const PlanStep&, const CString&, const CString&, int) override { ++ended; }
        int ended = 0;
    };
    std::set<int> reported; // the steps done that unfinished installs were seen with
    for (int calls = 0;; ++calls) {
        TestDevice device;
        PutType3(device);
        ASSERT_EQ(0, Install());
        zhost::CutPowerAfter(calls);
        CountSteps steps;
        Install(&steps);
        const bool cut = zhost::PowerIsOff();
        zhost::ClearFaults();
        const std::vector<HistoryEntry> entries = ReadInstallHistory();
        ASSERT_GE(entries.size(), 1u) << calls;
        ASSERT_LE(entries.size(), 2u) << calls;
        EXPECT_EQ(InstallResult::Ok, entries[0].result) << calls;
        if (entries.size() == 2 && cut) {
            HistoryEntry unfinished;
            const bool ended = entries[1].result == InstallResult::Ok;
            EXPECT_EQ(!ended, FindUnfinishedInstall(&unfinished)) << calls;
            // A step is entered before the observer hears of it; a cut inside the step file's
            // write leaves the history's figure.
            if (!ended) {
                EXPECT_LE(unfinished.stepsDone, steps.ended + 1) << calls;
                reported.insert(unfinished.stepsDone);
            }
        }
        EXPECT_EQ(0, Install()) << calls;
        const std::vector<HistoryEntry> later = ReadInstallHistory();
        EXPECT_EQ(InstallResult::Ok, later.back().result) << calls;
        EXPECT_EQ(entries.size() + 1, later.size()) << calls;
        EXPECT_EQ(kEnded, device.List(kRecordFolder)) << calls;
        if (!cut || testing::Test::HasFailure()) break;
    }
    // Every step done is told while the install has not ended.
    EXPECT_EQ((std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}), reported);
}
#endif

} // namespace
