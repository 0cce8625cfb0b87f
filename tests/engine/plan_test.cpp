// The installation plans: what the installation folder, the card, the option store, "info.txt"
// and the debug log hold after each plan shape, in copy mode (test card) and move mode.
#include "upgrade_support.h"

#include "engine/PlanTables.h"

#include <algorithm>
#include <set>

namespace {

// The shape decides what becomes of the old installation folder. Full and SingleProgram start from
// an emptied folder, ProgramOnly keeps the old files but loses "ZORV.ini", and FirmwareOnly keeps
// them with the settings. The checks below treat Full and SingleProgram alike; the rows differ in
// libraries, images and byte 2094.
enum class Shape { ProgramOnly, Full, SingleProgram, FirmwareOnly };

// One row of the table. Where the shape has a program, it must be the first entry of installs,
// because the checks treat index 0 as the file that is renamed to "Zorv.exe".
struct PlanCase {
    DWORD type;
    Shape shape;
    std::vector<std::wstring> card;     // card files besides the stray one
    // The order counts: the expected log is built in this order and compared as one string.
    std::vector<std::wstring> installs; // card files the plan installs, in order
    // Also the number expected after "zorvtype :" in the program's log line, so one value checks
    // both the log and the option store.
    int code;                           // byte 2070 afterwards (0xFF: never written)
    // 0 for the SingleProgram rows and 1 for the other shapes, firmware only included.
    int byte2094;
    std::wstring marker; // created in the installation folder, or empty
};

// What the installation folder holds before every plan.
const std::vector<std::wstring> kPrior = {L"A100_B_QN_P_0001.bin", L"ZORV.ini", L"Zorv.exe",
                                          L"Zorv_type_18.txt", L"car_old.dll"};

// Brings expected names into the form the device listing is compared with: UTF-8, in byte order,
// without repeats. Repeats do occur: for ProgramOnly, "Zorv.exe" comes once from kPrior and once
// from the installed program, yet the folder holds one such file.
std::vector<std::string> Sorted(std::vector<std::wstring> names)
{
    std::vector<std::string> result;
    for (const std::wstring& name : names)
        result.push_back(WideToUtf8(name));
    // The sort has to come first, as std::unique drops equal names only when they are neighbours.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// Gives each file content that names it, so a file copied under another's name fails the byte
// comparison.
std::string Bytes(const std::wstring& name)
{
    return "content of " + WideToUtf8(name);
}

// Decides three expectations together: whether the first install is renamed and logged with a
// code, whether "info.txt" is written, and which bytes "Zorv.exe" must hold.
bool HasProgram(Shape shape)
{
    return shape != Shape::FirmwareOnly;
}

// The bool is the mode: true for copy with a test card, false for move.
class Plans : public testing::TestWithParam<std::tuple<PlanCase, bool>> {};

// Fills a fresh device, lets ExamineCard detect the type from the card, runs the plan, then builds
// the expected folder, log, record and card from the row. Detection is therefore tested along with
// the plan: a row's card files must lead to its type.
TEST_P(Plans, LeaveTheFolderCardAndRecordsAsTheShapeSays)
{
    const PlanCase& c = std::get<0>(GetParam());
    const bool copyMode = std::get<1>(GetParam());
    const std::string what = "type " + std::to_string(c.type) + (copyMode ? " copy" : " move");

    TestDevice device;
    // The old contents differ from anything the card carries, so an old "Zorv.exe" left in place
    // cannot pass for the new one.
    for (const std::wstring& name : kPrior)
        device.Put(Nand(name), "old " + WideToUtf8(name));
    // A subfolder with a file in it: the emptying shapes must remove it too, the others must leave
    // it.
    device.Put(Nand(L"backup\\Zorv.exe"), "older");
    for (const std::wstring& name : c.card) {
        // The length test guards the subtraction: size() is unsigned, so a name shorter than four
        // characters would wrap round and compare would throw. "Zorv.exe" has 8 characters, so its
        // last four start at index 4.
        bool program = name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0;
        device.Put(Card(name), program ? VersionedPe("5.0.0.1", "FW 5") : Bytes(name));
    }
    // Belongs to no plan, so it must still be on the card after a move.
    device.Put(Card(L"notes.txt"), "stray");
    // This file's presence is what makes a test card; the m_TestCard assertion below confirms it.
    // It is put before the listing is taken, so its survival is checked as well.
    if (copyMode) device.Put(Card(L"quellon_test.txt"), "");
    // Taken before ExamineCard, so a change made to the card during detection would show up too.
    std::vector<std::string> cardBefore = device.List(L"\\Storage Card\\ZORV");

    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    // A wrong type would run another row's plan and make the later checks meaningless, so the test
    // stops here.
    ASSERT_EQ(c.type, dialog.m_Update_Zorv) << what;
    ASSERT_EQ(copyMode ? 1 : 0, dialog.m_TestCard) << what;
    // Sets the lines the record must repeat. The last one is empty, which must still give a "FWVER
    // = " line, and the Korean name makes the record's encoding part of the check.
    SetOffered(dialog, L"올뉴카니발(3세대)", L"5.0.0.1", L"");
    // Drops what was logged up to here, because the log is later compared in full with the plan's
    // own lines.
    device.ClearDebugLog();

    EXPECT_EQ(0, dialog.RunInstallPlan()) << what;

    // The installation folder.
    std::vector<std::wstring> expected;
    // For the other two shapes expected stays empty at this point, as their folder is cleared
    // before anything is copied.
    if (c.shape == Shape::ProgramOnly || c.shape == Shape::FirmwareOnly) {
        expected = kPrior;
        expected.push_back(L"backup");
    }
    // The old settings go with a new program, while FirmwareOnly keeps them.
    if (c.shape == Shape::ProgramOnly)
        expected.erase(std::find(expected.begin(), expected.end(), L"ZORV.ini"));
    std::string log;
    for (size_t i = 0; i < c.installs.size(); ++i) {
        const std::wstring& name = c.installs[i];
        // Just the first install can be the program; with FirmwareOnly even index 0 is an ordinary
        // file that keeps its name.
        bool program = i == 0 && HasProgram(c.shape);
        expected.push_back(program ? L"Zorv.exe" : name);
        std::string source = WideToUtf8(Card(name));
        // The log names the card's file, not "Zorv.exe". For type 46 the line is the card path of
        // "Zorv_sm.exe", a tab and "file Copy Complete, zorvtype :211 ", with a space before the
        // line end.
        if (program) {
            log += source + "\tfile Copy Complete, zorvtype :" + std::to_string(c.code) + " \r\n";
        } else {
            log += source + "\tfile Copy Complete\r\n";
            // Images get a second line, which ends in a bare "\n" unlike the others; a library
            // gets one line.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, L".bin") == 0)
                log += source + "   find file\n";
        }
    }
    // The deletion is logged once, before the first copy. ProgramOnly loses "ZORV.ini" without
    // such a line.
    if (c.shape == Shape::Full || c.shape == Shape::SingleProgram)
        log = "Files Zorv File Delete Done \r\n" + log;
    if (!c.marker.empty()) expected.push_back(c.marker);
    if (HasProgram(c.shape)) expected.push_back(L"info.txt");
    // Compares the whole listing, so a file too many fails as surely as a missing one.
    EXPECT_EQ(Sorted(expected), device.List(L"\\NAND\\ZORV")) << what;
    EXPECT_EQ(log, device.DebugLog()) << what;

    // Installed files carry the card's bytes; markers are empty; the record holds the offered lines.
    for (size_t i = 0; i < c.installs.size(); ++i) {
        bool program = i == 0 && HasProgram(c.shape);
        std::string bytes = program ? VersionedPe("5.0.0.1", "FW 5") : Bytes(c.installs[i]);
        EXPECT_EQ(bytes, device.Read(Nand(program ? L"Zorv.exe" : c.installs[i]))) << what;
    }
    // For type 52 the marker has the name of an old file, "Zorv_type_18.txt". The listing cannot
    // tell the two apart, but the old one held text and the new one must be empty. Type 77's
    // marker must be empty although its name ends in ".exe".
    if (!c.marker.empty()) {
        EXPECT_EQ("", device.Read(Nand(c.marker))) << what;
    }
    if (HasProgram(c.shape)) {
        EXPECT_EQ("VEHICLE = 올뉴카니발(3세대)\r\nAPPVER = 5.0.0.1\r\nFWVER = \r\n",
                  device.Read(Nand(L"info.txt")))
            << what;
    }
    EXPECT_EQ(c.code, device.OptionByte(2070)) << what;
    EXPECT_EQ(c.byte2094, device.OptionByte(2094)) << what;

    // The card: unchanged in copy mode; in move mode without what was installed.
    std::vector<std::string> cardAfter = cardBefore;
    // Files on the card that the plan passes over stay there: for type 61 "car_2013hg.dll" remains
    // while "car_2013k7.dll" is moved.
    if (!copyMode) {
        for (const std::wstring& name : c.installs)
            cardAfter.erase(std::remove(cardAfter.begin(), cardAfter.end(), WideToUtf8(name)),
                            cardAfter.end());
    }
    EXPECT_EQ(cardAfter, device.List(L"\\Storage Card\\ZORV")) << what;
}

// The card and installs lists differ where a plan must leave a matching-looking file alone, such
// as the "A900" image of type 97. Rows can also differ in type by one file: "Zorv_lx.exe" alone is
// type 82, and with "car_lexus.dll" it is type 83.
const PlanCase kPlanCases[] = {
    {1,
     Shape::ProgramOnly,
     {L"Zorv_mr.exe", L"A100_B_QN_P_0007.bin", L"A100_A_QN_P_0007.bin", L"A100_A_QN_N_0007.bin",
      L"D100_B_QN_P_0007.bin"},
     {L"Zorv_mr.exe", L"A100_B_QN_P_0007.bin", L"A100_A_QN_P_0007.bin", L"A100_A_QN_N_0007.bin",
      L"D100_B_QN_P_0007.bin"},
     215,
     1,
     L""},
    {4,
     Shape::Full,
     {L"Zorv_mr.exe", L"car_k5.dll", L"car_avante.dll", L"A100_B_QN_P_0007.bin", L"A100_A_QN_P_0007.bin",
      L"A100_A_QN_N_0007.bin", L"D100_B_QN_P_0007.bin"},
     {L"Zorv_mr.exe", L"car_k5.dll", L"car_avante.dll", L"A100_B_QN_P_0007.bin", L"A100_A_QN_P_0007.bin",
      L"A100_A_QN_N_0007.bin", L"D100_B_QN_P_0007.bin"},
     215,
     1,
     L""},
    // Patterns without a match are passed over.
    {2,
     Shape::Full,
     {L"Zorv_mr.exe", L"car_k5.dll", L"D100_B_QN_P_0001.bin"},
     {L"Zorv_mr.exe", L"car_k5.dll", L"D100_B_QN_P_0001.bin"},
     215,
     1,
     L""},
    {36,
     Shape::Full,
     {L"Zorv_smart.exe", L"car_sdm.dll", L"car_scv.dll", L"A400_B_QN_P_0108.bin", L"D200_B_QN_P_0031.bin"},
     {L"Zorv_smart.exe", L"car_sdm.dll", L"car_scv.dll", L"A400_B_QN_P_0108.bin", L"D200_B_QN_P_0031.bin"},
     226,
     1,
     L""},
    {20,
     Shape::ProgramOnly,
     {L"Zorv_smart.exe", L"D200_B_QN_P_0031.bin"},
     {L"Zorv_smart.exe", L"D200_B_QN_P_0031.bin"},
     226,
     1,
     L""},
    {49,
     Shape::Full,
     {L"zorv_can.exe", L"car_hg.dll", L"car_k7.dll", L"C100_B_QN_P_0003.bin", L"C500_B_QN_0003.bin",
      L"D300_B_QN_P_0003.bin"},
     {L"zorv_can.exe", L"car_hg.dll", L"car_k7.dll", L"C100_B_QN_P_0003.bin", L"C500_B_QN_0003.bin",
      L"D300_B_QN_P_0003.bin"},
     216,
     1,
     L""},
    {61,
     Shape::Full,
     {L"Zorv_2013hg.exe", L"car_2013hg.dll", L"car_2013k7.dll", L"C400_B_QN_P_0001.bin"},
     {L"Zorv_2013hg.exe", L"car_2013k7.dll", L"C400_B_QN_P_0001.bin"},
     229,
     1,
     L""},
    {73,
     Shape::Full,
     {L"Zorv_tft43_vcr.exe", L"car_tft43_kia.dll", L"A500_B_QN_P_0003.bin"},
     {L"Zorv_tft43_vcr.exe", L"car_tft43_kia.dll", L"A500_B_QN_P_0003.bin"},
     231,
     1,
     L"Zorv_tft43_vcr.txt"},
    {77,
     Shape::Full,
     {L"Zorv_tft43_vcv.exe", L"car_tft43_kia.dll"},
     {L"Zorv_tft43_vcv.exe", L"car_tft43_kia.dll"},
     231,
     1,
     L"Zorv_tft43_vcv.exe"},
    {62,
     Shape::Full,
     {L"Zorv_tft43_hd.exe", L"car_tft43_hd.dll", L"A500_B_QN_P_0001.bin"},
     {L"Zorv_tft43_hd.exe", L"car_tft43_hd.dll", L"A500_B_QN_P_0001.bin"},
     230,
     1,
     L"Zorv_tft43_hd.txt"},
    {43,
     Shape::SingleProgram,
     {L"Zorv.exe", L"A100_B_QN_P_0009.bin"},
     {L"Zorv.exe"},
     201,
     0,
     L"Zorv_type_01.txt"},
    {46, Shape::SingleProgram, {L"Zorv_sm.exe"}, {L"Zorv_sm.exe"}, 211, 0, L"Zorv_type_11.txt"},
    {52, Shape::SingleProgram, {L"Zorv_capt.exe"}, {L"Zorv_capt.exe"}, 218, 0, L"Zorv_type_18.txt"},
    {81, Shape::SingleProgram, {L"Zorv_newcapt.exe"}, {L"Zorv_newcapt.exe"}, 233, 0, L"Zorv_type_33.txt"},
    {83,
     Shape::Full,
     {L"Zorv_lx.exe", L"car_lexus.dll", L"A100_B_QN_P_0009.bin"},
     {L"Zorv_lx.exe", L"car_lexus.dll"},
     234,
     1,
     L""},
    {82, Shape::ProgramOnly, {L"Zorv_lx.exe"}, {L"Zorv_lx.exe"}, 234, 1, L""},
    {111, Shape::ProgramOnly, {L"Zorv_bkr.exe"}, {L"Zorv_bkr.exe"}, 24, 1, L""},
    {112, Shape::Full, {L"Zorv_bkr.exe", L"car_bkr.dll"}, {L"Zorv_bkr.exe", L"car_bkr.dll"}, 24, 1, L""},
    {90,
     Shape::ProgramOnly,
     {L"Zorv_2015hg.exe", L"C500_B_QN_0001.bin", L"D300_B_QN_P_0001.bin"},
     {L"Zorv_2015hg.exe", L"C500_B_QN_0001.bin", L"D300_B_QN_P_0001.bin"},
     238,
     1,
     L""},
    {95,
     Shape::Full,
     {L"Zorv_qashqai.exe", L"car_qashqai.dll", L"Qashqai_QN0301.bin"},
     {L"Zorv_qashqai.exe", L"car_qashqai.dll", L"Qashqai_QN0301.bin"},
     240,
     1,
     L""},
    {97,
     Shape::Full,
     {L"Zorv_sportsD.exe", L"car_sports.dll", L"A950_B_QN_N_0001.bin", L"A900_B_QN_N_0001.bin"},
     {L"Zorv_sportsD.exe", L"car_sports.dll", L"A950_B_QN_N_0001.bin"},
     241,
     1,
     L""},
    {89,
     Shape::Full,
     {L"Zorv_rexton.exe", L"car_rexton.dll", L"A600_A_QN_N_0002.bin", L"A600_B_QN_N_0002.bin"},
     {L"Zorv_rexton.exe", L"car_rexton.dll", L"A600_A_QN_N_0002.bin", L"A600_B_QN_N_0002.bin"},
     237,
     1,
     L""},
    // Firmware only: images added, everything else (record, option byte 2070) as it was.
    {105,
     Shape::FirmwareOnly,
     {L"C200_B_QN_N_0002.bin", L"D300_B_QN_P_0002.bin", L"A100_A_QN_N_0002.bin"},
     {L"C200_B_QN_N_0002.bin", L"D300_B_QN_P_0002.bin"},
     0xFF,
     1,
     L""},
    {100, Shape::FirmwareOnly, {L"A500_B_QN_P_0002.bin"}, {L"A500_B_QN_P_0002.bin"}, 0xFF, 1, L""},
    {110, Shape::FirmwareOnly, {L"A800_B_QN_N_0002.bin"}, {L"A800_B_QN_N_0002.bin"}, 0xFF, 1, L""},
};

// Runs each row twice, first in move mode (false), then in copy mode (true): 25 rows give 50
// tests.
INSTANTIATE_TEST_SUITE_P(Shapes, Plans, testing::Combine(testing::ValuesIn(kPlanCases), testing::Bool()));

// ---- Plans without a detection ---------------------------------------------------------------
TEST(PlanWithoutType, ChangesNothingAndLogsNothing)
{
    // Values without a plan: zero, the gaps right after 68 and 77, the number following 112, and
    // the largest DWORD. The plan still returns 0 for them, so the return value does not tell
    // "nothing to do" from a finished installation.
    for (DWORD type : {0u, 69u, 78u, 113u, 0xFFFFFFFFu}) {
        TestDevice device;
        device.Put(Nand(L"ZORV.ini"), "settings");
        device.Put(Card(L"Zorv_mr.exe"), "program");
        // With a program and an image on the card, a plan chosen by mistake would have something
        // to install and would be noticed.
        device.Put(Card(L"A500_B_QN_P_0001.bin"), "image");
        CZorvSetupDlg dialog;
        dialog.m_Update_Zorv = type;
        EXPECT_EQ(0, dialog.RunInstallPlan()) << type;
        EXPECT_EQ(std::vector<std::string>{"ZORV.ini"}, device.List(L"\\NAND\\ZORV")) << type;
        EXPECT_EQ(2u, device.List(L"\\Storage Card\\ZORV").size()) << type;
        EXPECT_EQ("", device.DebugLog()) << type;
        // 0xFF is what the store reads for a byte that was never written.
        EXPECT_EQ(0xFF, device.OptionByte(2070)) << type;
        EXPECT_EQ(0xFF, device.OptionByte(2094)) << type;
    }
}

// In copy mode the card can serve again: a second run installs the same files again.
TEST(PlanCopyMode, RunsAgainFromTheSameCard)
{
    TestDevice device;
    // Makes just the parent folder, so the first run does not begin with a filled installation
    // folder as the second does.
    device.MakeFolder(L"\\NAND");
    for (const wchar_t* name :
         {L"Zorv_tft43_vsl.exe", L"car_tft43_kia.dll", L"A500_B_QN_P_0003.bin", L"quellon_test.txt"})
        device.Put(Card(name), WideToUtf8(name));
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    ASSERT_EQ(75u, dialog.m_Update_Zorv);
    EXPECT_EQ(0, dialog.RunInstallPlan());
    // The second run must reproduce this listing from a folder that already holds the first run's
    // files.
    std::vector<std::string> first = device.List(L"\\NAND\\ZORV");
    // Gives the marker content, so that a marker merely left in place can be told from one written
    // anew.
    device.Put(Nand(L"Zorv_tft43_vsl.txt"), "not empty any more");
    // The card is not examined again: type and mode must outlive the first run in the dialog.
    EXPECT_EQ(0, dialog.RunInstallPlan());
    EXPECT_EQ(first, device.List(L"\\NAND\\ZORV"));
    EXPECT_EQ("", device.Read(Nand(L"Zorv_tft43_vsl.txt"))); // the marker is truncated again
    // The program, library and image plus the test card file; nothing was moved off.
    EXPECT_EQ(4u, device.List(L"\\Storage Card\\ZORV").size());
}

// Every plan installs its program as "Zorv.exe" with its zorvtype, whatever the type.
TEST(PlanAllTypes, EveryProgramTypeInstallsItsProgramWithItsCode)
{
    // Types that share a program share its code, so one entry covers them.
    struct Group {
        const wchar_t* program;
        int code;
        std::vector<DWORD> types;
    } groups[] = {
        {L"Zorv_mr.exe", 215, {1, 2, 3, 10, 19}},
        {L"Zorv_smart.exe", 226, {20, 21, 22, 27, 28, 36, 42}},
        {L"Zorv.exe", 201, {43}},
        {L"Zorv_cansm.exe", 202, {44, 45}},
        {L"Zorv_sm.exe", 211, {46}},
        {L"zorv_can.exe", 216, {47, 48, 49}},
        {L"zorv_krd.exe", 217, {50, 51}},
        {L"Zorv_capt.exe", 218, {52}},
        {L"Zorv_new_krd.exe", 225, {53, 54}},
        {L"Zorv_cangm.exe", 227, {55, 56}},
        {L"Zorv_2013rsm.exe", 228, {57, 58}},
        {L"Zorv_2013hg.exe", 229, {59, 60, 61}},
        {L"Zorv_tft43_vmax.exe", 230, {68}},
        {L"Zorv_tft43_vstr2015.exe", 231, {76}},
        {L"Zorv_turismo.exe", 232, {79, 80}},
        {L"Zorv_newcapt.exe", 233, {81}},
        {L"Zorv_lx.exe", 234, {82, 83}},
        {L"Zorv_korandoc2014.exe", 235, {84, 85}},
        {L"Zorv_spk.exe", 236, {86, 87}},
        {L"Zorv_rexton.exe", 237, {88, 89}},
        {L"Zorv_2015hg.exe", 238, {90, 91}},
        {L"Zorv_sports.exe", 239, {92, 93}},
        {L"Zorv_qashqai.exe", 240, {94, 95}},
        {L"Zorv_sportsD.exe", 241, {96, 97}},
        {L"Zorv_tivoli.exe", 242, {98, 99}},
        {L"Zorv_bkr.exe", 24, {111, 112}},
    };
    for (const Group& g : groups) {
        // A new device and dialog for each type, so that neither the program nor the code of the
        // type before can satisfy the checks.
        for (DWORD type : g.types) {
            TestDevice device;
            device.MakeFolder(L"\\NAND\\ZORV");
            device.Put(Card(g.program), "program");
            // The plan runs only with every file it installs by name on the card.
            const InstallPlan* plan = FindInstallPlan(type);
            // A null library means the plan names none in that place. Images are left off the card
            // on purpose of the row's smallness: patterns without a match do not stop a plan. Each
            // type listed above must have a plan, since the result is used without a check.
            for (const wchar_t* library : {plan->library1, plan->library2})
                if (library) device.Put(Card(library), "library");
            device.Put(Card(L"quellon_test.txt"), "");
            CZorvSetupDlg dialog;
            // ExamineCard is not called, so mode and type are set by hand. The card then needs no
            // files that matter for detection alone.
            dialog.m_TestCard = 1;
            dialog.m_Update_Zorv = type;
            EXPECT_EQ(0, dialog.RunInstallPlan()) << type;
            EXPECT_EQ("program", device.Read(Nand(L"Zorv.exe"))) << type;
            // A miss once under Wine with other suites running: say what the store held then.
            EXPECT_EQ(g.code, device.OptionByte(2070))
                << type << ", option store of " << device.Read(L"\\.state\\eeprom.bin").size()
                << " bytes, listed: " << ::testing::PrintToString(device.List(L"\\.state"))
                << "\ndebug log:\n" << device.DebugLog();
        }
    }
}

} // namespace
