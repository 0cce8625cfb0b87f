/*
 * Turns an update type, or the files of an installation, into the vehicle text shown on the main
 * screen. ComposeNewPackageLines hands the detected type to FindOfferedRow, whose row supplies the
 * text and says how the version lines are filled. ComposeInstalledLines walks kInstalledRows from
 * the top, and the first name present in the installation folder ends the search, with its own
 * text or through a marker list. Row order therefore decides there, while offered rows are matched
 * by number. Vehicle texts are written out separately in both tables, so renaming "K3(3세대)" means
 * changing each.
 */
#include "VehicleTables.h"

#include "DetectionTable.h"
#include "package/PackageNames.h"

namespace {
// Rows with kRead or kAppOnly have to name a program, and rows with kOthers must not;
// OfferedRowsInOrder stops the build otherwise.
constexpr OfferedVersions kRead = OfferedVersions::FromProgram;
constexpr OfferedVersions kOthers = OfferedVersions::Others;
constexpr OfferedVersions kAppOnly = OfferedVersions::AppFromProgram;
} // namespace

// Types 1, 20, 44 and 47 have no vehicle text: their versions are still read, but the vehicle line
// keeps its placeholder. Several types may share text and program, as 50 and 51 do, and then give
// identical lines. The table is constexpr so that the assertions below can read it while
// compiling, and extern so that other sources can link to it.
extern constexpr OfferedRow kOfferedRows[] = {
    {1, nullptr, kZorvMr, kRead},
    {2, L"K5(2세대)", kZorvMr, kRead},
    {3, L"모닝(2세대)", kZorvMr, kRead},
    {4, L"아반떼MD(2세대)", kZorvMr, kRead},
    {5, L"YF쏘나타(2세대)", kZorvMr, kRead},
    {6, L"스포티지R(2세대)", kZorvMr, kRead},
    {7, L"투싼iX(2세대)", kZorvMr, kRead},
    {8, L"쏘렌토R(2세대)", kZorvMr, kRead},
    {9, L"모하비(6cd 2세대)", kZorvMr, kRead},
    {10, L"엑센트(2세대)", kZorvMr, kRead},
    {11, L"싼타페CM(2세대)", kZorvMr, kRead},
    {12, L"베라크루즈(2세대)", kZorvMr, kRead},
    {13, L"그랜드카니발(2세대)", kZorvMr, kRead},
    {14, L"K7(일체형 2세대)", kZorvMr, kRead},
    {15, L"i40(2세대)", kZorvMr, kRead},
    {16, L"그랜드스타렉스(2세대)", kZorvMr, kRead},
    {17, L"그랜드스타렉스(2세대)", kZorvMr, kRead},
    {18, L"그랜드스타렉스(2세대)", kZorvMr, kRead},
    {19, L"베라크루즈(2세대)", kZorvMr, kRead},
    {20, nullptr, kZorvSmart, kRead},
    {21, L"싼타페DM(3세대)", kZorvSmart, kRead},
    {22, L"i30(3세대)", kZorvSmart, kRead},
    {23, L"프라이드(3세대)", kZorvSmart, kRead},
    {24, L"레이(3세대)", kZorvSmart, kRead},
    {25, L"YF쏘나타(3세대)", kZorvSmart, kRead},
    {26, L"쏘렌토R(3세대)", kZorvSmart, kRead},
    {27, L"K3(3세대)", kZorvSmart, kRead},
    {28, L"더뉴모닝(3세대)", kZorvSmart, kRead},
    {29, L"아반떼MD(3세대)", kZorvSmart, kRead},
    {30, L"올뉴카렌스(3세대)", kZorvSmart, kRead},
    {31, L"투싼iX(3세대)", kZorvSmart, kRead},
    {32, L"K5(3세대)", kZorvSmart, kRead},
    {33, L"스포티지R(3세대)", kZorvSmart, kRead},
    {34, L"쏘울(3세대)", kZorvSmart, kRead},
    {35, L"LF쏘나타(3세대)", kZorvSmart, kRead},
    {36, L"올뉴카니발(3세대)", kZorvSmart, kRead},
    {37, L"올뉴쏘렌토(3세대)", kZorvSmart, kRead},
    {38, L"엑센트(3세대)", kZorvSmart, kRead},
    {39, L"i40(3세대)", kZorvSmart, kRead},
    {40, L"더뉴모닝(컴팩트)", kZorvSmart, kRead},
    {41, L"레이(컴팩트)", kZorvSmart, kRead},
    {42, L"뉴K5(3세대)", kZorvSmart, kRead},
    {43, L"제네시스/오피러스", nullptr, kOthers},
    {44, nullptr, kZorvCansm, kRead},
    {45, L"르노삼성(~2012 CAN)", kZorvCansm, kRead},
    {46, L"SM(뉴아트,임프)", nullptr, kOthers},
    {47, nullptr, kZorvCan, kRead},
    {48, L"그랜저HG(~2012 CAN)", kZorvCan, kRead},
    {49, L"K7(~2012 CAN)", kZorvCan, kRead},
    {50, L"코란도C(~2011)", kZorvKrd, kRead},
    {51, L"코란도C(~2011)", kZorvKrd, kRead},
    {52, L"캡티바", nullptr, kOthers},
    {53, L"코란도C(2012~2013)", kZorvNewKrd, kRead},
    {54, L"코란도C(2012~2013)", kZorvNewKrd, kRead},
    {55, L"알페온,올란도,크루즈,라세티,말리부", kZorvCangm, kRead},
    {56, L"알페온,올란도,크루즈,라세티,말리부", kZorvCangm, kRead},
    {57, L"르노삼성(2013~ CAN)", kZorv2013Rsm, kRead},
    {58, L"르노삼성(2013~ CAN)", kZorv2013Rsm, kRead},
    {59, L"그랜저HG(2013~ CAN)", kZorv2013Hg, kRead},
    {60, L"그랜저HG(2013~ CAN)", kZorv2013Hg, kRead},
    {61, L"K7(2013~ CAN)", kZorv2013Hg, kRead},
    {62, L" HYUNDAI 4'3 TFT", kZorvTft43Hd, kRead},
    {63, L"4'3 TFT(YF쏘나타)", kZorvTft43Vyf, kRead},
    {64, L"4'3 TFT(산타페DM)", kZorvTft43Vdm, kRead},
    {65, L"4'3 TFT(투싼iX)", kZorvTft43Vix, kRead},
    {66, L"4'3 TFT(아반떼MD)", kZorvTft43Vmd, kRead},
    {67, L"4'3 TFT(LF쏘나타)", kZorvTft43Vlf, kRead},
    {68, L"4'3 TFT(맥스크루즈)", kZorvTft43Vmax, kRead},
    {70, L"KIA 4'3 TFT", kZorvTft43Kia, kRead},
    {71, L" 4'3 TFT(쏘렌토R)", kZorvTft43Vstr, kRead},
    {72, L"4'3 TFT(K3)", kZorvTft43Vk3, kRead},
    {73, L"4'3 TFT(올뉴카렌스)", kZorvTft43Vcr, kRead},
    {74, L"4'3 TFT(스포티지R)", kZorvTft43Vsr, kRead},
    {75, L"4'3 TFT(쏘울)", kZorvTft43Vsl, kRead},
    {76, L"4'3 TFT(올뉴쏘렌토)", kZorvTft43Vstr2015, kRead},
    {77, L"4'3 TFT(올뉴카니발)", kZorvTft43Vcv, kRead},
    {79, L"코란도투리스모(2013~)", kZorvTurismo, kRead},
    {80, L"코란도투리스모(2013~)", kZorvTurismo, kRead},
    {81, L"New 캡티바", nullptr, kOthers},
    {82, L"렉서스", nullptr, kOthers},
    {83, L"렉서스", nullptr, kOthers},
    {84, L"코란도C(2014~)", kZorvKorandoc2014, kRead},
    {85, L"코란도C(2014~)", kZorvKorandoc2014, kRead},
    {86, L"스파크(2013~)", kZorvSpk, kRead},
    {87, L"스파크(2013~)", kZorvSpk, kRead},
    {88, L"렉스턴(2013~)", kZorvRexton, kRead},
    {89, L"렉스턴(2013~)", kZorvRexton, kRead},
    {90, L"그랜저HG(2015~ CAN)", kZorv2015Hg, kRead},
    {91, L"그랜저HG(2015~ CAN)", kZorv2015Hg, kRead},
    {92, L"코란도스포츠(2013~)", kZorvSports, kRead},
    {93, L"코란도스포츠(2013~)", kZorvSports, kRead},
    {94, L"닛산캐시카이", nullptr, kOthers},
    {95, L"닛산캐시카이", nullptr, kOthers},
    {96, L"코란도스포츠D(2014~)", kZorvSportsD, kRead},
    {97, L"코란도스포츠D(2014~)", kZorvSportsD, kRead},
    {98, L"티볼리(2015~)", kZorvTivoli, kRead},
    {99, L"티볼리(2015~)", kZorvTivoli, kRead},
    {111, L"벨카르", kZorvBkr, kAppOnly},
    {112, L"벨카르", kZorvBkr, kAppOnly},
};
// The header declares the array without a bound, so its size can be taken only where the rows are
// defined.
extern constexpr size_t kOfferedRowCount = sizeof kOfferedRows / sizeof kOfferedRows[0];

