// Failures while installing: what is kept, what is logged, what RunInstallPlan reports.
#include "upgrade_support.h"

#include "engine/InstallObserver.h"
#include "upgrader/CardUpgrade.h"

#ifndef _WIN32
#include "host/host_device.h"
#endif

namespace {

// The line that CopyUpdateFile logs when a single install fails, led by the full card path. Tests
// compare it with the whole log, so it also proves that nothing else was logged.
const std::string kFailLine(const std::wstring& source)
{
    return WideToUtf8(Card(source)) + "\tfile Copy fail !!! \r\n";
}
// The line of the check that RunInstallPlan makes before its first step. Its wording differs from
// kFailLine, so the log shows whether a source was refused beforehand or failed during its
// install.
std::string kCheckLine(const std::wstring& source)
{
    return WideToUtf8(Card(source)) + "\tplan check fail: missing from the card !!! \r\n";
}

// A source missing on the card: one line, no record, the installed file kept, result 0.
TEST(CopyUpdateFile, MissingSourceKeepsTheInstalledFileAndWritesNoRecord)
{
    // m_TestCard selects how the file leaves the card: 1 copies it and keeps the source, 0 moves
    // it. A missing source must end the same way in both.
    for (int copyMode : {0, 1}) {
        TestDevice device;
        device.Put(Nand(L"Zorv.exe"), "installed");
        CZorvSetupDlg dialog;
        dialog.m_TestCard = copyMode;
        EXPECT_EQ(0, dialog.CopyUpdateFile(Card(L"Zorv_mr.exe").c_str(), Nand(L"Zorv.exe").c_str()))
            << copyMode;
        EXPECT_EQ("installed", device.Read(Nand(L"Zorv.exe"))) << copyMode;
        // An exact listing, so a half-written file or a set-aside copy of the old one left in the
        // folder would fail here.
        EXPECT_EQ(std::vector<std::string>{"Zorv.exe"}, device.List(L"\\NAND\\ZORV")) << copyMode;
        EXPECT_EQ(kFailLine(L"Zorv_mr.exe"), device.DebugLog()) << copyMode;
        // Both option bytes still read 0xFF, their value while no install has written them. A
        // successful install writes 2094, and a program with a zorvtype also writes that number to
        // 2070.
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << copyMode;
        EXPECT_EQ(0xFF, device.OptionByte(2094)) << copyMode;
        EXPECT_FALSE(device.Exists(Nand(L"info.txt"))) << copyMode;
    }
}

TEST(CopyUpdateFile, ReplacesAnExistingDestinationInBothModes)
{
    for (int copyMode : {0, 1}) {
        TestDevice device;
        device.Put(Nand(L"car_k5.dll"), "old");
        device.Put(Card(L"car_k5.dll"), "new");
        CZorvSetupDlg dialog;
        dialog.m_TestCard = copyMode;
        EXPECT_EQ(1, dialog.CopyUpdateFile(Card(L"car_k5.dll").c_str(), Nand(L"car_k5.dll").c_str()));
        EXPECT_EQ("new", device.Read(Nand(L"car_k5.dll"))) << copyMode;
        EXPECT_EQ(std::vector<std::string>{"car_k5.dll"}, device.List(L"\\NAND\\ZORV")) << copyMode;
        // True only for copy mode: after a move the source has to be gone from the card.
        EXPECT_EQ(copyMode == 1, device.Exists(Card(L"car_k5.dll"))) << copyMode;
        EXPECT_EQ(WideToUtf8(Card(L"car_k5.dll")) + "\tfile Copy Complete\r\n", device.DebugLog())
            << copyMode;
        // A library has no zorvtype, so 2070 stays at 0xFF and the log line carries no number,
        // while 2094 still becomes 1 for the completed install.
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << copyMode;
        EXPECT_EQ(1, device.OptionByte(2094)) << copyMode;
    }
}

// The zorvtype rows match the whole source path exactly, case included.
TEST(CopyUpdateFile, ASourceSpelledInAnotherCaseMatchesNoRow)
{
    TestDevice device;
    // CopyUpdateFile is called alone here, without ClearInstallFolder, which otherwise creates a
    // missing installation folder.
    device.MakeFolder(L"\\NAND\\ZORV");
    device.Put(Card(L"zorv_can.exe"), "program");
    CZorvSetupDlg dialog;
    // The card holds zorv_can.exe but the path says Zorv_can.exe. The file system finds it
    // regardless of case and the copy succeeds, yet no zorvtype row matches the string, so neither
    // 2070 nor info.txt is written.
    EXPECT_EQ(1, dialog.CopyUpdateFile(Card(L"Zorv_can.exe").c_str(), Nand(L"Zorv.exe").c_str()));
    EXPECT_EQ("program", device.Read(Nand(L"Zorv.exe")));
    EXPECT_EQ(WideToUtf8(Card(L"Zorv_can.exe")) + "\tfile Copy Complete\r\n", device.DebugLog());
    EXPECT_EQ(0xFF, device.OptionByte(2070));
    EXPECT_EQ(1, device.OptionByte(2094));
    EXPECT_FALSE(device.Exists(Nand(L"info.txt")));
}

TEST(CopyUpdateFile, TypeMarkerProgramRecordsInItsOrder)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    device.Put(Card(L"Zorv_sm.exe"), "program");
    // A marker left by an earlier install. The install has to empty it rather than keep the old
    // content.
    device.Put(Nand(L"Zorv_type_11.txt"), "stale");
    CZorvSetupDlg dialog;
    // These three names are what info.txt must hold afterwards, in the order vehicle, application
    // version, firmware version.
    SetOffered(dialog, L"SM(뉴아트,임프)", L"others", L"others");
    EXPECT_EQ(1, dialog.CopyUpdateFile(Card(L"Zorv_sm.exe").c_str(), Nand(L"Zorv.exe").c_str()));
    EXPECT_EQ("", device.Read(Nand(L"Zorv_type_11.txt")));
    EXPECT_EQ(211, device.OptionByte(2070));
    // The two programs with a marker file tested here, this one and Zorv_capt.exe, leave 0 in
    // 2094, where Zorv_mr.exe and files without a zorvtype leave 1.
    EXPECT_EQ(0, device.OptionByte(2094));
    EXPECT_EQ(WideToUtf8(Card(L"Zorv_sm.exe")) + "\tfile Copy Complete, zorvtype :211 \r\n",
              device.DebugLog());
    EXPECT_EQ("VEHICLE = SM(뉴아트,임프)\r\nAPPVER = others\r\nFWVER = others\r\n",
              device.Read(Nand(L"info.txt")));
}

