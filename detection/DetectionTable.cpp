#include "DetectionTable.h"

namespace {

constexpr DetectionProbe Group(const wchar_t* name, WORD value)
{
    return {ProbeKind::Group, name, value, ProbeLog::Normal};
}
constexpr DetectionProbe Option(const wchar_t* name, WORD value)
{
    return {ProbeKind::Option, name, value, ProbeLog::Normal};
}
constexpr DetectionProbe FirstOf(const wchar_t* name, WORD value)
{
    return {ProbeKind::FirstOf, name, value, ProbeLog::Normal};
}
constexpr DetectionProbe FirstOfEnds(const wchar_t* name, WORD value)
{
    return {ProbeKind::FirstOfEnds, name, value, ProbeLog::Normal};
}
constexpr DetectionProbe Alone(const wchar_t* name, WORD value, ProbeLog log = ProbeLog::Normal)
{
    return {ProbeKind::Alone, name, value, log};
}
constexpr DetectionProbe End()
{
    return {ProbeKind::End, nullptr, 0, ProbeLog::Silent};
}

} // namespace

extern constexpr DetectionProbe kDetectionOrder[] = {
    // "Zorv_mr.exe": "car_k5.dll" yields to every vehicle library of the group.
    Group(L"Zorv_mr.exe", 1),
    Option(L"car_k5.dll", 2),
    FirstOf(L"car_mr.dll", 3),
    FirstOf(L"car_avante.dll", 4),
    FirstOf(L"car_yf.dll", 5),
    FirstOf(L"car_sportager.dll", 6),
    FirstOf(L"car_tucson.dll", 7),
    FirstOf(L"car_sorentor.dll", 8),
    FirstOf(L"car_mohave.dll", 9),
    FirstOf(L"car_accent.dll", 10),
    FirstOf(L"car_cm.dll", 11),
    FirstOf(L"car_vera.dll", 12),
    FirstOf(L"car_cv.dll", 13),
    FirstOf(L"car_k7a.dll", 14),
    FirstOf(L"car_i40.dll", 15),
    FirstOf(L"car_strx.dll", 16),
    FirstOf(L"car_strx2013.dll", 17),
    FirstOf(L"car_strx2015.dll", 18),
    FirstOf(L"car_vera2014.dll", 19),
    End(),
    // "Zorv_smart.exe": "car_sdm.dll" likewise yields; the first list ends the detection,
    // "car_sk3.dll" and "car_smr.dll" are both examined (the later wins), then the second list.
    Group(L"Zorv_smart.exe", 20),
    Option(L"car_sdm.dll", 21),
    FirstOfEnds(L"car_si30.dll", 22),
    FirstOfEnds(L"car_spr.dll", 23),
    FirstOfEnds(L"car_sry.dll", 24),
    FirstOfEnds(L"car_syf.dll", 25),
    FirstOfEnds(L"car_sstr.dll", 26),
    FirstOfEnds(L"car_sanstr.dll", 37),
    FirstOfEnds(L"car_sac.dll", 38),
    FirstOfEnds(L"car_si40.dll", 39),
    FirstOfEnds(L"car_smr2015.dll", 40),
    FirstOfEnds(L"car_sry2015.dll", 41),
    FirstOfEnds(L"car_sk5_2015.dll", 42),
    Option(L"car_sk3.dll", 27),
    Option(L"car_smr.dll", 28),
    FirstOf(L"car_smd.dll", 29),
    FirstOf(L"car_scr.dll", 30),
    FirstOf(L"car_six.dll", 31),
    FirstOf(L"car_sk5.dll", 32),
    FirstOf(L"car_sgr.dll", 33),
    FirstOf(L"car_ssul.dll", 34),
    FirstOf(L"car_slf.dll", 35),
    FirstOf(L"car_scv.dll", 36),
    End(),
    Group(L"Zorv.exe", 43),
    End(),
    Group(L"Zorv_cansm.exe", 44),
    Option(L"car_newsm5.dll", 45),
    End(),
    Group(L"Zorv_sm.exe", 46),
    End(),
    Group(L"zorv_can.exe", 47),
    Option(L"car_hg.dll", 48),
    Option(L"car_k7.dll", 49),
    End(),
    Group(L"zorv_krd.exe", 50),
    Option(L"car_korandoc.dll", 51),
    End(),
    Group(L"Zorv_capt.exe", 52),
    End(),
    Group(L"Zorv_new_krd.exe", 53),
    Option(L"car_korandoc_new.dll", 54),
    End(),
    Group(L"Zorv_cangm.exe", 55),
    Option(L"car_pr.dll", 56),
    End(),
    Group(L"Zorv_2013rsm.exe", 57),
    Option(L"car_2013rsm.dll", 58),
    End(),
    Group(L"Zorv_2013hg.exe", 59),
    Option(L"car_2013hg.dll", 60),
    Option(L"car_2013k7.dll", 61),
    End(),
    // 4.3-inch display programs: their libraries take no part in the detection.
    Alone(L"Zorv_tft43_hd.exe", 62),
    Alone(L"Zorv_tft43_vyf.exe", 63),
    Alone(L"Zorv_tft43_vdm.exe", 64),
    Alone(L"Zorv_tft43_vix.exe", 65),
    Alone(L"Zorv_tft43_vmd.exe", 66),
    Alone(L"Zorv_tft43_vlf.exe", 67),
    Alone(L"Zorv_tft43_vmax.exe", 68),
    Alone(L"Zorv_tft43_kia.exe", 70),
    Alone(L"Zorv_tft43_vstr.exe", 71),
    Alone(L"Zorv_tft43_vk3.exe", 72),
    Alone(L"Zorv_tft43_vcr.exe", 73),
    Alone(L"Zorv_tft43_vsr.exe", 74),
    Alone(L"Zorv_tft43_vsl.exe", 75),
    Alone(L"Zorv_tft43_vstr2015.exe", 76),
    Alone(L"Zorv_tft43_vcv.exe", 77),
    Group(L"Zorv_turismo.exe", 79),
    Option(L"car_turismo.dll", 80),
    End(),
    Group(L"Zorv_newcapt.exe", 81),
    End(),
    Group(L"Zorv_lx.exe", 82),
    Option(L"car_lexus.dll", 83),
    End(),
    Group(L"Zorv_korandoc2014.exe", 84),
    Option(L"car_korandoc2014.dll", 85),
    End(),
    Group(L"Zorv_spk.exe", 86),
    Option(L"car_spk.dll", 87),
    End(),
    Group(L"Zorv_rexton.exe", 88),
    Option(L"car_rexton.dll", 89),
    End(),
    Group(L"Zorv_2015hg.exe", 90),
    Option(L"car_2015hg.dll", 91),
    End(),
    Group(L"Zorv_sports.exe", 92),
    Option(L"car_sports.dll", 93),
    End(),
    Group(L"Zorv_qashqai.exe", 94),
    Option(L"car_qashqai.dll", 95),
    End(),
    Group(L"Zorv_sportsD.exe", 96),
    Option(L"car_sports.dll", 97),
    End(),
    Group(L"Zorv_tivoli.exe", 98),
    Option(L"car_tivoli.dll", 99),
    End(),
    Group(L"Zorv_bkr.exe", 111),
    Option(L"car_bkr.dll", 112),
    End(),
    // Firmware-only packages: the first image pattern of the type's firmware set (109 is
    // tested before 108; 100 is assigned without a log line).
    Alone(L"A500_B_QN_P_*.bin", 100, ProbeLog::Silent),
    Alone(L"A600_A_QN_N_*.bin", 101, ProbeLog::Firmware),
    Alone(L"A100_B_QN_P_*.bin", 102, ProbeLog::Firmware),
    Alone(L"A400_B_QN_P_*.bin", 103, ProbeLog::Firmware),
    Alone(L"C400_B_QN_P_*.bin", 104, ProbeLog::Firmware),
    Alone(L"C200_B_QN_N_*.bin", 105, ProbeLog::Firmware),
    Alone(L"C300_B_QN_N_*.bin", 106, ProbeLog::Firmware),
    Alone(L"A300_B_QN_N_*.bin", 107, ProbeLog::Firmware),
    Alone(L"C100_B_QN_P_*.bin", 109, ProbeLog::Firmware),
    Alone(L"A700_B_QN_N_*.bin", 108, ProbeLog::Firmware),
    Alone(L"A800_B_QN_N_*.bin", 110, ProbeLog::Firmware),
};