namespace {

// Rows for 1-99 and 111, 112 without 69 and 78 (firmware-only packages have none), in order.
constexpr bool OfferedRowsInOrder()
{
    // Each row is compared with the one before it, starting at the second. The comparison is
    // strict, so a duplicate fails as well as a swap: 68 then 70 passes, 70 then 70 does not.
    // FindOfferedRow would never reach the second of two equal types.
    for (size_t i = 1; i < kOfferedRowCount; ++i)
        if (kOfferedRows[i].updateType <= kOfferedRows[i - 1].updateType) return false;
    for (const OfferedRow& row : kOfferedRows) {
        WORD t = row.updateType;
        // Ascending order alone would still admit numbers that belong to no row. The gap between
        // the two ranges is shut at both ends: 99 and 111 pass this part of the test, 100 and 110
        // fail.
        if (t == 0 || IsUnassignedUpdateType(t) || (t > 99 && t < 111) || t > kLastUpdateType) return false;
        // Both sides must agree. Type 43 has Others and no program, type 62 reads versions and
        // names one; both pass. A kRead row without a program fails, since ComposeNewPackageLines
        // would then ask the bare card folder for its version.
        if ((row.versions == OfferedVersions::Others) != (row.program == nullptr)) return false;
    }
    return true;
}
// A dropped row leaves the others ascending, so the order check cannot notice it; the count does.
// 1-99 without two numbers gives 97 rows, and 111 and 112 make 99.
static_assert(kOfferedRowCount == 99, "offered rows: 1-99 and 111-112 without 69 and 78");
static_assert(OfferedRowsInOrder(), "offered rows ascend and name a program exactly where versions are read");

// The search through a marker list stops at the null name, so that row must stay last. If several
// markers are present, the earlier one gives the text; if none is, the vehicle line keeps its
// placeholder.
constexpr MarkerRow kMarkersHyundai[] = {
    {kMarkTft43Hd, L"현대(TFT):싼타페DM,YF쏘나타,2014투싼iX"},
    {kMarkTft43Vyf, L" 4'3 TFT(YF쏘나타)"},
    {kMarkTft43Vdm, L"4'3 TFT(산타페DM)"},
    {kMarkTft43Vix, L"4'3 TFT(투싼iX)"},
    {kMarkTft43Vmd, L"4'3 TFT(아반떼MD)"},
    {kMarkTft43Vlf, L"4'3 TFT(LF쏘나타)"},
    {kMarkTft43Vmax, L" 4'3 TFT(맥스크루즈)"},
    {nullptr, nullptr},
};

// The last marker's name ends in .exe: the engine creates it under that very name.
constexpr MarkerRow kMarkersKia[] = {
    {kMarkTft43Kia, L"기아(TFT):K3,2013쏘렌토,올뉴카렌스,스포티지R,스포티지R-2014"},
    {kMarkTft43Vstr, L"4'3 TFT(쏘렌토R)"},
    {kMarkTft43Vk3, L"4'3 TFT(K3)"},
    {kMarkTft43Vcr, L"4'3 TFT(올뉴카렌스)"},
    {kMarkTft43Vsr, L"4'3 TFT(스포티지R)"},
    {kMarkTft43Vsl, L"4'3 TFT(쏘울)"},
    {kMarkTft43Vstr2015, L"4'3 TFT(올뉴쏘렌토)"},
    {kZorvTft43Vcv, L"4'3 TFT(올뉴카니발)"},
    {nullptr, nullptr},
};
// The added 1 is the terminating row. Only the size is checked here, so a new marker goes before
// that row and raises the first number.
static_assert(sizeof kMarkersHyundai / sizeof kMarkersHyundai[0] == 7 + 1, "marker list H");
static_assert(sizeof kMarkersKia / sizeof kMarkersKia[0] == 8 + 1, "marker list K");

} // namespace

