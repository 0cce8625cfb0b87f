/*
 * Lists, in the order they are tried, the file tests from which DetectCardPackage() derives the
 * update type. A Group row names a program: when it is missing, the detection jumps past the next
 * End; when it is there, the rows up to that End are tried and the End stops the detection. Each
 * name found overwrites the type, so the order of the rows decides which one wins. The constexpr
 * helpers build the rows, and the assertions at the end count them at compile time, so a probe
 * added or lost breaks the build.
 */
#include "DetectionTable.h"

#include "package/PackageNames.h"

namespace {

// The value is the group's fallback: it stands when no library row after it matches.
constexpr DetectionProbe Group(const wchar_t* name, WORD value)
{
    return {ProbeKind::Group, name, value, ProbeLog::Normal};
}
// Found or not, the detection goes on with the next row, so a later find in the group replaces
// this value.
constexpr DetectionProbe Option(const wchar_t* name, WORD value)
{
    return {ProbeKind::Option, name, value, ProbeLog::Normal};
}
// A find skips the adjacent rows of this kind, so at most one of a run counts. A row of another
// kind in between would split the run in two.
constexpr DetectionProbe FirstOf(const wchar_t* name, WORD value)
{
    return {ProbeKind::FirstOf, name, value, ProbeLog::Normal};
}
// A find ends the detection at once, and the rest of the group is not looked at.
constexpr DetectionProbe FirstOfEnds(const wchar_t* name, WORD value)
{
    return {ProbeKind::FirstOfEnds, name, value, ProbeLog::Normal};
}
// Belongs to no group: a find ends the detection, a miss moves on by one row.
constexpr DetectionProbe Alone(const wchar_t* name, WORD value, ProbeLog log = ProbeLog::Normal)
{
    return {ProbeKind::Alone, name, value, log};
}
// Has no name, and the detection returns on reaching it before it would build a path.
constexpr DetectionProbe End()
{
    return {ProbeKind::End, nullptr, 0, ProbeLog::Silent};
}

} // namespace