// Only the first image a pattern matches is installed; the others stay on the card.
TEST(CopyFirmwareImage, InstallsOneImagePerPattern)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    device.Put(Card(L"A500_B_QN_P_0001.bin"), "one");
    device.Put(Card(L"A500_B_QN_P_0002.bin"), "two");
    // A folder whose name fits the pattern. It must be neither installed nor removed, whichever
    // position the search returns it in.
    device.MakeFolder(Card(L"A500_B_QN_P_dir.bin"));
    CZorvSetupDlg dialog;
    CString name;
    EXPECT_EQ(1, dialog.CopyFirmwareImage(L"A500_B_QN_P_*.bin", &name));
    std::vector<std::string> installed = device.List(L"\\NAND\\ZORV");
    ASSERT_EQ(1u, installed.size());
    // Either image is accepted, because which one the search finds first is left open here; the
    // checks after it follow the name that was really installed.
    EXPECT_TRUE(installed[0] == "A500_B_QN_P_0001.bin" || installed[0] == "A500_B_QN_P_0002.bin")
        << installed[0];
    EXPECT_EQ(installed[0], U8(name));
    // Three entries were put on the card and two remain, so the installed image was moved away and
    // the second match was not touched.
    EXPECT_EQ(2u, device.List(L"\\Storage Card\\ZORV").size()); // the other image and the folder
    std::string source = WideToUtf8(Card(Utf8ToWide(installed[0])));
    // The copy logs its own line first, then the pattern search adds one for the same source. That
    // second line ends in a bare line feed, unlike the others.
    EXPECT_EQ(source + "\tfile Copy Complete\r\n" + source + "   find file\n", device.DebugLog());

    // A pattern that matches only a folder, or nothing, installs nothing and logs nothing.
    device.ClearDebugLog();
    // No match has a result of its own, apart from the 0 of a failed install, so that the plan can
    // leave it out of its failure count. The first pattern fits only the folder, the second fits
    // nothing.
    EXPECT_EQ(CZorvSetupDlg::kFirmwareNoMatch, dialog.CopyFirmwareImage(L"A500_B_QN_P_d*.bin"));
    EXPECT_EQ(CZorvSetupDlg::kFirmwareNoMatch, dialog.CopyFirmwareImage(L"A1000_B_QN_P_*.bin"));
    EXPECT_EQ("", device.DebugLog());
}

