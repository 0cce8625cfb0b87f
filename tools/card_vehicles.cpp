// English names of the vehicle lines the upgrader shows, for the card tool's text beside the
// Korean: the meanings docs/vehicle-names.md gives (the card tests hold the two to each other).
#include "card_tool.h"

#include <cwchar>

namespace {

// Maps the Korean vehicle lines to English text through a fixed table. EnglishVehicleName looks a
// line up after skipping its leading blanks, and VehicleText puts the result in brackets behind
// the original line. A line the table doesn't have is no error: the lookup gives null and the text
// stays Korean only. Both functions accept null and only read constant data, so no call has to
// come before another.
struct EnglishVehicle {
    const wchar_t* shown;
    const char* english;
};

// Each key has to equal the shown line character for character, with its brackets, inner blanks
// and years: 싼타페DM and 산타페DM are different spellings to the lookup, and both occur in keys here. A
// key must not begin with a blank, because the lookup strips leading blanks from the line and such
// a row could never match. If a key occurred twice, the first row would be used.
const EnglishVehicle kEnglishVehicles[] = {
    {L"K5(2세대)", "K5 (2nd generation)"},
    {L"모닝(2세대)", "Morning (2nd generation)"},
    {L"아반떼MD(2세대)", "Avante MD (2nd generation)"},
    {L"YF쏘나타(2세대)", "YF Sonata (2nd generation)"},
    {L"스포티지R(2세대)", "Sportage R (2nd generation)"},
    {L"투싼iX(2세대)", "Tucson iX (2nd generation)"},
    {L"쏘렌토R(2세대)", "Sorento R (2nd generation)"},
    {L"모하비(6cd 2세대)", "Mohave (6CD, 2nd generation)"},
    {L"엑센트(2세대)", "Accent (2nd generation)"},
    {L"싼타페CM(2세대)", "Santa Fe CM (2nd generation)"},
    {L"베라크루즈(2세대)", "Veracruz (2nd generation)"},
    {L"그랜드카니발(2세대)", "Grand Carnival (2nd generation)"},
    {L"K7(일체형 2세대)", "K7 (all-in-one unit, 2nd generation)"},
    {L"i40(2세대)", "i40 (2nd generation)"},
    {L"그랜드스타렉스(2세대)", "Grand Starex (2nd generation)"},
    {L"싼타페DM(3세대)", "Santa Fe DM (3rd generation)"},
    {L"i30(3세대)", "i30 (3rd generation)"},
    {L"프라이드(3세대)", "Pride (3rd generation)"},
    {L"레이(3세대)", "Ray (3rd generation)"},
    {L"YF쏘나타(3세대)", "YF Sonata (3rd generation)"},
    {L"쏘렌토R(3세대)", "Sorento R (3rd generation)"},
    {L"K3(3세대)", "K3 (3rd generation)"},
    {L"더뉴모닝(3세대)", "The New Morning (3rd generation)"},
    {L"아반떼MD(3세대)", "Avante MD (3rd generation)"},
    {L"올뉴카렌스(3세대)", "All New Carens (3rd generation)"},
    {L"투싼iX(3세대)", "Tucson iX (3rd generation)"},
    {L"K5(3세대)", "K5 (3rd generation)"},
    {L"스포티지R(3세대)", "Sportage R (3rd generation)"},
    {L"쏘울(3세대)", "Soul (3rd generation)"},
    {L"LF쏘나타(3세대)", "LF Sonata (3rd generation)"},
    {L"올뉴카니발(3세대)", "All New Carnival (3rd generation)"},
    {L"올뉴쏘렌토(3세대)", "All New Sorento (3rd generation)"},
    {L"엑센트(3세대)", "Accent (3rd generation)"},
    {L"i40(3세대)", "i40 (3rd generation)"},
    {L"더뉴모닝(컴팩트)", "The New Morning (compact)"},
    {L"레이(컴팩트)", "Ray (compact)"},
    {L"뉴K5(3세대)", "New K5 (3rd generation)"},
    {L"제네시스/오피러스", "Genesis / Opirus"},
    {L"르노삼성(~2012 CAN)", "Renault Samsung (up to 2012, CAN)"},
    {L"SM(뉴아트,임프)", "SM (New Art, Impression)"},
    {L"그랜저HG(~2012 CAN)", "Grandeur HG (up to 2012, CAN)"},
    {L"코란도C(~2011)", "Korando C (up to 2011)"},
    {L"캡티바", "Captiva"},
    {L"코란도C(2012~2013)", "Korando C (2012 to 2013)"},
    {L"알페온,올란도,크루즈,라세티,말리부", "Alpheon, Orlando, Cruze, Lacetti, Malibu"},
    {L"르노삼성(2013~ CAN)", "Renault Samsung (2013 on, CAN)"},
    {L"그랜저HG(2013~ CAN)", "Grandeur HG (2013 on, CAN)"},
    {L"4'3 TFT(YF쏘나타)", "4.3\" TFT (YF Sonata)"},
    {L"4'3 TFT(산타페DM)", "4.3\" TFT (Santa Fe DM)"},
    {L"4'3 TFT(투싼iX)", "4.3\" TFT (Tucson iX)"},
    {L"4'3 TFT(아반떼MD)", "4.3\" TFT (Avante MD)"},
    {L"4'3 TFT(LF쏘나타)", "4.3\" TFT (LF Sonata)"},
    {L"4'3 TFT(맥스크루즈)", "4.3\" TFT (Maxcruz)"},
    {L"4'3 TFT(쏘렌토R)", "4.3\" TFT (Sorento R)"},
    {L"4'3 TFT(올뉴카렌스)", "4.3\" TFT (All New Carens)"},
    {L"4'3 TFT(스포티지R)", "4.3\" TFT (Sportage R)"},
    {L"4'3 TFT(쏘울)", "4.3\" TFT (Soul)"},
    {L"4'3 TFT(올뉴쏘렌토)", "4.3\" TFT (All New Sorento)"},
    {L"4'3 TFT(올뉴카니발)", "4.3\" TFT (All New Carnival)"},
    {L"코란도투리스모(2013~)", "Korando Turismo (2013 on)"},
    {L"New 캡티바", "New Captiva"},
    {L"렉서스", "Lexus"},
    {L"코란도C(2014~)", "Korando C (2014 on)"},
    {L"스파크(2013~)", "Spark (2013 on)"},
    {L"렉스턴(2013~)", "Rexton (2013 on)"},
    {L"그랜저HG(2015~ CAN)", "Grandeur HG (2015 on, CAN)"},
    {L"코란도스포츠(2013~)", "Korando Sports (2013 on)"},
    {L"닛산캐시카이", "Nissan Qashqai"},
    {L"코란도스포츠D(2014~)", "Korando Sports D (2014 on)"},
    {L"티볼리(2015~)", "Tivoli (2015 on)"},
    {L"벨카르", "Belkar (spelled out as written; the files are named \"bkr\")"},
    {L"현대(TFT):싼타페DM,YF쏘나타,2014투싼iX", "Hyundai (TFT): Santa Fe DM, YF Sonata, 2014 Tucson iX"},
    {L"기아(TFT):K3,2013쏘렌토,올뉴카렌스,스포티지R,스포티지R-2014",
     "Kia (TFT): K3, 2013 Sorento, All New Carens, Sportage R, Sportage R 2014"},
};

} // namespace

// The result points to a string literal of the table, so the caller neither frees nor copies it.
// For L" K5(2세대)" the blank is skipped, the first row matches and "K5 (2nd generation)" comes
// back.
const char* EnglishVehicleName(const wchar_t* shown)
{
    if (!shown) return nullptr;
    // A few lines are shown with a blank in front, as the tables hold them.
    while (*shown == L' ')
        ++shown;
    // The whole line is compared, not a part of it, so "K5(3세대)" does not stop at the row for
    // "뉴K5(3세대)".
    for (const EnglishVehicle& row : kEnglishVehicles)
        if (std::wcscmp(row.shown, shown) == 0) return row.english;
    return nullptr;
}

// Null gives empty text. Leading blanks stay in the output, since EnglishVehicleName moves only
// its own copy of the pointer.
std::string VehicleText(const wchar_t* shown)
{
    if (!shown) return std::string();
    const char* english = EnglishVehicleName(shown);
    // The explicit std::string is needed because two C strings cannot be joined with +. Without an
    // English name an empty string is added, so no empty brackets appear.
    return Utf8(shown) + (english ? std::string(" [") + english + "]" : std::string());
}