// The extern gives the table external linkage, which a constexpr object lacks by default. For
// example, a card with kZorvMr, kCarK5 and kCarYf takes 1, then 2, misses 3 and 4, takes 5, skips
// 6 to 19 and ends with 5. One with kZorvSmart, kCarSk3, kCarSmr and kCarScv goes through 20, 27
// and 28 to 36.
extern constexpr DetectionProbe kDetectionOrder[] = {
    // "Zorv_mr.exe": "car_k5.dll" yields to every vehicle library of the group.
    Group(kZorvMr, 1),
    Option(kCarK5, 2),
    FirstOf(kCarMr, 3),
    FirstOf(kCarAvante, 4),
    FirstOf(kCarYf, 5),
    FirstOf(kCarSportager, 6),
    FirstOf(kCarTucson, 7),
    FirstOf(kCarSorentor, 8),
    FirstOf(kCarMohave, 9),
    FirstOf(kCarAccent, 10),
    FirstOf(kCarCm, 11),
    FirstOf(kCarVera, 12),
    FirstOf(kCarCv, 13),
    FirstOf(kCarK7a, 14),
    FirstOf(kCarI40, 15),
    FirstOf(kCarStrx, 16),
    FirstOf(kCarStrx2013, 17),
    FirstOf(kCarStrx2015, 18),
    FirstOf(kCarVera2014, 19),
    End(),
    // "Zorv_smart.exe": "car_sdm.dll" likewise yields; the first list ends the detection,
    // "car_sk3.dll" and "car_smr.dll" are both examined (the later wins), then the second list.
    Group(kZorvSmart, 20),
    Option(kCarSdm, 21),
    FirstOfEnds(kCarSi30, 22),
    FirstOfEnds(kCarSpr, 23),
    FirstOfEnds(kCarSry, 24),
    FirstOfEnds(kCarSyf, 25),
    FirstOfEnds(kCarSstr, 26),
    FirstOfEnds(kCarSanstr, 37),
    FirstOfEnds(kCarSac, 38),
    FirstOfEnds(kCarSi40, 39),
    FirstOfEnds(kCarSmr2015, 40),
    FirstOfEnds(kCarSry2015, 41),
    FirstOfEnds(kCarSk5_2015, 42),
    Option(kCarSk3, 27),
    Option(kCarSmr, 28),
    FirstOf(kCarSmd, 29),
    FirstOf(kCarScr, 30),
    FirstOf(kCarSix, 31),
    FirstOf(kCarSk5, 32),
    FirstOf(kCarSgr, 33),
    FirstOf(kCarSsul, 34),
    FirstOf(kCarSlf, 35),
    FirstOf(kCarScv, 36),
    End(),
    Group(kZorv, 43),
    End(),
    Group(kZorvCansm, 44),
    Option(kCarNewsm5, 45),
    End(),
    Group(kZorvSm, 46),
    End(),
    Group(kZorvCan, 47),
    Option(kCarHg, 48),
    Option(kCarK7, 49),
    End(),
    Group(kZorvKrd, 50),
    Option(kCarKorandoc, 51),
    End(),
    Group(kZorvCapt, 52),
    End(),
    Group(kZorvNewKrd, 53),
    Option(kCarKorandocNew, 54),
    End(),
    Group(kZorvCangm, 55),
    Option(kCarPr, 56),
    End(),
    Group(kZorv2013Rsm, 57),
    Option(kCar2013Rsm, 58),
    End(),
    Group(kZorv2013Hg, 59),
    Option(kCar2013Hg, 60),
    Option(kCar2013K7, 61),
    End(),
    // 4.3-inch display programs: their libraries take no part in the detection.
    Alone(kZorvTft43Hd, 62),
    Alone(kZorvTft43Vyf, 63),
    Alone(kZorvTft43Vdm, 64),
    Alone(kZorvTft43Vix, 65),
    Alone(kZorvTft43Vmd, 66),
    Alone(kZorvTft43Vlf, 67),
    Alone(kZorvTft43Vmax, 68),
    Alone(kZorvTft43Kia, 70),
    Alone(kZorvTft43Vstr, 71),
    Alone(kZorvTft43Vk3, 72),
    Alone(kZorvTft43Vcr, 73),
    Alone(kZorvTft43Vsr, 74),
    Alone(kZorvTft43Vsl, 75),
    Alone(kZorvTft43Vstr2015, 76),
    Alone(kZorvTft43Vcv, 77),
    Group(kZorvTurismo, 79),
    Option(kCarTurismo, 80),
    End(),
    Group(kZorvNewcapt, 81),
    End(),
    Group(kZorvLx, 82),
    Option(kCarLexus, 83),
    End(),
    Group(kZorvKorandoc2014, 84),
    Option(kCarKorandoc2014, 85),
    End(),
    Group(kZorvSpk, 86),
    Option(kCarSpk, 87),
    End(),
    Group(kZorvRexton, 88),
    Option(kCarRexton, 89),
    End(),
    Group(kZorv2015Hg, 90),
    Option(kCar2015Hg, 91),
    End(),
    Group(kZorvSports, 92),
    Option(kCarSports, 93),
    End(),
    Group(kZorvQashqai, 94),
    Option(kCarQashqai, 95),
    End(),
    Group(kZorvSportsD, 96),
    Option(kCarSports, 97),
    End(),
    Group(kZorvTivoli, 98),
    Option(kCarTivoli, 99),
    End(),
    Group(kZorvBkr, 111),
    Option(kCarBkr, 112),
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
        // Works both ways: a missing or doubled value fails, and so does a probe for an unassigned
        // type.
        if (seen != (IsUnassignedUpdateType(value) ? 0 : 1)) return false;
    }
    return true;
}

// Executables probed when the card holds nothing: one per group and per lone probe.
constexpr size_t CountTestsOnEmptyCard()
{
    // Library rows are left out because a missing program skips its whole group. That leaves 24
    // groups and 26 lone probes.
    size_t count = 0;
    for (const DetectionProbe& probe : kDetectionOrder)
        if (probe.kind == ProbeKind::Group || probe.kind == ProbeKind::Alone) ++count;
    return count;
}

static_assert(CountProbes() == 110, "one probe per update type");
static_assert(EveryValueOnce(), "update types 1-112 without 69 and 78, each once");
static_assert(CountTestsOnEmptyCard() == 50, "50 existence tests on a card without a package");
// Lone probes end the detection, so a firmware pattern placed before the groups would hide a full
// package that carries such an image: a card with kZorvSmart and A400_B_QN_P_0108.bin would become
// 103. Only the last row is checked here.
static_assert(kDetectionOrder[kDetectionOrderSize - 1].kind == ProbeKind::Alone,
              "the firmware-only tests come last");

} // namespace
