#include "VehicleTables.h"

#include "DetectionTable.h"

namespace {
constexpr OfferedVersions kRead = OfferedVersions::FromProgram;
constexpr OfferedVersions kOthers = OfferedVersions::Others;
constexpr OfferedVersions kAppOnly = OfferedVersions::AppFromProgram;
} // namespace

extern constexpr OfferedRow kOfferedRows[] = {
    {1, nullptr, L"Zorv_mr.exe", kRead},
    {2, L"K5(2세대)", L"Zorv_mr.exe", kRead},
    {3, L"모닝(2세대)", L"Zorv_mr.exe", kRead},
    {4, L"아반떼MD(2세대)", L"Zorv_mr.exe", kRead},
    {5, L"YF쏘나타(2세대)", L"Zorv_mr.exe", kRead},
    {6, L"스포티지R(2세대)", L"Zorv_mr.exe", kRead},
    {7, L"투싼iX(2세대)", L"Zorv_mr.exe", kRead},
    {8, L"쏘렌토R(2세대)", L"Zorv_mr.exe", kRead},
    {9, L"모하비(6cd 2세대)", L"Zorv_mr.exe", kRead},
    {10, L"엑센트(2세대)", L"Zorv_mr.exe", kRead},
    {11, L"싼타페CM(2세대)", L"Zorv_mr.exe", kRead},
    {12, L"베라크루즈(2세대)", L"Zorv_mr.exe", kRead},
    {13, L"그랜드카니발(2세대)", L"Zorv_mr.exe", kRead},
    {14, L"K7(일체형 2세대)", L"Zorv_mr.exe", kRead},
    {15, L"i40(2세대)", L"Zorv_mr.exe", kRead},
    {16, L"그랜드스타렉스(2세대)", L"Zorv_mr.exe", kRead},
    {17, L"그랜드스타렉스(2세대)", L"Zorv_mr.exe", kRead},
    {18, L"그랜드스타렉스(2세대)", L"Zorv_mr.exe", kRead},
    {19, L"베라크루즈(2세대)", L"Zorv_mr.exe", kRead},
    {20, nullptr, L"Zorv_smart.exe", kRead},
    {21, L"싼타페DM(3세대)", L"Zorv_smart.exe", kRead},
    {22, L"i30(3세대)", L"Zorv_smart.exe", kRead},
    {23, L"프라이드(3세대)", L"Zorv_smart.exe", kRead},
    {24, L"레이(3세대)", L"Zorv_smart.exe", kRead},
    {25, L"YF쏘나타(3세대)", L"Zorv_smart.exe", kRead},
    {26, L"쏘렌토R(3세대)", L"Zorv_smart.exe", kRead},
    {27, L"K3(3세대)", L"Zorv_smart.exe", kRead},
    {28, L"더뉴모닝(3세대)", L"Zorv_smart.exe", kRead},
    {29, L"아반떼MD(3세대)", L"Zorv_smart.exe", kRead},
    {30, L"올뉴카렌스(3세대)", L"Zorv_smart.exe", kRead},
    {31, L"투싼iX(3세대)", L"Zorv_smart.exe", kRead},
    {32, L"K5(3세대)", L"Zorv_smart.exe", kRead},
    {33, L"스포티지R(3세대)", L"Zorv_smart.exe", kRead},
    {34, L"쏘울(3세대)", L"Zorv_smart.exe", kRead},
    {35, L"LF쏘나타(3세대)", L"Zorv_smart.exe", kRead},
    {36, L"올뉴카니발(3세대)", L"Zorv_smart.exe", kRead},
    {37, L"올뉴쏘렌토(3세대)", L"Zorv_smart.exe", kRead},
    {38, L"엑센트(3세대)", L"Zorv_smart.exe", kRead},
    {39, L"i40(3세대)", L"Zorv_smart.exe", kRead},
    {40, L"더뉴모닝(컴팩트)", L"Zorv_smart.exe", kRead},
    {41, L"레이(컴팩트)", L"Zorv_smart.exe", kRead},
    {42, L"뉴K5(3세대)", L"Zorv_smart.exe", kRead},
    {43, L"제네시스/오피러스", nullptr, kOthers},
    {44, nullptr, L"Zorv_cansm.exe", kRead},
    {45, L"르노삼성(~2012 CAN)", L"Zorv_cansm.exe", kRead},
    {46, L"SM(뉴아트,임프)", nullptr, kOthers},
    {47, nullptr, L"zorv_can.exe", kRead},
    {48, L"그랜저HG(~2012 CAN)", L"zorv_can.exe", kRead},
    {49, L"K7(~2012 CAN)", L"zorv_can.exe", kRead},
    {50, L"코란도C(~2011)", L"zorv_krd.exe", kRead},
    {51, L"코란도C(~2011)", L"zorv_krd.exe", kRead},
    {52, L"캡티바", nullptr, kOthers},
    {53, L"코란도C(2012~2013)", L"Zorv_new_krd.exe", kRead},
    {54, L"코란도C(2012~2013)", L"Zorv_new_krd.exe", kRead},
    {55, L"알페온,올란도,크루즈,라세티,말리부", L"Zorv_cangm.exe", kRead},
    {56, L"알페온,올란도,크루즈,라세티,말리부", L"Zorv_cangm.exe", kRead},
    {57, L"르노삼성(2013~ CAN)", L"Zorv_2013rsm.exe", kRead},
    {58, L"르노삼성(2013~ CAN)", L"Zorv_2013rsm.exe", kRead},
    {59, L"그랜저HG(2013~ CAN)", L"Zorv_2013hg.exe", kRead},
    {60, L"그랜저HG(2013~ CAN)", L"Zorv_2013hg.exe", kRead},
    {61, L"K7(2013~ CAN)", L"Zorv_2013hg.exe", kRead},
    {62, L" HYUNDAI 4'3 TFT", L"Zorv_tft43_hd.exe", kRead},
    {63, L"4'3 TFT(YF쏘나타)", L"Zorv_tft43_vyf.exe", kRead},
    {64, L"4'3 TFT(산타페DM)", L"Zorv_tft43_vdm.exe", kRead},
    {65, L"4'3 TFT(투싼iX)", L"Zorv_tft43_vix.exe", kRead},
    {66, L"4'3 TFT(아반떼MD)", L"Zorv_tft43_vmd.exe", kRead},
    {67, L"4'3 TFT(LF쏘나타)", L"Zorv_tft43_vlf.exe", kRead},
    {68, L"4'3 TFT(맥스크루즈)", L"Zorv_tft43_vmax.exe", kRead},
    {70, L"KIA 4'3 TFT", L"Zorv_tft43_kia.exe", kRead},
    {71, L" 4'3 TFT(쏘렌토R)", L"Zorv_tft43_vstr.exe", kRead},
    {72, L"4'3 TFT(K3)", L"Zorv_tft43_vk3.exe", kRead},
    {73, L"4'3 TFT(올뉴카렌스)", L"Zorv_tft43_vcr.exe", kRead},
    {74, L"4'3 TFT(스포티지R)", L"Zorv_tft43_vsr.exe", kRead},
    {75, L"4'3 TFT(쏘울)", L"Zorv_tft43_vsl.exe", kRead},
    {76, L"4'3 TFT(올뉴쏘렌토)", L"Zorv_tft43_vstr2015.exe", kRead},
    {77, L"4'3 TFT(올뉴카니발)", L"Zorv_tft43_vcv.exe", kRead},
    {79, L"코란도투리스모(2013~)", L"Zorv_turismo.exe", kRead},
    {80, L"코란도투리스모(2013~)", L"Zorv_turismo.exe", kRead},
    {81, L"New 캡티바", nullptr, kOthers},
    {82, L"렉서스", nullptr, kOthers},
    {83, L"렉서스", nullptr, kOthers},
    {84, L"코란도C(2014~)", L"Zorv_korandoc2014.exe", kRead},
    {85, L"코란도C(2014~)", L"Zorv_korandoc2014.exe", kRead},
    {86, L"스파크(2013~)", L"Zorv_spk.exe", kRead},
    {87, L"스파크(2013~)", L"Zorv_spk.exe", kRead},
    {88, L"렉스턴(2013~)", L"Zorv_rexton.exe", kRead},
    {89, L"렉스턴(2013~)", L"Zorv_rexton.exe", kRead},
    {90, L"그랜저HG(2015~ CAN)", L"Zorv_2015hg.exe", kRead},
    {91, L"그랜저HG(2015~ CAN)", L"Zorv_2015hg.exe", kRead},
    {92, L"코란도스포츠(2013~)", L"Zorv_sports.exe", kRead},
    {93, L"코란도스포츠(2013~)", L"Zorv_sports.exe", kRead},
    {94, L"닛산캐시카이", nullptr, kOthers},
    {95, L"닛산캐시카이", nullptr, kOthers},
    {96, L"코란도스포츠D(2014~)", L"Zorv_sportsD.exe", kRead},
    {97, L"코란도스포츠D(2014~)", L"Zorv_sportsD.exe", kRead},
    {98, L"티볼리(2015~)", L"Zorv_tivoli.exe", kRead},
    {99, L"티볼리(2015~)", L"Zorv_tivoli.exe", kRead},
    {111, L"벨카르", L"Zorv_bkr.exe", kAppOnly},
    {112, L"벨카르", L"Zorv_bkr.exe", kAppOnly},
};
extern constexpr size_t kOfferedRowCount = sizeof kOfferedRows / sizeof kOfferedRows[0];