TEST(ClearInstallFolder, EmptyOrMissingFolderLogsNothingAndIsLeftEmpty)
{
    // When the folder is missing only its parent exists, and the clear has to create it. Either
    // way there was nothing to delete, so the line about a finished delete must not appear.
    for (bool exists : {false, true}) {
        TestDevice device;
        device.MakeFolder(exists ? L"\\NAND\\ZORV" : L"\\NAND");
        CZorvSetupDlg dialog;
        EXPECT_EQ(0, dialog.ClearInstallFolder());
        EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV")) << exists;
        EXPECT_TRUE(device.List(L"\\NAND\\ZORV").empty()) << exists;
        EXPECT_EQ("", device.DebugLog()) << exists;
    }
}

TEST(ClearInstallFolder, RemovesFilesAndSubfolders)
{
    TestDevice device;
    device.Put(Nand(L"Zorv.exe"), "x");
    device.Put(Nand(L"ZORV.ini"), "x");
    // Puts a file inside a subfolder, so the clear has to remove a folder that is not empty. One
    // log line covers all three files.
    device.Put(Nand(L"logs\\today.txt"), "x");
    CZorvSetupDlg dialog;
    EXPECT_EQ(0, dialog.ClearInstallFolder());
    EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV"));
    EXPECT_TRUE(device.List(L"\\NAND\\ZORV").empty());
    EXPECT_EQ("Files Zorv File Delete Done \r\n", device.DebugLog());
}

// ---- RunInstallPlan's result and the program that left the card ----------------------------------
struct Recorded {
    StepKind kind;
    std::string source;
    int result;
};
// Listens to both ways in which an install can fail. A source refused by the check never becomes a
// step, so it is counted apart from the steps and their results.
class Recorder : public InstallObserver {
  public:
    void OnStep(const PlanStep& step, const CString& source, const CString&, int result) override
    {
        steps.push_back({step.kind, U8(source), result});
    }
    void OnPlanCheckFailed(const PlanCheckFailure&) override { ++checkFailures; }
    std::vector<Recorded> steps;
    int checkFailures = 0;
};

