// What the card offers: the update type from the names in the card folder.
#include "upgrade_support.h"

#include "detection/DetectionTable.h"

#include <iterator>
#include <set>

namespace {

// The names put on the card and the update type they must give, where 0 stands for a card without
// a package. All the files are written before detection starts.
struct DetectionCase {
    std::vector<std::wstring> files; // in the card folder
    DWORD expected;
};

// Runs detection and returns the type it left in the dialog; the BOOL result is handed out only
// when a caller asks for it. The device parameter is never read. It obliges the caller to have a
// TestDevice alive, whose files the dialog then searches.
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
    // Made explicitly so that the case with no files still has an empty card folder. A card
    // without the folder is a different situation and has a test of its own,
    // NoCardFolderMeansNoPackageAndNoLog.
    device.MakeFolder(L"\\Storage Card\\ZORV");
    std::string names;
    for (const std::wstring& file : GetParam().files) {
        device.Put(Card(file), "x");
        names += WideToUtf8(file) + " ";
    }
    CZorvSetupDlg dialog;
    // No case below expects 77, so a value left over from before the call fails in every row,
    // including those that expect 0.
    dialog.m_Update_Zorv = 77; // detection starts from 0 itself
    BOOL found = FALSE;
    DWORD type = Detect(device, dialog, &found);
    EXPECT_EQ(GetParam().expected, type) << "card: " << names;
    // The returned BOOL and the type must agree: nonzero exactly when a type was found. Both sides
    // are reduced to true or false, since a BOOL may carry any nonzero value for true.
    EXPECT_EQ(type != 0, found != FALSE) << "card: " << names;
}

// The rows pin down which name wins when several are present. The group program that comes first
// in the detection order settles the group: Zorv_mr.exe with Zorv.exe gives 1, not 43, and
// car_sdm.dll beside Zorv_mr.exe is ignored because it belongs to Zorv_smart.exe. Among libraries
// the rule varies by name: car_si30.dll beats car_sk3.dll and gives 22, but adding car_smr.dll and
// then car_scv.dll to car_sk3.dll moves the type from 27 to 28 to 36. A type's number therefore
// says nothing about its precedence.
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
    // Each row is a card with a single image, so precedence between the patterns plays no part
    // here. That is covered by the rows with two images above and by kFirmwareOrder below.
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
        // A new device for each row keeps the images apart. With one device for the whole loop,
        // the A500 image of the first row would stay on the card and give 100 for the rows after
        // it.
        TestDevice device;
        device.Put(Card(c.file), "fw");
        CZorvSetupDlg dialog;
        EXPECT_EQ(c.expected, Detect(device, dialog)) << WideToUtf8(c.file);
        // The value is logged with the firmware form of the line, except 100, which is not logged.
        std::string expectedLog;
        if (c.expected != 100) {
            std::wstring probe = Card(c.file);
            // The log shows the pattern searched for, not the file found. Each name here ends in
            // four digits and ".bin", eight characters in all, so replacing four characters from
            // size - 8 turns A600_A_QN_N_0001.bin into A600_A_QN_N_*.bin.
            probe.replace(probe.size() - 8, 4, L"*");
            expectedLog = WideToUtf8(probe) + " ->: m_Update_Zorv:" + std::to_string(c.expected) + " ---\r\n";
        }
        // Comparing the whole log, not just searching it, also shows that no other assignment was
        // logged on the way to the result.
        EXPECT_EQ(expectedLog, device.DebugLog()) << WideToUtf8(c.file);
    }
}

// car_k5.dll changes 1 to 2 and car_mr.dll changes that to 3, with a line for each step, so the
// log is a trail and not just the final answer. car_avante.dll gives 4 when it is the only library
// and Zorv.exe gives 43 on its own, yet neither leaves a line here, because the type is already
// decided when their turn would come.
TEST(Detection, LogsEveryAssignmentWithThePathJustFound)
{
    TestDevice device;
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
    EXPECT_EQ("\\Storage Card\\ZORV\\zorv_can.exe ->: m_Update_Zorv:47 \r\n"
              "\\Storage Card\\ZORV\\car_hg.dll ->: m_Update_Zorv:48 \r\n"
              "\\Storage Card\\ZORV\\car_k7.dll ->: m_Update_Zorv:49 \r\n",
              device.DebugLog());
}