namespace {

// Rows for 1-99 and 111, 112 without 69 and 78 (firmware-only packages have none), in order.
constexpr bool OfferedRowsInOrder()
{
    for (size_t i = 1; i < kOfferedRowCount; ++i)
        if (kOfferedRows[i].updateType <= kOfferedRows[i - 1].updateType) return false;
    for (const OfferedRow& row : kOfferedRows) {
        WORD t = row.updateType;
        if (t == 0 || IsUnassignedUpdateType(t) || (t > 99 && t < 111) || t > kLastUpdateType) return false;
        if ((row.versions == OfferedVersions::Others) != (row.program == nullptr)) return false;
    }
    return true;
}
static_assert(kOfferedRowCount == 99, "offered rows: 1-99 and 111-112 without 69 and 78");
static_assert(OfferedRowsInOrder(), "offered rows ascend and name a program exactly where versions are read");

constexpr MarkerRow kMarkersHyundai[] = {
    {L"Zorv_tft43_hd.txt", L"현대(TFT):싼타페DM,YF쏘나타,2014투싼iX"},
    {L"Zorv_tft43_vyf.txt", L" 4'3 TFT(YF쏘나타)"},
    {L"Zorv_tft43_vdm.txt", L"4'3 TFT(산타페DM)"},
    {L"Zorv_tft43_vix.txt", L"4'3 TFT(투싼iX)"},
    {L"Zorv_tft43_vmd.txt", L"4'3 TFT(아반떼MD)"},
    {L"Zorv_tft43_vlf.txt", L"4'3 TFT(LF쏘나타)"},
    {L"Zorv_tft43_vmax.txt", L" 4'3 TFT(맥스크루즈)"},
    {nullptr, nullptr},
};

// The last marker's name ends in .exe: the engine creates it under that very name.
constexpr MarkerRow kMarkersKia[] = {
    {L"Zorv_tft43_kia.txt", L"기아(TFT):K3,2013쏘렌토,올뉴카렌스,스포티지R,스포티지R-2014"},
    {L"Zorv_tft43_vstr.txt", L"4'3 TFT(쏘렌토R)"},
    {L"Zorv_tft43_vk3.txt", L"4'3 TFT(K3)"},
    {L"Zorv_tft43_vcr.txt", L"4'3 TFT(올뉴카렌스)"},
    {L"Zorv_tft43_vsr.txt", L"4'3 TFT(스포티지R)"},
    {L"Zorv_tft43_vsl.txt", L"4'3 TFT(쏘울)"},
    {L"Zorv_tft43_vstr2015.txt", L"4'3 TFT(올뉴쏘렌토)"},
    {L"Zorv_tft43_vcv.exe", L"4'3 TFT(올뉴카니발)"},
    {nullptr, nullptr},
};
static_assert(sizeof kMarkersHyundai / sizeof kMarkersHyundai[0] == 7 + 1, "marker list H");
static_assert(sizeof kMarkersKia / sizeof kMarkersKia[0] == 8 + 1, "marker list K");

} // namespace