// Each source the plan's check refuses counts, as each install that fails; a firmware pattern
// without a match never does.
TEST(RunInstallPlan, CountsTheInstallsThatFailedButNotPatternsWithoutMatch)
{
    // failed is the expected result of RunInstallPlan. The type 49 row shows that the check reads
    // on after the first missing file: two libraries are gone and both count.
    struct Case {
        DWORD type;
        std::vector<std::wstring> card;
        int failed;
    } cases[] = {
        {4, {L"Zorv_mr.exe", L"car_k5.dll", L"car_avante.dll"}, 0},       // no image at all
        {3, {L"Zorv_mr.exe", L"car_k5.dll", L"A100_B_QN_P_0001.bin"}, 1}, // vehicle library gone
        {49, {L"zorv_can.exe", L"D300_B_QN_P_0001.bin"}, 2},              // both libraries gone
        {1, {L"A100_B_QN_P_0001.bin"}, 1},                                // program gone
        {105, {}, 0},                                                     // nothing matches
    };
    for (const Case& c : cases) {
        TestDevice device;
        device.MakeFolder(L"\\NAND\\ZORV");
        for (const std::wstring& name : c.card)
            device.Put(Card(name), WideToUtf8(name));
        CZorvSetupDlg dialog;
        // The type is set directly instead of by ExamineCard, because a card with files missing
        // would select another type or none.
        dialog.m_Update_Zorv = c.type;
        Recorder recorder;
        EXPECT_EQ(c.failed, dialog.RunInstallPlan(&recorder)) << c.type;
        // Adds up what the observer heard, refused sources plus failed steps, which must equal the
        // returned number. Steps ending in kStepNoMatch are left out, so the type 105 row gives 0
        // both ways.
        int failedSteps = recorder.checkFailures;
        for (const Recorded& step : recorder.steps)
            failedSteps += step.result == kStepFailed;
        EXPECT_EQ(c.failed, failedSteps) << c.type;
    }
}

// A firmware step is heard with the card file its pattern installed, the paths that the card door
// foresaw before the plan ran; a pattern that matches nothing has none.
TEST(RunInstallPlan, FirmwareStepsAreHeardWithTheImagesTheCardDoorForesaw)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    device.Put(Card(L"C200_B_QN_N_0107.bin"), "c200");
    device.Put(Card(L"D300_B_QN_P_0031.bin"), "d300");
    device.Put(Card(L"quellon_test.txt"));
    // One entry for each pattern of the plan, in plan order. The middle one finds nothing on this
    // card, yet it is still heard as a step, with an empty source.
    const std::vector<Recorded> expected = {
        {StepKind::Firmware, "\\Storage Card\\ZORV\\C200_B_QN_N_0107.bin", kStepDone},
        {StepKind::Firmware, "", kStepNoMatch},
        {StepKind::Firmware, "\\Storage Card\\ZORV\\D300_B_QN_P_0031.bin", kStepDone},
    };
    CardUpgrade card(CardUpgrade::Examination::PrepareInstall);
    ASSERT_EQ(105u, card.UpdateType()); // firmware set C200 alone
    // Has to be read before Install, which moves the images off the card; afterwards the same
    // patterns would find nothing.
    const std::vector<ForeseenStep> foreseen = card.Plan();
    ASSERT_EQ(expected.size(), foreseen.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].source, U8(foreseen[i].source)) << i;
        // Takes the file name after the last backslash. For the empty source rfind gives npos, and
        // npos + 1 wraps to 0, so the name is empty too and substr does not throw.
        const std::string name = expected[i].source.substr(expected[i].source.rfind('\\') + 1);
        EXPECT_EQ(expected[i].source.empty() ? "" : "\\NAND\\ZORV\\" + name, U8(foreseen[i].destination))
            << i;
        EXPECT_EQ(expected[i].source.empty() ? 0 : 1, foreseen[i].present) << i;
    }
    Recorder recorder;
    EXPECT_EQ(0, card.Install(&recorder));
    ASSERT_EQ(expected.size(), recorder.steps.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].source, recorder.steps[i].source) << i;
        EXPECT_EQ(expected[i].result, recorder.steps[i].result) << i;
    }
}