extern constexpr size_t kDetectionOrderSize = sizeof kDetectionOrder / sizeof kDetectionOrder[0];

namespace {

constexpr size_t CountProbes()
{
    size_t count = 0;
    for (const DetectionProbe& probe : kDetectionOrder)
        if (probe.kind != ProbeKind::End) ++count;
    return count;
}

// Every update type 1 to 112 is assigned by exactly one probe, except 69 and 78, which no
// probe assigns.
constexpr bool EveryValueOnce()
{
    for (WORD value = 1; value <= kLastUpdateType; ++value) {
        int seen = 0;
        for (const DetectionProbe& probe : kDetectionOrder)
            if (probe.kind != ProbeKind::End && probe.value == value) ++seen;
        if (seen != (IsUnassignedUpdateType(value) ? 0 : 1)) return false;
    }
    return true;
}

// Executables probed when the card holds nothing: one per group and per lone probe.
constexpr size_t CountTestsOnEmptyCard()
{
    size_t count = 0;
    for (const DetectionProbe& probe : kDetectionOrder)
        if (probe.kind == ProbeKind::Group || probe.kind == ProbeKind::Alone) ++count;
    return count;
}

static_assert(CountProbes() == 110, "one probe per update type");
static_assert(EveryValueOnce(), "update types 1-112 without 69 and 78, each once");
static_assert(CountTestsOnEmptyCard() == 50, "50 existence tests on a card without a package");
static_assert(kDetectionOrder[kDetectionOrderSize - 1].kind == ProbeKind::Alone,
              "the firmware-only tests come last");

} // namespace
