// The six lines: what the card offers and what the installation folder holds.
#include "upgrade_support.h"

namespace {

// One side's three lines as narrow strings, converted through U8 so that they compare directly
// with the literals in the case tables.
struct Lines {
    std::string vehicle, app, fw;
};

// Reads the New members, which ComposeNewPackageLines fills from the card; Installed reads the Cur
// members, which ComposeInstalledLines fills from the installation folder.
Lines Offered(const CZorvSetupDlg& d)
{
    return {U8(d.m_szNewVehicle), U8(d.m_szNewAppVer), U8(d.m_szNewFwVer)};
}
Lines Installed(const CZorvSetupDlg& d)
{
    return {U8(d.m_szCurVehicle), U8(d.m_szCurAppVer), U8(d.m_szCurFwVer)};
}

// Three separate checks that do not stop the test, so one wrong line does not hide the others. The
// text in what names the case in each message.
void ExpectLines(const Lines& expected, const Lines& got, const std::string& what)
{
    EXPECT_EQ(expected.vehicle, got.vehicle) << what;
    EXPECT_EQ(expected.app, got.app) << what;
    EXPECT_EQ(expected.fw, got.fw) << what;
}

// ---- GetVersionString ------------------------------------------------------------------------
TEST(VersionString, ReadsTheFieldOfTheFirstTranslation)
{
    TestDevice device;
    // The first argument becomes FileVersion and the second ProductVersion, as the rows for this
    // file show.
    device.Put(Card(L"Zorv_mr.exe"), VersionedPe("1.0.0.3", ""));
    device.Put(Card(L"empty.exe"), VersionedPe("", ""));
    device.Put(Card(L"plain.exe"), PeWithoutVersion());
    device.Put(Card(L"text.exe"), "not a program");
    {
        // The first translation has only a ProductVersion and the second only a FileVersion.
        // Asking for FileVersion must give an empty string, not 2.0, which shows that there is no
        // fallback to a later translation. The table key is the language and code page in hex, so
        // 0x0409 and 0x04b0 make 040904b0.
        pe_writer::PeFile wanted;
        wanted.version.translations = {{0x0409, 0x04b0}, {0x0412, 0x04b0}};
        wanted.version.tables = {{"040904b0", {{"ProductVersion", "en"}}},
                                 {"041204b0", {{"FileVersion", "2.0"}}}};
        std::string bytes, error;
        // Stops the test if the file cannot be built. A broken file could read as an empty string,
        // which is just what one of its rows expects.
        ASSERT_TRUE(pe_writer::BuildPe(wanted, &bytes, &error)) << error;
        device.Put(Card(L"second.exe"), bytes);
    }
    {
        // Here the FileVersion key exists but its value is empty, which must read the same as a
        // missing key. The Korean ProductVersion checks that text outside ASCII survives the
        // reading.
        pe_writer::PeFile wanted;
        wanted.version.translations = {{0x0412, 0x04b0}};
        wanted.version.tables = {{"041204b0", {{"FileVersion", ""}, {"ProductVersion", "버전 7"}}}};
        std::string bytes, error;
        ASSERT_TRUE(pe_writer::BuildPe(wanted, &bytes, &error)) << error;
        device.Put(Card(L"blank.exe"), bytes);
    }
    // An empty string is the one answer for a missing file, a program without version data, a file
    // that is no program, an absent key and a blank value. Callers cannot tell these apart from
    // the result.
    struct Case {
        const wchar_t* file;
        const wchar_t* key;
        const char* expected;
    } cases[] = {
        {L"Zorv_mr.exe", L"FileVersion", "1.0.0.3"},
        {L"Zorv_mr.exe", L"ProductVersion", ""},
        {L"missing.exe", L"FileVersion", ""},
        {L"plain.exe", L"FileVersion", ""},
        {L"text.exe", L"FileVersion", ""},
        {L"second.exe", L"FileVersion", ""}, // only the first translation counts
        {L"second.exe", L"ProductVersion", "en"},
        {L"blank.exe", L"FileVersion", ""},
        {L"blank.exe", L"ProductVersion", "버전 7"},
    };
    // Shared by all rows, so a version kept from an earlier read would show: the second row must
    // give an empty string right after the first gave 1.0.0.3.
    CZorvSetupDlg dialog;
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.expected), U8(dialog.GetVersionString(Card(c.file).c_str(), c.key)))
            << WideToUtf8(c.file) << " " << WideToUtf8(c.key);
}