// Update type 3 on a card without "car_mr.dll": refused before the clear, so that the installed
// libraries stay with the installed program.
TEST(RunInstallPlan, ALibraryMissingFromTheCardStopsThePlanBeforeTheClear)
{
    TestDevice device;
    device.Put(Nand(L"Zorv.exe"), "installed");
    // A library from an earlier install that type 3 does not bring. It can only survive if the
    // clear never ran.
    device.Put(Nand(L"car_old.dll"), "old");
    for (const wchar_t* name :
         {L"Zorv_mr.exe", L"car_k5.dll", L"A100_B_QN_P_0001.bin", L"D100_B_QN_P_0001.bin"})
        device.Put(Card(name), "x");
    CZorvSetupDlg dialog;
    dialog.m_Update_Zorv = 3;
    EXPECT_EQ(1, dialog.RunInstallPlan());
    EXPECT_EQ((std::vector<std::string>{"Zorv.exe", "car_old.dll"}), device.List(L"\\NAND\\ZORV"));
    EXPECT_EQ(WideToUtf8(Card(L"car_mr.dll")) + "\tplan check fail: missing from the card !!! \r\n",
              device.DebugLog());
    // All four files are still on the card: the sources that were present were not moved before
    // the missing one was noticed.
    EXPECT_EQ(4u, device.List(L"\\Storage Card\\ZORV").size());
    EXPECT_EQ(0xFF, device.OptionByte(2094));
}

// A plan whose program cannot be copied from the card changes nothing in the installation folder:
// one failure line, the failure reported, the rest of the plan not run.
TEST(RunInstallPlan, ProgramGoneFromTheCardLeavesTheInstallationAlone)
{
    for (DWORD type : {4u, 43u, 62u}) {
        TestDevice device;
        device.MakeFolder(L"\\NAND");
        // The files of all three tested types together, so that in each round the program removed
        // below is the only source missing.
        for (const wchar_t* name : {L"Zorv_mr.exe", L"car_k5.dll", L"car_avante.dll", L"A100_B_QN_P_0001.bin",
                                    L"Zorv.exe", L"Zorv_tft43_hd.exe", L"car_tft43_hd.dll"})
            device.Put(Card(name), "x");
        CZorvSetupDlg dialog;
        dialog.ExamineCard();
        ASSERT_EQ(4u, dialog.m_Update_Zorv); // the card decides 4; the type under test is set below
        dialog.m_Update_Zorv = type;
        device.Put(Nand(L"Zorv.exe"), "installed");
        device.Put(Nand(L"ZORV.ini"), "settings");
        const wchar_t* program = type == 4 ? L"Zorv_mr.exe" : type == 43 ? L"Zorv.exe" : L"Zorv_tft43_hd.exe";
        // Removed after the examination, as if the file vanished between selecting the type and
        // installing. The check therefore has to look at the card again when the plan starts.
        std::filesystem::remove(device.Native(Card(program)));
        device.ClearDebugLog();

        Recorder recorder;
        EXPECT_EQ(1, dialog.RunInstallPlan(&recorder)) << type;
        // The settings file must survive as well as the program. The listing is in byte order,
        // where the capital O of ZORV.ini comes before the small o of Zorv.exe.
        EXPECT_EQ((std::vector<std::string>{"ZORV.ini", "Zorv.exe"}), device.List(L"\\NAND\\ZORV")) << type;
        EXPECT_EQ("installed", device.Read(Nand(L"Zorv.exe"))) << type;
        EXPECT_EQ(kCheckLine(program), device.DebugLog()) << type;
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << type;
        EXPECT_TRUE(device.Exists(Card(L"car_k5.dll"))) << type;
        EXPECT_EQ(1, recorder.checkFailures) << type;
        EXPECT_TRUE(recorder.steps.empty()) << type << ": no step runs";
    }
}

