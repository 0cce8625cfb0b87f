// What the card offers: the update type from the names in the card folder.
#include "engine_support.h"

#include "detection/DetectionTable.h"

#include <set>

namespace {

// One row of the table below. Each name becomes a one-byte file in the card's ZORV folder, so only
// names can decide the result, and the order of the names in a row carries no meaning for
// detection.
struct DetectionCase {
    std::vector<std::wstring> files; // in the card folder
    // Value of m_Update_Zorv after the search; 0 means no package, and then DetectCardPackage must
    // also return FALSE.
    DWORD expected;
};

// The device parameter is not used in the body; it makes the caller show that a TestDevice exists
// before detection runs. The update type is read from the dialog's member, while the BOOL result
// goes out through found when the caller asks for it.
DWORD Detect(const TestDevice&, CZorvSetupDlg& dialog, BOOL* found = nullptr)
{
    BOOL result = dialog.DetectCardPackage();
    if (found) *found = result;
    return dialog.m_Update_Zorv;
}

class DetectionCases : public testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionCases, YieldsTheUpdateType)
{
    TestDevice device;
    // Made explicitly because the first row has no files: that row is about an empty folder, and a
    // missing folder has its own test below.
    device.MakeFolder(L"\\Storage Card\\ZORV");
    std::string names;
    for (const std::wstring& file : GetParam().files) {
        device.Put(Card(file), "x");
        names += WideToUtf8(file) + " ";
    }
    CZorvSetupDlg dialog;
    // No row expects 77, so a search that leaves the member untouched when nothing matches would
    // fail the rows that expect 0.
    dialog.m_Update_Zorv = 77; // detection starts from 0 itself
    BOOL found = FALSE;
    DWORD type = Detect(device, dialog, &found);
    EXPECT_EQ(GetParam().expected, type) << "card: " << names;
    // The two outputs must agree: a nonzero type exactly when the result is TRUE. Comparing with
    // FALSE accepts any nonzero BOOL.
    EXPECT_EQ(type != 0, found != FALSE) << "card: " << names;
}