// ---- Offered lines ---------------------------------------------------------------------------
struct OfferedCase {
    // Set directly in the dialog without running detection, so the programs listed beside it serve
    // only as a source of versions.
    DWORD type;
    std::vector<std::wstring> programs; // on the card, with versions 9.8.7.6 / "FW 1.2"
    Lines expected;
};

class OfferedLines : public testing::TestWithParam<OfferedCase> {};

TEST_P(OfferedLines, ComeFromTheTypeAndTheCardProgram)
{
    TestDevice device;
    for (const std::wstring& program : GetParam().programs)
        device.Put(Card(program), VersionedPe("9.8.7.6", "FW 1.2"));
    CZorvSetupDlg dialog;
    // Filled with text that no row expects. The rows that end with placeholders thus prove that
    // composing resets the three lines itself, even for a type it does not know.
    SetOffered(dialog, L"old", L"old", L"old");
    dialog.m_Update_Zorv = GetParam().type;
    dialog.ComposeNewPackageLines();
    ExpectLines(GetParam().expected, Offered(dialog), "update type " + std::to_string(GetParam().type));
}

// The expected lines when both versions are read from the card program; the two values repeat what
// the test writes into each program.
const Lines kRead(const char* vehicle)
{
    return {vehicle, "9.8.7.6", "FW 1.2"};
}

// Three outcomes are mixed here. Most types read both versions from their program; some show
// "others" for both even though the program on the card has versions, as 83 does with Zorv_lx.exe;
// and 111 and 112 read the program version but show "others" for the firmware. The leading spaces
// in some names, as for 62 and 71, are part of the expected text. 113 lies just past the last
// type.
INSTANTIATE_TEST_SUITE_P(
    Types, OfferedLines,
    testing::Values(OfferedCase{1, {L"Zorv_mr.exe"}, kRead("알수없음")},
                    OfferedCase{2, {L"Zorv_mr.exe"}, kRead("K5(2세대)")},
                    OfferedCase{19, {L"Zorv_mr.exe"}, kRead("베라크루즈(2세대)")},
                    OfferedCase{18, {L"Zorv_mr.exe"}, kRead("그랜드스타렉스(2세대)")},
                    OfferedCase{20, {L"Zorv_smart.exe"}, kRead("알수없음")},
                    OfferedCase{42, {L"Zorv_smart.exe"}, kRead("뉴K5(3세대)")},
                    OfferedCase{43, {L"Zorv.exe"}, {"제네시스/오피러스", "others", "others"}},
                    OfferedCase{46, {}, {"SM(뉴아트,임프)", "others", "others"}},
                    OfferedCase{47, {L"zorv_can.exe"}, kRead("알수없음")},
                    OfferedCase{55, {L"Zorv_cangm.exe"}, kRead("알페온,올란도,크루즈,라세티,말리부")},
                    OfferedCase{62, {L"Zorv_tft43_hd.exe"}, kRead(" HYUNDAI 4'3 TFT")},
                    OfferedCase{71, {L"Zorv_tft43_vstr.exe"}, kRead(" 4'3 TFT(쏘렌토R)")},
                    OfferedCase{77, {L"Zorv_tft43_vcv.exe"}, kRead("4'3 TFT(올뉴카니발)")},
                    OfferedCase{81, {}, {"New 캡티바", "others", "others"}},
                    OfferedCase{83, {L"Zorv_lx.exe"}, {"렉서스", "others", "others"}},
                    OfferedCase{95, {L"Zorv_qashqai.exe"}, {"닛산캐시카이", "others", "others"}},
                    OfferedCase{97, {L"Zorv_sportsD.exe"}, kRead("코란도스포츠D(2014~)")},
                    OfferedCase{111, {L"Zorv_bkr.exe"}, {"벨카르", "9.8.7.6", "others"}},
                    OfferedCase{112, {L"Zorv_bkr.exe"}, {"벨카르", "9.8.7.6", "others"}},
                    // No row: the placeholders stay.
                    OfferedCase{69, {}, {"알수없음", "알수없음", "알수없음"}},
                    OfferedCase{78, {}, {"알수없음", "알수없음", "알수없음"}},
                    OfferedCase{100, {}, {"알수없음", "알수없음", "알수없음"}},
                    OfferedCase{110, {}, {"알수없음", "알수없음", "알수없음"}},
                    OfferedCase{113, {}, {"알수없음", "알수없음", "알수없음"}}));