// A folder that carries the program's name is no program either.
TEST(RunInstallPlan, AFolderInPlaceOfTheProgramLeavesTheInstallationAlone)
{
    TestDevice device;
    device.Put(Nand(L"Zorv.exe"), "installed");
    device.MakeFolder(Card(L"Zorv_sm.exe"));
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    // The examination goes by the name alone and still selects type 46 for a folder. It is the
    // check in RunInstallPlan that tells a folder from a file, and it logs a reason different from
    // that for a missing source.
    ASSERT_EQ(46u, dialog.m_Update_Zorv);
    device.ClearDebugLog();
    EXPECT_EQ(1, dialog.RunInstallPlan());
    EXPECT_EQ(std::vector<std::string>{"Zorv.exe"}, device.List(L"\\NAND\\ZORV"));
    EXPECT_EQ(WideToUtf8(Card(L"Zorv_sm.exe")) +
                  "\tplan check fail: not a regular file (a folder or a device in its place) !!! \r\n",
              device.DebugLog());
}

#ifndef _WIN32
// ---- Faults the host build can inject ----------------------------------------------------------
class InjectedFault : public testing::Test {
  protected:
    void SetUp() override
    {
        device.Put(Nand(L"Zorv.exe"), "installed");
        device.Put(Card(L"Zorv_mr.exe"), "new program");
    }
    // Faults belong to the host layer and not to the device object, so one that is still armed
    // would reach into the next test.
    void TearDown() override { zhost::ClearFaults(); }
    int Install(int copyMode)
    {
        dialog.m_TestCard = copyMode;
        return dialog.CopyUpdateFile(Card(L"Zorv_mr.exe").c_str(), Nand(L"Zorv.exe").c_str());
    }
    // The state after a failed install: old program in place, new one still on the card, no extra
    // file on either side, one failure line, option bytes untouched. It compares the whole log, so
    // a test that installs twice has to clear the log in between.
    void ExpectUnchanged(int copyMode)
    {
        EXPECT_EQ("installed", device.Read(Nand(L"Zorv.exe"))) << copyMode;
        EXPECT_EQ(std::vector<std::string>{"Zorv.exe"}, device.List(L"\\NAND\\ZORV")) << copyMode;
        EXPECT_EQ("new program", device.Read(Card(L"Zorv_mr.exe"))) << copyMode;
        EXPECT_EQ(std::vector<std::string>{"Zorv_mr.exe"}, device.List(L"\\Storage Card\\ZORV")) << copyMode;
        EXPECT_EQ(kFailLine(L"Zorv_mr.exe"), device.DebugLog()) << copyMode;
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << copyMode;
        EXPECT_EQ(0xFF, device.OptionByte(2094)) << copyMode;
    }
    TestDevice device;
    CZorvSetupDlg dialog;
};

// A copy or move that fails (a full flash) leaves the installed file as it was.
TEST_F(InjectedFault, FailedTransferKeepsTheInstalledFile)
{
    // Copy mode meets the fault in CopyFile, move mode in MoveFile, hence the two tests. Each
    // fault strikes at the transfer itself, before the installed file may be touched.
    zhost::InjectFault(zhost::FaultCall::CopyFile, L"", ERROR_DISK_FULL, 1);
    EXPECT_EQ(0, Install(1));
    ExpectUnchanged(1);
}

TEST_F(InjectedFault, FailedMoveKeepsTheInstalledFileAndTheCardFile)
{
    zhost::InjectFault(zhost::FaultCall::MoveFile, L"", ERROR_DISK_FULL, 1);
    EXPECT_EQ(0, Install(0));
    ExpectUnchanged(0);
}

// The new file is complete but cannot take the destination's name: the old one comes back and
// the new one goes back to the card (move) or away (copy).
TEST_F(InjectedFault, FailedReplaceRestoresTheInstalledFile)
{
    // Both rounds share one device, so the second also relies on the first having put everything
    // back.
    for (int copyMode : {1, 0}) {
        device.ClearDebugLog();
        // The fault is tied to the destination name, so the transfer off the card succeeds and
        // only the final rename fails, in copy mode too. It may strike just once: bringing the old
        // program back needs the same name and would otherwise fail as well.
        zhost::InjectFault(zhost::FaultCall::MoveFile, Nand(L"Zorv.exe"), ERROR_ACCESS_DENIED, 1);
        EXPECT_EQ(0, Install(copyMode));
        ExpectUnchanged(copyMode);
    }
}