INSTANTIATE_TEST_SUITE_P(
    Card, DetectionCases,
    testing::Values(
        DetectionCase{{}, 0}, DetectionCase{{L"car_k5.dll", L"car_mr.dll", L"car_sdm.dll", L"notes.txt"}, 0},
        DetectionCase{{L"Zorv_mr.exe"}, 1}, DetectionCase{{L"Zorv_mr.exe", L"car_k5.dll"}, 2},
        DetectionCase{{L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll"}, 3},
        DetectionCase{{L"Zorv_mr.exe", L"car_strx.dll", L"car_vera2014.dll"}, 16},
        DetectionCase{{L"Zorv_mr.exe", L"car_vera2014.dll"}, 19},
        DetectionCase{{L"Zorv_mr.exe", L"Zorv.exe", L"car_avante.dll"}, 4},
        DetectionCase{{L"Zorv_mr.exe", L"Zorv.exe"}, 1}, DetectionCase{{L"Zorv_mr.exe", L"car_sdm.dll"}, 1},
        DetectionCase{{L"Zorv_smart.exe"}, 20}, DetectionCase{{L"Zorv_smart.exe", L"car_sdm.dll"}, 21},
        DetectionCase{{L"Zorv_smart.exe", L"car_si30.dll", L"car_sk3.dll"}, 22},
        DetectionCase{{L"Zorv_smart.exe", L"car_sk3.dll"}, 27},
        DetectionCase{{L"Zorv_smart.exe", L"car_sk3.dll", L"car_smr.dll"}, 28},
        DetectionCase{{L"Zorv_smart.exe", L"car_smr.dll"}, 28},
        DetectionCase{{L"Zorv_smart.exe", L"car_sk3.dll", L"car_smr.dll", L"car_scv.dll"}, 36},
        DetectionCase{{L"Zorv_smart.exe", L"car_sdm.dll", L"car_sgr.dll"}, 33},
        DetectionCase{{L"Zorv_smart.exe", L"car_smd.dll", L"car_scv.dll"}, 29},
        DetectionCase{{L"Zorv_smart.exe", L"car_sk5_2015.dll", L"car_scv.dll", L"car_sdm.dll"}, 42},
        DetectionCase{{L"Zorv_smart.exe", L"car_sanstr.dll", L"car_sstr.dll"}, 26},
        DetectionCase{{L"Zorv.exe", L"car_k5.dll"}, 43},
        DetectionCase{{L"Zorv_cansm.exe", L"car_newsm5.dll"}, 45},
        DetectionCase{{L"Zorv_sm.exe", L"Zorv_capt.exe"}, 46}, DetectionCase{{L"zorv_can.exe"}, 47},
        DetectionCase{{L"zorv_can.exe", L"car_hg.dll"}, 48},
        DetectionCase{{L"zorv_can.exe", L"car_hg.dll", L"car_k7.dll"}, 49},
        DetectionCase{{L"zorv_can.exe", L"car_k7.dll"}, 49},
        DetectionCase{{L"zorv_krd.exe", L"car_korandoc.dll"}, 51}, DetectionCase{{L"Zorv_capt.exe"}, 52},
        DetectionCase{{L"Zorv_new_krd.exe", L"car_korandoc_new.dll"}, 54},
        DetectionCase{{L"Zorv_cangm.exe"}, 55}, DetectionCase{{L"Zorv_2013rsm.exe", L"car_2013rsm.dll"}, 58},
        DetectionCase{{L"Zorv_2013hg.exe", L"car_2013hg.dll", L"car_2013k7.dll"}, 61},
        DetectionCase{{L"Zorv_2013hg.exe", L"car_2013hg.dll"}, 60},
        DetectionCase{{L"Zorv_tft43_hd.exe", L"car_tft43_hd.dll"}, 62},
        DetectionCase{{L"Zorv_tft43_vyf.exe", L"Zorv_tft43_kia.exe"}, 63},
        DetectionCase{{L"Zorv_tft43_vcv.exe", L"Zorv_tft43_vstr2015.exe"}, 76},
        DetectionCase{{L"Zorv_turismo.exe", L"car_turismo.dll"}, 80},
        DetectionCase{{L"Zorv_newcapt.exe"}, 81},
        DetectionCase{{L"Zorv_lx.exe", L"A100_B_QN_P_0100.bin"}, 82},
        DetectionCase{{L"Zorv_sports.exe", L"Zorv_sportsD.exe", L"car_sports.dll"}, 93},
        DetectionCase{{L"Zorv_sports.exe", L"Zorv_sportsD.exe"}, 92},
        DetectionCase{{L"Zorv_sportsD.exe", L"car_sports.dll"}, 97}, DetectionCase{{L"Zorv_bkr.exe"}, 111},
        DetectionCase{{L"Zorv_bkr.exe", L"car_bkr.dll"}, 112},
        // Firmware-only packages; the search ignores case as the card's file system does.
        DetectionCase{{L"A500_B_QN_P_0001.bin"}, 100}, DetectionCase{{L"a500_b_qn_p_0002.BIN"}, 100},
        DetectionCase{{L"A500_B_QN_P_0001.bin.bak"}, 0},
        DetectionCase{{L"C100_B_QN_P_0001.bin", L"A700_B_QN_N_0001.bin"}, 109},
        DetectionCase{{L"A700_B_QN_N_0001.bin", L"A800_B_QN_N_0001.bin"}, 108},
        DetectionCase{{L"A800_B_QN_N_0001.bin", L"D300_B_QN_P_0001.bin"}, 110},
        DetectionCase{{L"D300_B_QN_P_0001.bin", L"A600_B_QN_N_0001.bin"}, 0},
        DetectionCase{{L"A600_A_QN_N_0001.bin", L"A500_B_QN_P_0001.bin"}, 100}));

// The eleven firmware-only tests, in their order, with the name each looks for.
TEST(Detection, FirmwareOnlyPackagesAreNamedByTheFirstPatternOfTheirSet)
{
    // One firmware image alone on the card and the type it must give; the rows cover 100 to 110.
    struct Case {
        const wchar_t* file;
        DWORD expected;
    } cases[] = {
        {L"A500_B_QN_P_0001.bin", 100}, {L"A600_A_QN_N_0001.bin", 101}, {L"A100_B_QN_P_0001.bin", 102},
        {L"A400_B_QN_P_0001.bin", 103}, {L"C400_B_QN_P_0001.bin", 104}, {L"C200_B_QN_N_0001.bin", 105},
        {L"C300_B_QN_N_0001.bin", 106}, {L"A300_B_QN_N_0001.bin", 107}, {L"A700_B_QN_N_0001.bin", 108},
        {L"C100_B_QN_P_0001.bin", 109}, {L"A800_B_QN_N_0001.bin", 110},
    };
    for (const Case& c : cases) {
        // A fresh device for each image, so that no earlier image can match and the log holds this
        // run's lines alone.
        TestDevice device;
        device.Put(Card(c.file), "fw");
        CZorvSetupDlg dialog;
        EXPECT_EQ(c.expected, Detect(device, dialog)) << WideToUtf8(c.file);
        // The value is logged with the firmware form of the line, except 100, which is not logged.
        std::string expectedLog;
        // For 100 the expected text stays empty, so the comparison below then demands an empty
        // log.
        if (c.expected != 100) {
            std::wstring probe = Card(c.file);
            // The log shows the search pattern, not the file found. The last eight characters are
            // "0001.bin"; replacing the first four of them turns "A600_A_QN_N_0001.bin" into
            // "A600_A_QN_N_*.bin". This holds only while the names above end in four digits and
            // ".bin".
            probe.replace(probe.size() - 8, 4, L"*");
            expectedLog = WideToUtf8(probe) + " ->: m_Update_Zorv:" + std::to_string(c.expected) + " ---\r\n";
        }
        EXPECT_EQ(expectedLog, device.DebugLog()) << WideToUtf8(c.file);
    }
}

TEST(Detection, LogsEveryAssignmentWithThePathJustFound)
{
    TestDevice device;
    // Zorv_mr.exe, Zorv.exe and car_avante.dll give 4 in the table above. With car_mr.dll also
    // present the result is 3, and the log must have no line for 4.
    for (const wchar_t* name : {L"Zorv_mr.exe", L"car_k5.dll", L"car_mr.dll", L"car_avante.dll", L"Zorv.exe"})
        device.Put(Card(name), "x");
    CZorvSetupDlg dialog;
    EXPECT_EQ(3u, Detect(device, dialog));
    EXPECT_EQ("\\Storage Card\\ZORV\\Zorv_mr.exe ->: m_Update_Zorv:1 \r\n"
              "\\Storage Card\\ZORV\\car_k5.dll ->: m_Update_Zorv:2 \r\n"
              "\\Storage Card\\ZORV\\car_mr.dll ->: m_Update_Zorv:3 \r\n",
              device.DebugLog());
}

TEST(Detection, BothLibrariesOfTheCanGroupAreLoggedAndTheLaterWins)
{
    TestDevice device;
    for (const wchar_t* name : {L"zorv_can.exe", L"car_hg.dll", L"car_k7.dll"})
        device.Put(Card(name), "x");
    CZorvSetupDlg dialog;
    EXPECT_EQ(49u, Detect(device, dialog));
    // The program sets 47, car_hg.dll replaces it with 48 and car_k7.dll replaces that with 49, so
    // only the last line of such a log tells the final type.
    EXPECT_EQ("\\Storage Card\\ZORV\\zorv_can.exe ->: m_Update_Zorv:47 \r\n"
              "\\Storage Card\\ZORV\\car_hg.dll ->: m_Update_Zorv:48 \r\n"
              "\\Storage Card\\ZORV\\car_k7.dll ->: m_Update_Zorv:49 \r\n",
              device.DebugLog());
}

TEST(Detection, NoCardFolderMeansNoPackageAndNoLog)
{
    TestDevice device;
    CZorvSetupDlg dialog;
    // Starts at the opposite of the expected result, so a leftover value cannot pass the check.
    BOOL found = TRUE;
    EXPECT_EQ(0u, Detect(device, dialog, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ("", device.DebugLog());
}

// Every update type of the table is reachable with its group's program and its own name, and
// no card yields 69 or 78.
TEST(Detection, EveryValueIsReachableAndNeither69Nor78)
{
    // Holds the types detection really returned, not the table's values, so the final loop judges
    // results.
    std::set<DWORD> seen;
    // Program of the latest Group row. The rows after it that are not Alone need it on the card,
    // so the table has to list a program ahead of its libraries; a null pointer here could not
    // become a std::wstring.
    const wchar_t* group = nullptr;
    for (size_t i = 0; i < kDetectionOrderSize; ++i) {
        const DetectionProbe& probe = kDetectionOrder[i];
        if (probe.kind == ProbeKind::End) continue;
        if (probe.kind == ProbeKind::Group) group = probe.name;
        std::vector<std::wstring> files;
        // An Alone row needs no program. A pattern must become a real file name first:
        // "A600_A_QN_N_*.bin" is put on the card as "A600_A_QN_N_0100.bin". A name without a star
        // is used unchanged.
        if (probe.kind == ProbeKind::Alone) {
            std::wstring name = probe.name;
            size_t star = name.find(L'*');
            if (star != std::wstring::npos) name.replace(star, 1, L"0100");
            files.push_back(name);
        } else {
            files.push_back(group);
            // A Group row is tested with its program alone, since adding the same name twice would
            // say nothing more.
            if (probe.kind != ProbeKind::Group) files.push_back(probe.name);
        }
        TestDevice device;
        for (const std::wstring& file : files)
            device.Put(Card(file), "x");
        CZorvSetupDlg dialog;
        DWORD type = Detect(device, dialog);
        // Exact equality also shows that no other row changes the type when just these files are
        // present.
        EXPECT_EQ(probe.value, type) << "probe " << WideToUtf8(probe.name);
        seen.insert(type);
    }
    // A new type above 112 needs this bound raised, or its absence goes unnoticed here.
    for (DWORD value = 1; value <= 112; ++value) {
        if (value == 69 || value == 78)
            EXPECT_EQ(0u, seen.count(value)) << value;
        else
            EXPECT_EQ(1u, seen.count(value)) << "unreachable update type " << value;
    }
}

} // namespace