TEST(OfferedLinesRead, AProgramWithoutVersionsGivesEmptyLinesNotThePlaceholder)
{
    TestDevice device;
    device.Put(Card(L"Zorv_mr.exe"), PeWithoutVersion());
    device.Put(Card(L"Zorv_smart.exe"), VersionedPe("3.0", ""));
    CZorvSetupDlg dialog;
    dialog.m_Update_Zorv = 4;
    dialog.ComposeNewPackageLines();
    ExpectLines({"아반떼MD(2세대)", "", ""}, Offered(dialog), "without versions");
    // The same dialog is used again, so the second call has to replace the name and the empty
    // version of the first. Type 22 reads Zorv_smart.exe where type 4 read Zorv_mr.exe.
    dialog.m_Update_Zorv = 22;
    dialog.ComposeNewPackageLines();
    ExpectLines({"i30(3세대)", "3.0", ""}, Offered(dialog), "without ProductVersion");
}

// A version of 260 characters or more does not fit a line: it is cut to 259.
TEST(OfferedLinesRead, LongVersionsAreCutTo259Characters)
{
    TestDevice device;
    std::string longVersion(300, '7');
    // The longest version that is kept whole. One character more, as in the installed program
    // below, makes 260, and the final 6 is lost.
    std::string exact(259, '5');
    device.Put(Card(L"Zorv_mr.exe"), VersionedPe(longVersion, exact));
    // The long text sits in FileVersion on the card and in ProductVersion here, so that the cut is
    // tried on both kinds of line.
    device.Put(Nand(L"Zorv.exe"), VersionedPe(exact + "6", longVersion));
    CZorvSetupDlg dialog;
    dialog.m_Update_Zorv = 1;
    dialog.ComposeNewPackageLines();
    dialog.ComposeInstalledLines();
    EXPECT_EQ(longVersion.substr(0, 259), U8(dialog.m_szNewAppVer));
    EXPECT_EQ(exact, U8(dialog.m_szNewFwVer));
    EXPECT_EQ(exact, U8(dialog.m_szCurAppVer));
    EXPECT_EQ(longVersion.substr(0, 259), U8(dialog.m_szCurFwVer));
}

// The lines count UTF-16 units as the device does: a character beyond U+FFFF takes two, and a
// pair is never cut in half, so both builds keep the same text.
TEST(OfferedLinesRead, LongVersionsCountSurrogatePairsAsTwoUnits)
{
    auto repeat = [](const std::string& text, int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += text;
        return out;
    };
    // Four bytes in UTF-8 and one code point, but two units in UTF-16. Counting bytes or code
    // points would put the cut in the wrong place.
    const std::string smile = "\xF0\x9F\x98\x80"; // U+1F600
    // The limit is 259 units. 130 pairs make 260, and a cut at 259 would split the last pair, so
    // it goes entirely and 258 units remain. In the same way 258 letters and a pair lose the whole
    // pair. The Korean row is only 7 units long and stays unchanged.
    struct Case {
        std::string version, expected;
    } cases[] = {
        {"1" + repeat(smile, 129), "1" + repeat(smile, 129)}, // 259 units: fits
        {"1" + repeat(smile, 130), "1" + repeat(smile, 129)}, // 261 units
        {repeat(smile, 130), repeat(smile, 129)},             // the pair at 259/260 is dropped whole
        {repeat(smile, 200), repeat(smile, 129)},
        {std::string(258, 'a') + smile, std::string(258, 'a')},
        {"버전 " + repeat(smile, 2), "버전 " + repeat(smile, 2)},
    };
    for (const Case& c : cases) {
        TestDevice device;
        // The tested text is the FileVersion here and the ProductVersion in the installed program,
        // so each row passes through both composing methods.
        device.Put(Card(L"Zorv_mr.exe"), VersionedPe(c.version, "FW"));
        device.Put(Nand(L"Zorv.exe"), VersionedPe("1.0", c.version));
        CZorvSetupDlg dialog;
        dialog.m_Update_Zorv = 1;
        dialog.ComposeNewPackageLines();
        dialog.ComposeInstalledLines();
        // The size in the message counts UTF-8 bytes, not units: the first row shows 517, which is
        // 1 + 129 * 4.
        EXPECT_EQ(c.expected, U8(dialog.m_szNewAppVer)) << c.version.size() << " bytes";
        EXPECT_EQ(c.expected, U8(dialog.m_szCurFwVer)) << c.version.size() << " bytes";
    }
}