TEST(Detection, NoCardFolderMeansNoPackageAndNoLog)
{
    TestDevice device;
    CZorvSetupDlg dialog;
    // Starts as TRUE so that the FALSE checked below has to come from the call.
    BOOL found = TRUE;
    EXPECT_EQ(0u, Detect(device, dialog, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ("", device.DebugLog());
}

// Each update type read off the detection order's text: the card with the group's executable
// and, where the type needs one, its library.
struct TextCase {
    // Forms the key of a row together with the library. The library alone is not enough:
    // car_sports.dll gives 93 with Zorv_sports.exe and 97 with Zorv_sportsD.exe.
    const wchar_t* executable;
    const wchar_t* library; // nullptr: the executable alone
    DWORD expected;
};

// The expected types are literals, not computed from kDetectionOrder, so a moved or renamed probe
// shows up as a difference. The rows cover 1 to 99 without 69 and 78, then 111 and 112; 100 to 110
// belong to the firmware images. EveryProbeIsReachableAndNeither69Nor78 looks names up here with
// an exact comparison, so their spelling must match the detection table even in case, as with the
// lower-case zorv_can.exe.
const TextCase kTextCases[] = {
    {L"Zorv_mr.exe", nullptr, 1},
    {L"Zorv_mr.exe", L"car_k5.dll", 2},
    {L"Zorv_mr.exe", L"car_mr.dll", 3},
    {L"Zorv_mr.exe", L"car_avante.dll", 4},
    {L"Zorv_mr.exe", L"car_yf.dll", 5},
    {L"Zorv_mr.exe", L"car_sportager.dll", 6},
    {L"Zorv_mr.exe", L"car_tucson.dll", 7},
    {L"Zorv_mr.exe", L"car_sorentor.dll", 8},
    {L"Zorv_mr.exe", L"car_mohave.dll", 9},
    {L"Zorv_mr.exe", L"car_accent.dll", 10},
    {L"Zorv_mr.exe", L"car_cm.dll", 11},
    {L"Zorv_mr.exe", L"car_vera.dll", 12},
    {L"Zorv_mr.exe", L"car_cv.dll", 13},
    {L"Zorv_mr.exe", L"car_k7a.dll", 14},
    {L"Zorv_mr.exe", L"car_i40.dll", 15},
    {L"Zorv_mr.exe", L"car_strx.dll", 16},
    {L"Zorv_mr.exe", L"car_strx2013.dll", 17},
    {L"Zorv_mr.exe", L"car_strx2015.dll", 18},
    {L"Zorv_mr.exe", L"car_vera2014.dll", 19},
    {L"Zorv_smart.exe", nullptr, 20},
    {L"Zorv_smart.exe", L"car_sdm.dll", 21},
    {L"Zorv_smart.exe", L"car_si30.dll", 22},
    {L"Zorv_smart.exe", L"car_spr.dll", 23},
    {L"Zorv_smart.exe", L"car_sry.dll", 24},
    {L"Zorv_smart.exe", L"car_syf.dll", 25},
    {L"Zorv_smart.exe", L"car_sstr.dll", 26},
    {L"Zorv_smart.exe", L"car_sk3.dll", 27},
    {L"Zorv_smart.exe", L"car_smr.dll", 28},
    {L"Zorv_smart.exe", L"car_smd.dll", 29},
    {L"Zorv_smart.exe", L"car_scr.dll", 30},
    {L"Zorv_smart.exe", L"car_six.dll", 31},
    {L"Zorv_smart.exe", L"car_sk5.dll", 32},
    {L"Zorv_smart.exe", L"car_sgr.dll", 33},
    {L"Zorv_smart.exe", L"car_ssul.dll", 34},
    {L"Zorv_smart.exe", L"car_slf.dll", 35},
    {L"Zorv_smart.exe", L"car_scv.dll", 36},
    {L"Zorv_smart.exe", L"car_sanstr.dll", 37},
    {L"Zorv_smart.exe", L"car_sac.dll", 38},
    {L"Zorv_smart.exe", L"car_si40.dll", 39},
    {L"Zorv_smart.exe", L"car_smr2015.dll", 40},
    {L"Zorv_smart.exe", L"car_sry2015.dll", 41},
    {L"Zorv_smart.exe", L"car_sk5_2015.dll", 42},
    {L"Zorv.exe", nullptr, 43},
    {L"Zorv_cansm.exe", nullptr, 44},
    {L"Zorv_cansm.exe", L"car_newsm5.dll", 45},
    {L"Zorv_sm.exe", nullptr, 46},
    {L"zorv_can.exe", nullptr, 47},
    {L"zorv_can.exe", L"car_hg.dll", 48},
    {L"zorv_can.exe", L"car_k7.dll", 49},
    {L"zorv_krd.exe", nullptr, 50},
    {L"zorv_krd.exe", L"car_korandoc.dll", 51},
    {L"Zorv_capt.exe", nullptr, 52},
    {L"Zorv_new_krd.exe", nullptr, 53},
    {L"Zorv_new_krd.exe", L"car_korandoc_new.dll", 54},
    {L"Zorv_cangm.exe", nullptr, 55},
    {L"Zorv_cangm.exe", L"car_pr.dll", 56},
    {L"Zorv_2013rsm.exe", nullptr, 57},
    {L"Zorv_2013rsm.exe", L"car_2013rsm.dll", 58},
    {L"Zorv_2013hg.exe", nullptr, 59},
    {L"Zorv_2013hg.exe", L"car_2013hg.dll", 60},
    {L"Zorv_2013hg.exe", L"car_2013k7.dll", 61},
    {L"Zorv_tft43_hd.exe", nullptr, 62},
    {L"Zorv_tft43_vyf.exe", nullptr, 63},
    {L"Zorv_tft43_vdm.exe", nullptr, 64},
    {L"Zorv_tft43_vix.exe", nullptr, 65},
    {L"Zorv_tft43_vmd.exe", nullptr, 66},
    {L"Zorv_tft43_vlf.exe", nullptr, 67},
    {L"Zorv_tft43_vmax.exe", nullptr, 68},
    {L"Zorv_tft43_kia.exe", nullptr, 70},
    {L"Zorv_tft43_vstr.exe", nullptr, 71},
    {L"Zorv_tft43_vk3.exe", nullptr, 72},
    {L"Zorv_tft43_vcr.exe", nullptr, 73},
    {L"Zorv_tft43_vsr.exe", nullptr, 74},
    {L"Zorv_tft43_vsl.exe", nullptr, 75},
    {L"Zorv_tft43_vstr2015.exe", nullptr, 76},
    {L"Zorv_tft43_vcv.exe", nullptr, 77},
    {L"Zorv_turismo.exe", nullptr, 79},
    {L"Zorv_turismo.exe", L"car_turismo.dll", 80},
    {L"Zorv_newcapt.exe", nullptr, 81},
    {L"Zorv_lx.exe", nullptr, 82},
    {L"Zorv_lx.exe", L"car_lexus.dll", 83},
    {L"Zorv_korandoc2014.exe", nullptr, 84},
    {L"Zorv_korandoc2014.exe", L"car_korandoc2014.dll", 85},
    {L"Zorv_spk.exe", nullptr, 86},
    {L"Zorv_spk.exe", L"car_spk.dll", 87},
    {L"Zorv_rexton.exe", nullptr, 88},
    {L"Zorv_rexton.exe", L"car_rexton.dll", 89},
    {L"Zorv_2015hg.exe", nullptr, 90},
    {L"Zorv_2015hg.exe", L"car_2015hg.dll", 91},
    {L"Zorv_sports.exe", nullptr, 92},
    {L"Zorv_sports.exe", L"car_sports.dll", 93},
    {L"Zorv_qashqai.exe", nullptr, 94},
    {L"Zorv_qashqai.exe", L"car_qashqai.dll", 95},
    {L"Zorv_sportsD.exe", nullptr, 96},
    {L"Zorv_sportsD.exe", L"car_sports.dll", 97},
    {L"Zorv_tivoli.exe", nullptr, 98},
    {L"Zorv_tivoli.exe", L"car_tivoli.dll", 99},
    {L"Zorv_bkr.exe", nullptr, 111},
    {L"Zorv_bkr.exe", L"car_bkr.dll", 112},
};

// The firmware-only tests come last and assign these, in this order.
const DWORD kFirmwareOrder[] = {100, 101, 102, 103, 104, 105, 106, 107, 109, 108, 110};

// The device and the dialog live only for one call, so calls made in a loop cannot see each
// other's files or an earlier type.
DWORD DetectCard(const std::vector<std::wstring>& files)
{
    TestDevice device;
    for (const std::wstring& file : files)
        device.Put(Card(file), "x");
    CZorvSetupDlg dialog;
    return Detect(device, dialog);
}

// Goes from the expected rows to the detector, while the next test goes from the detector's table
// to the rows. Together they catch a row that no probe serves and a probe that has no row.
TEST(Detection, EveryTypeOfTheOrderComesFromItsCard)
{
    for (const TextCase& c : kTextCases) {
        std::vector<std::wstring> files{c.executable};
        if (c.library) files.push_back(c.library);
        EXPECT_EQ(c.expected, DetectCard(files))
            << WideToUtf8(c.executable) << " " << (c.library ? WideToUtf8(c.library) : "");
    }
}

// Every probe of the table is reachable with its group's program and its own name, yields the
// type the order gives that card (so none is shadowed by an earlier one), and no card yields
// 69 or 78.
TEST(Detection, EveryProbeIsReachableAndNeither69Nor78)
{
    // Collects the types detection really returned, not the expected ones, for the coverage check
    // after the loop.
    std::set<DWORD> seen;
    // The program of the latest Group probe. The libraries that follow it in the table belong to
    // it, so the table has to be walked in order.
    const wchar_t* group = nullptr;
    // Counts the image patterns met so far and so doubles as the index into kFirmwareOrder.
    size_t firmware = 0;
    for (size_t i = 0; i < kDetectionOrderSize; ++i) {
        const DetectionProbe& probe = kDetectionOrder[i];
        // An End entry stands for no card, so it is passed over before its name is used.
        if (probe.kind == ProbeKind::End) continue;
        // Has to be set before the card is built, because a Group probe is itself tried with this
        // program and no library.
        if (probe.kind == ProbeKind::Group) group = probe.name;
        std::vector<std::wstring> files;
        // Stays 0 when neither a row nor a firmware entry fits, and the check after detection then
        // reports the probe as one the order does not name.
        DWORD expected = 0;
        std::wstring name = probe.name;
        // The search runs on a copy of the name, so putting digits in place of the star leaves the
        // table as it is: A100_B_QN_P_*.bin becomes A100_B_QN_P_0100.bin.
        size_t star = name.find(L'*');
        if (star != std::wstring::npos) {
            // A firmware image pattern: stands for any image of its set.
            files.push_back(name.replace(star, 1, L"0100"));
            // A pattern beyond the eleven known ones leaves expected at 0 and fails the test,
            // where an unchecked index would read past the end of the array.
            if (firmware < std::size(kFirmwareOrder)) expected = kFirmwareOrder[firmware];
            ++firmware;
        } else {
            // An Alone probe is its own program and takes no library; a library probe is tried
            // under the group last seen.
            const wchar_t* executable = probe.kind == ProbeKind::Alone ? probe.name : group;
            const wchar_t* library =
                probe.kind == ProbeKind::Alone || probe.kind == ProbeKind::Group ? nullptr : probe.name;
            files.push_back(executable);
            if (library) files.push_back(library);
            // A row fits only if the program is equal and both sides agree on the library: the
            // same name, or none on either side. Without the test for none, Zorv_mr.exe alone
            // would fit all nineteen of its rows and end with 19 in place of 1.
            for (const TextCase& c : kTextCases)
                if (std::wstring(c.executable) == executable &&
                    (library ? c.library && std::wstring(c.library) == library : !c.library))
                    expected = c.expected;
        }
        DWORD type = DetectCard(files);
        EXPECT_NE(0u, expected) << "a card the order does not name: " << WideToUtf8(probe.name);
        EXPECT_EQ(expected, type) << "probe " << WideToUtf8(probe.name);
        seen.insert(type);
    }
    // Fewer patterns than entries would pass the loop unnoticed, so the count is checked as well.
    EXPECT_EQ(std::size(kFirmwareOrder), firmware);
    // Apart from 69 and 78, each number up to 112 must have come back from the card of some probe,
    // so a type that loses its last probe is reported here by number.
    for (DWORD value = 1; value <= 112; ++value) {
        if (value == 69 || value == 78)
            EXPECT_EQ(0u, seen.count(value)) << value;
        else
            EXPECT_EQ(1u, seen.count(value)) << "unreachable update type " << value;
    }
}

} // namespace