TEST_F(InjectedFault, UnopenableRecordSkipsInfoButWritesTheBytes)
{
    // No count is given, so each attempt to open info.txt fails until TearDown. The install still
    // returns 1 and writes 215 and 1, so the option bytes do not depend on the text record.
    zhost::InjectFault(zhost::FaultCall::OpenStream, Nand(L"info.txt"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, Install(0));
    EXPECT_EQ("new program", device.Read(Nand(L"Zorv.exe")));
    EXPECT_FALSE(device.Exists(Nand(L"info.txt")));
    EXPECT_EQ(215, device.OptionByte(2070));
    EXPECT_EQ(1, device.OptionByte(2094));
}

TEST_F(InjectedFault, MarkerThatCannotBeCreatedIsIgnored)
{
    device.Put(Card(L"Zorv_capt.exe"), "captiva");
    // Only the marker is blocked. The program, both option bytes, info.txt and the log line with
    // 218 must come out as if the marker had been written.
    zhost::InjectFault(zhost::FaultCall::CreateFile, Nand(L"Zorv_type_18.txt"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(1, dialog.CopyUpdateFile(Card(L"Zorv_capt.exe").c_str(), Nand(L"Zorv.exe").c_str()));
    EXPECT_FALSE(device.Exists(Nand(L"Zorv_type_18.txt")));
    EXPECT_EQ(218, device.OptionByte(2070));
    EXPECT_EQ(0, device.OptionByte(2094));
    EXPECT_TRUE(device.Exists(Nand(L"info.txt")));
    EXPECT_EQ(WideToUtf8(Card(L"Zorv_capt.exe")) + "\tfile Copy Complete, zorvtype :218 \r\n",
              device.DebugLog());
}

TEST_F(InjectedFault, FailedShellDeleteLogsNothingAndThePlanGoesOn)
{
    zhost::InjectFault(zhost::FaultCall::FileOperation, L"", ERROR_ACCESS_DENIED);
    // With the clear failing, this old library stays beside the newly installed files. The plan
    // still returns 0, since a failed clear does not count as a failed install.
    device.Put(Nand(L"car_old.dll"), "old");
    device.Put(Card(L"car_k5.dll"), "k5");
    dialog.m_Update_Zorv = 2;
    EXPECT_EQ(0, dialog.RunInstallPlan());
    EXPECT_EQ((std::vector<std::string>{"Zorv.exe", "car_k5.dll", "car_old.dll", "info.txt"}),
              device.List(L"\\NAND\\ZORV"));
    EXPECT_EQ("new program", device.Read(Nand(L"Zorv.exe")));
    EXPECT_EQ(std::string::npos, device.DebugLog().find("Delete Done")) << device.DebugLog();
}

// A plan step that fails through the platform counts like a missing file.
TEST_F(InjectedFault, PlanReportsEveryFailedInstall)
{
    device.Put(Card(L"car_k5.dll"), "k5");
    device.Put(Card(L"car_mr.dll"), "mr");
    device.Put(Card(L"A100_B_QN_P_0001.bin"), "image");
    zhost::InjectFault(zhost::FaultCall::MoveFile, L"", ERROR_DISK_FULL);
    dialog.m_Update_Zorv = 3;
    // Four sources fail: the program, two libraries and the one image. The check had passed them
    // all, and the plan goes on after the first failed step, or the result would be 1. Patterns
    // without an image on the card add nothing.
    EXPECT_EQ(4, dialog.RunInstallPlan());
    EXPECT_EQ(4u, device.List(L"\\Storage Card\\ZORV").size());
}
#endif

} // namespace