// ---- Installed lines -------------------------------------------------------------------------
struct InstalledCase {
    // Only the names matter; the test writes these files empty.
    std::vector<std::wstring> files; // in the installation folder
    const char* vehicle;
};

class InstalledLines : public testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledLines, NameTheVehicleFromTheFilesPresent)
{
    TestDevice device;
    // Lets the row without files run on an existing but empty folder.
    device.MakeFolder(L"\\NAND\\ZORV");
    std::string names;
    for (const std::wstring& file : GetParam().files) {
        device.Put(Nand(file), "");
        names += WideToUtf8(file) + " ";
    }
    CZorvSetupDlg dialog;
    dialog.ComposeInstalledLines();
    // No "Zorv.exe" among the files: the version lines keep the placeholder.
    ExpectLines({GetParam().vehicle, "알수없음", "알수없음"}, Installed(dialog), "folder: " + names);
}

// Precedence here differs from that on the card: car_2013hg.dll wins over car_2013k7.dll, while
// the card with both gives the type of car_2013k7.dll. The two car_tft43 libraries do not name a
// vehicle by themselves and even hide car_turismo.dll; a Zorv_tft43 file beside them decides. Its
// extension counts, since Zorv_tft43_vcv is accepted as .exe but not as .txt, and without the
// library such a file means nothing.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstalledLines,
    testing::Values(
        InstalledCase{{}, "알수없음"},
        InstalledCase{{L"car_k5.dll", L"car_strx.dll"}, "그랜드스타렉스(2세대)"},
        InstalledCase{{L"car_sdm.dll", L"car_scv.dll"}, "올뉴카니발(3세대)"},
        InstalledCase{{L"car_k5.dll"}, "K5(2세대)"}, InstalledCase{{L"car_sdm.dll"}, "싼타페DM(3세대)"},
        InstalledCase{{L"car_k7.dll", L"car_hg.dll"}, "K7(~2012 CAN)"},
        InstalledCase{{L"car_hg.dll"}, "그랜저HG(~2012 CAN)"},
        InstalledCase{{L"car_2013hg.dll", L"car_2013k7.dll"}, "그랜저HG(2013~ CAN)"},
        InstalledCase{{L"car_tft43_kia.dll", L"car_turismo.dll"}, "알수없음"},
        InstalledCase{{L"car_tft43_kia.dll", L"Zorv_tft43_vcv.exe"}, "4'3 TFT(올뉴카니발)"},
        InstalledCase{{L"car_tft43_kia.dll", L"Zorv_tft43_vcv.txt"}, "알수없음"},
        InstalledCase{{L"car_tft43_kia.dll", L"Zorv_tft43_vsl.txt", L"Zorv_tft43_kia.txt"},
                      "기아(TFT):K3,2013쏘렌토,올뉴카렌스,스포티지R,스포티지R-2014"},
        InstalledCase{{L"car_tft43_hd.dll", L"Zorv_tft43_vmax.txt"}, " 4'3 TFT(맥스크루즈)"},
        InstalledCase{{L"car_tft43_hd.dll", L"Zorv_tft43_hd.txt"}, "현대(TFT):싼타페DM,YF쏘나타,2014투싼iX"},
        InstalledCase{{L"car_tft43_hd.dll", L"Zorv_tft43_vyf.txt"}, " 4'3 TFT(YF쏘나타)"},
        InstalledCase{{L"Zorv_tft43_vyf.txt"}, "알수없음"}, InstalledCase{{L"Zorv_type_18.txt"}, "캡티바"},
        InstalledCase{{L"Zorv_type_01.txt", L"car_lexus.dll"}, "제네시스/오피러스"},
        InstalledCase{{L"car_sports.dll"}, "코란도스포츠(2013~)"},
        InstalledCase{{L"car_bkr.dll", L"car_tivoli.dll"}, "티볼리(2015~)"},
        InstalledCase{{L"car_newsm5.dll", L"car_sgr.dll"}, "르노삼성(~2012 CAN)"},
        InstalledCase{{L"car_vera2014.dll", L"car_mr.dll"}, "모닝(2세대)"}));