// The group fallback libraries ("car_k5.dll", "car_sdm.dll") come after every other library of
// their group, so that the vehicle library decides.
extern constexpr InstalledRow kInstalledRows[] = {
    {kCarMr, L"모닝(2세대)", nullptr},
    {kCarAvante, L"아반떼MD(2세대)", nullptr},
    {kCarYf, L"YF쏘나타(2세대)", nullptr},
    {kCarSportager, L"스포티지R(2세대)", nullptr},
    {kCarTucson, L"투싼iX(2세대)", nullptr},
    {kCarSorentor, L"쏘렌토R(2세대)", nullptr},
    {kCarMohave, L"모하비(6cd 2세대)", nullptr},
    {kCarAccent, L"엑센트(2세대)", nullptr},
    {kCarCm, L"싼타페CM(2세대)", nullptr},
    {kCarVera, L"베라크루즈(2세대)", nullptr},
    {kCarCv, L"그랜드카니발(2세대)", nullptr},
    {kCarK7a, L"K7(일체형 2세대)", nullptr},
    {kCarI40, L"i40(2세대)", nullptr},
    {kCarStrx, L"그랜드스타렉스(2세대)", nullptr},
    {kCarStrx2013, L"그랜드스타렉스(2세대)", nullptr},
    {kCarStrx2015, L"그랜드스타렉스(2세대)", nullptr},
    {kCarVera2014, L"베라크루즈(2세대)", nullptr},
    {kCarK5, L"K5(2세대)", nullptr},
    {kCarSi30, L"i30(3세대)", nullptr},
    {kCarSpr, L"프라이드(3세대)", nullptr},
    {kCarSry, L"레이(3세대)", nullptr},
    {kCarSyf, L"YF쏘나타(3세대)", nullptr},
    {kCarSstr, L"쏘렌토R(3세대)", nullptr},
    {kCarSanstr, L"올뉴쏘렌토(3세대)", nullptr},
    {kCarSac, L"엑센트(3세대)", nullptr},
    {kCarSi40, L"i40(3세대)", nullptr},
    {kCarSmr2015, L"더뉴모닝(컴팩트)", nullptr},
    {kCarSry2015, L"레이(컴팩트)", nullptr},
    {kCarSk5_2015, L"뉴K5(3세대)", nullptr},
    {kCarSk3, L"K3(3세대)", nullptr},
    {kCarSmr, L"더뉴모닝(3세대)", nullptr},
    {kCarSmd, L"아반떼MD(3세대)", nullptr},
    {kCarScr, L"올뉴카렌스(3세대)", nullptr},
    {kCarSix, L"투싼iX(3세대)", nullptr},
    {kCarSk5, L"K5(3세대)", nullptr},
    {kCarNewsm5, L"르노삼성(~2012 CAN)", nullptr},
    {kCarSgr, L"스포티지R(3세대)", nullptr},
    {kCarSsul, L"쏘울(3세대)", nullptr},
    {kCarSlf, L"LF쏘나타(3세대)", nullptr},
    {kCarScv, L"올뉴카니발(3세대)", nullptr},
    {kCarSdm, L"싼타페DM(3세대)", nullptr},
    {kCarK7, L"K7(~2012 CAN)", nullptr},
    {kCarHg, L"그랜저HG(~2012 CAN)", nullptr},
    {kCarKorandoc, L"코란도C(~2011)", nullptr},
    {kCarKorandocNew, L"코란도C(2012~2013)", nullptr},
    {kCarPr, L"알페온,올란도,크루즈,라세티,말리부", nullptr},
    {kCar2013Rsm, L"르노삼성(2013~ CAN)", nullptr},
    {kCar2013Hg, L"그랜저HG(2013~ CAN)", nullptr},
    {kCar2013K7, L"K7(2013~ CAN)", nullptr},
    {kCarTft43Hd, nullptr, kMarkersHyundai},
    {kCarTft43Kia, nullptr, kMarkersKia},
    {kCarTurismo, L"코란도투리스모(2013~)", nullptr},
    {kMarkType01, L"제네시스/오피러스", nullptr},
    {kMarkType11, L"SM(뉴아트,임프)", nullptr},
    {kMarkType18, L"캡티바", nullptr},
    {kMarkType33, L"New 캡티바", nullptr},
    {kCarKorandoc2014, L"코란도C(2014~)", nullptr},
    {kCarLexus, L"렉서스", nullptr},
    {kCarSpk, L"스파크(2013~)", nullptr},
    {kCarRexton, L"렉스턴(2013~)", nullptr},
    {kCar2015Hg, L"그랜저HG(2015~ CAN)", nullptr},
    {kCarSports, L"코란도스포츠(2013~)", nullptr},
    {kCarQashqai, L"닛산캐시카이", nullptr},
    {kCarTivoli, L"티볼리(2015~)", nullptr},
    {kCarBkr, L"벨카르", nullptr},
};
// ComposeInstalledLines uses this as its loop bound, since the installed table has no terminating
// row.
extern constexpr size_t kInstalledRowCount = sizeof kInstalledRows / sizeof kInstalledRows[0];
// This checks the number of rows, not their order, which has to be kept by hand. With both
// kCarAvante and kCarK5 in the folder, the search stops at index 1 and shows "아반떼MD(2세대)"; index
// 17 is not reached. Moving kCarK5 to the top would make it win instead.
static_assert(kInstalledRowCount == 65, "installed vehicle rows");

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed. The parameter is wider than the stored type and is compared without narrowing: 65537
// finds nothing rather than wrapping round to type 1.
const OfferedRow* FindOfferedRow(DWORD updateType)
{
    // The type cannot serve as an index because of the gaps: 68 stands at index 67, but 70 at
    // index 68 and 111 at index 97.
    for (const OfferedRow& row : kOfferedRows)
        if (row.updateType == updateType) return &row;
    // Types such as 0, 69, 78 or 105 end here. Callers must test for null; ComposeNewPackageLines
    // then leaves all three placeholders in place.
    return nullptr;
}