// The group fallback libraries ("car_k5.dll", "car_sdm.dll") come after every other library of
// their group, so that the vehicle library decides.
extern constexpr InstalledRow kInstalledRows[] = {
    {L"car_mr.dll", L"모닝(2세대)", nullptr},
    {L"car_avante.dll", L"아반떼MD(2세대)", nullptr},
    {L"car_yf.dll", L"YF쏘나타(2세대)", nullptr},
    {L"car_sportager.dll", L"스포티지R(2세대)", nullptr},
    {L"car_tucson.dll", L"투싼iX(2세대)", nullptr},
    {L"car_sorentor.dll", L"쏘렌토R(2세대)", nullptr},
    {L"car_mohave.dll", L"모하비(6cd 2세대)", nullptr},
    {L"car_accent.dll", L"엑센트(2세대)", nullptr},
    {L"car_cm.dll", L"싼타페CM(2세대)", nullptr},
    {L"car_vera.dll", L"베라크루즈(2세대)", nullptr},
    {L"car_cv.dll", L"그랜드카니발(2세대)", nullptr},
    {L"car_k7a.dll", L"K7(일체형 2세대)", nullptr},
    {L"car_i40.dll", L"i40(2세대)", nullptr},
    {L"car_strx.dll", L"그랜드스타렉스(2세대)", nullptr},
    {L"car_strx2013.dll", L"그랜드스타렉스(2세대)", nullptr},
    {L"car_strx2015.dll", L"그랜드스타렉스(2세대)", nullptr},
    {L"car_vera2014.dll", L"베라크루즈(2세대)", nullptr},
    {L"car_k5.dll", L"K5(2세대)", nullptr},
    {L"car_si30.dll", L"i30(3세대)", nullptr},
    {L"car_spr.dll", L"프라이드(3세대)", nullptr},
    {L"car_sry.dll", L"레이(3세대)", nullptr},
    {L"car_syf.dll", L"YF쏘나타(3세대)", nullptr},
    {L"car_sstr.dll", L"쏘렌토R(3세대)", nullptr},
    {L"car_sanstr.dll", L"올뉴쏘렌토(3세대)", nullptr},
    {L"car_sac.dll", L"엑센트(3세대)", nullptr},
    {L"car_si40.dll", L"i40(3세대)", nullptr},
    {L"car_smr2015.dll", L"더뉴모닝(컴팩트)", nullptr},
    {L"car_sry2015.dll", L"레이(컴팩트)", nullptr},
    {L"car_sk5_2015.dll", L"뉴K5(3세대)", nullptr},
    {L"car_sk3.dll", L"K3(3세대)", nullptr},
    {L"car_smr.dll", L"더뉴모닝(3세대)", nullptr},
    {L"car_smd.dll", L"아반떼MD(3세대)", nullptr},
    {L"car_scr.dll", L"올뉴카렌스(3세대)", nullptr},
    {L"car_six.dll", L"투싼iX(3세대)", nullptr},
    {L"car_sk5.dll", L"K5(3세대)", nullptr},
    {L"car_newsm5.dll", L"르노삼성(~2012 CAN)", nullptr},
    {L"car_sgr.dll", L"스포티지R(3세대)", nullptr},
    {L"car_ssul.dll", L"쏘울(3세대)", nullptr},
    {L"car_slf.dll", L"LF쏘나타(3세대)", nullptr},
    {L"car_scv.dll", L"올뉴카니발(3세대)", nullptr},
    {L"car_sdm.dll", L"싼타페DM(3세대)", nullptr},
    {L"car_k7.dll", L"K7(~2012 CAN)", nullptr},
    {L"car_hg.dll", L"그랜저HG(~2012 CAN)", nullptr},
    {L"car_korandoc.dll", L"코란도C(~2011)", nullptr},
    {L"car_korandoc_new.dll", L"코란도C(2012~2013)", nullptr},
    {L"car_pr.dll", L"알페온,올란도,크루즈,라세티,말리부", nullptr},
    {L"car_2013rsm.dll", L"르노삼성(2013~ CAN)", nullptr},
    {L"car_2013hg.dll", L"그랜저HG(2013~ CAN)", nullptr},
    {L"car_2013k7.dll", L"K7(2013~ CAN)", nullptr},
    {L"car_tft43_hd.dll", nullptr, kMarkersHyundai},
    {L"car_tft43_kia.dll", nullptr, kMarkersKia},
    {L"car_turismo.dll", L"코란도투리스모(2013~)", nullptr},
    {L"Zorv_type_01.txt", L"제네시스/오피러스", nullptr},
    {L"Zorv_type_11.txt", L"SM(뉴아트,임프)", nullptr},
    {L"Zorv_type_18.txt", L"캡티바", nullptr},
    {L"Zorv_type_33.txt", L"New 캡티바", nullptr},
    {L"car_korandoc2014.dll", L"코란도C(2014~)", nullptr},
    {L"car_lexus.dll", L"렉서스", nullptr},
    {L"car_spk.dll", L"스파크(2013~)", nullptr},
    {L"car_rexton.dll", L"렉스턴(2013~)", nullptr},
    {L"car_2015hg.dll", L"그랜저HG(2015~ CAN)", nullptr},
    {L"car_sports.dll", L"코란도스포츠(2013~)", nullptr},
    {L"car_qashqai.dll", L"닛산캐시카이", nullptr},
    {L"car_tivoli.dll", L"티볼리(2015~)", nullptr},
    {L"car_bkr.dll", L"벨카르", nullptr},
};
extern constexpr size_t kInstalledRowCount = sizeof kInstalledRows / sizeof kInstalledRows[0];
static_assert(kInstalledRowCount == 65, "installed vehicle rows");

const OfferedRow* FindOfferedRow(DWORD updateType)
{
    for (const OfferedRow& row : kOfferedRows)
        if (row.updateType == updateType) return &row;
    return nullptr;
}