TEST(InstalledLinesRead, VersionsComeFromTheInstalledProgram)
{
    TestDevice device;
    device.Put(Nand(L"Zorv.exe"), VersionedPe("2.0.3.1", "A100-B 2.05"));
    // Has versions of its own so that reading them from the wrong file would be noticed. This
    // library may decide only the vehicle name.
    device.Put(Nand(L"car_mr.dll"), VersionedPe("9.9", "9.9"));
    CZorvSetupDlg dialog;
    dialog.ComposeInstalledLines();
    ExpectLines({"모닝(2세대)", "2.0.3.1", "A100-B 2.05"}, Installed(dialog), "installed");

    device.Put(Nand(L"Zorv.exe"), PeWithoutVersion());
    dialog.ComposeInstalledLines();
    ExpectLines({"모닝(2세대)", "", ""}, Installed(dialog), "installed without versions");
}

// The card part of the dialog's start, on a card with nothing and on one with a package.
TEST(CardExamination, NoPackageLinesAndNoInstallationFolder)
{
    TestDevice device;
    // Gives the card a folder with a file in it that no probe looks for.
    device.Put(Card(L"notes.txt"), "x");
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    EXPECT_EQ(0u, dialog.m_Update_Zorv);
    EXPECT_EQ(0, dialog.m_bPackageFound);
    EXPECT_EQ(0, dialog.m_TestCard);
    // Without a package the vehicle line carries the message, including its trailing space, while
    // the two version lines keep the placeholder.
    ExpectLines({"업그레이드 할 파일이 없습니다. ", "알수없음", "알수없음"}, Offered(dialog), "no package");
    ExpectLines({"알수없음", "알수없음", "알수없음"}, Installed(dialog), "nothing installed");
    // Examining a card without a package must leave the device untouched, so the folder is not
    // created.
    EXPECT_FALSE(device.Exists(L"\\NAND\\ZORV"));
}

TEST(CardExamination, PackageCreatesTheInstallationFolderAndSeesTheTestMarker)
{
    TestDevice device;
    // Only the parent folder is made. The last check can then succeed only if ExamineCard created
    // ZORV beneath it.
    device.MakeFolder(L"\\NAND");
    device.Put(Card(L"Zorv_capt.exe"), VersionedPe("1.1", "2.2"));
    // The file is empty: its presence alone sets m_TestCard to 1.
    device.Put(Card(L"quellon_test.txt"), "");
    CZorvSetupDlg dialog;
    dialog.ExamineCard();
    EXPECT_EQ(52u, dialog.m_Update_Zorv);
    EXPECT_NE(0, dialog.m_bPackageFound);
    EXPECT_EQ(1, dialog.m_TestCard);
    // The program has versions 1.1 and 2.2, yet type 52 shows "others" for both, as the type alone
    // decides whether they are read.
    ExpectLines({"캡티바", "others", "others"}, Offered(dialog), "type 52");
    EXPECT_TRUE(device.Exists(L"\\NAND\\ZORV"));
}

} // namespace
