// The package: where it lies on the card and where it is installed, the card names of its
// programs and vehicle libraries, and the names of the marker files that record an installed
// program. The detection, the engine and the upgrader share them. Names are written exactly as
// the packages spell them: they are probed, logged and shown so.
#pragma once

#include "contract/outside.h"

// ---- Folders and files ------------------------------------------------------------------
// As literals, so that tables and texts join them with names at compile time; L"" makes them wide.
#define ZORV_CARD_VOLUME "Storage Card"
// The card's package folder is named as the program's folder.
#define ZORV_CARD_FOLDER_NAME ZORV_PROGRAM_FOLDER_NAME
#define ZORV_CARD_FOLDER "\\" ZORV_CARD_VOLUME "\\" ZORV_CARD_FOLDER_NAME "\\"
#define ZORV_INSTALL_FOLDER ZORV_PROGRAM_FOLDER
// This literal spells "card" in lower case; names resolve without regard to case.
#define ZORV_TEST_MARKER "\\Storage card\\" ZORV_CARD_FOLDER_NAME "\\quellon_test.txt"

constexpr const wchar_t* kCardFolder = L"" ZORV_CARD_FOLDER;
constexpr const wchar_t* kInstallFolder = L"" ZORV_INSTALL_FOLDER;
constexpr const wchar_t* kInstallFolderAll = L"" ZORV_INSTALL_FOLDER "*";
constexpr const wchar_t* kInstalledProgram = kZorvProgramPath;
constexpr const wchar_t* kSettingsFile = L"" ZORV_INSTALL_FOLDER "ZORV.ini";
constexpr const wchar_t* kInfoFile = L"" ZORV_INSTALL_FOLDER "info.txt";
// A card that holds it is a test card: its files are copied, not moved off the card.
constexpr const wchar_t* kTestMarker = L"" ZORV_TEST_MARKER;

// ---- Update types -------------------------------------------------------------------------
// Update types run from 1 to 112; these two are never assigned by any card content, so they have
// no probe, no offered-vehicle row and no plan.
constexpr unsigned kLastUpdateType = 112;
constexpr bool IsUnassignedUpdateType(unsigned type)
{
    return type == 69 || type == 78;
}

// ---- Programs ---------------------------------------------------------------------------
constexpr const wchar_t* kZorvMr = L"Zorv_mr.exe";
constexpr const wchar_t* kZorvSmart = L"Zorv_smart.exe";
// A package of its own: the plain program under the name it is installed as.
constexpr const wchar_t* kZorv = kZorvProgramFile;
constexpr const wchar_t* kZorvCansm = L"Zorv_cansm.exe";
constexpr const wchar_t* kZorvSm = L"Zorv_sm.exe";
constexpr const wchar_t* kZorvCan = L"zorv_can.exe"; // lower case, like kZorvKrd
constexpr const wchar_t* kZorvKrd = L"zorv_krd.exe";
constexpr const wchar_t* kZorvCapt = L"Zorv_capt.exe";
constexpr const wchar_t* kZorvNewKrd = L"Zorv_new_krd.exe";
constexpr const wchar_t* kZorvCangm = L"Zorv_cangm.exe";
constexpr const wchar_t* kZorv2013Rsm = L"Zorv_2013rsm.exe";
constexpr const wchar_t* kZorv2013Hg = L"Zorv_2013hg.exe";
constexpr const wchar_t* kZorvTft43Hd = L"Zorv_tft43_hd.exe";
constexpr const wchar_t* kZorvTft43Vyf = L"Zorv_tft43_vyf.exe";
constexpr const wchar_t* kZorvTft43Vdm = L"Zorv_tft43_vdm.exe";
constexpr const wchar_t* kZorvTft43Vix = L"Zorv_tft43_vix.exe";
constexpr const wchar_t* kZorvTft43Vmd = L"Zorv_tft43_vmd.exe";
constexpr const wchar_t* kZorvTft43Vlf = L"Zorv_tft43_vlf.exe";
constexpr const wchar_t* kZorvTft43Vmax = L"Zorv_tft43_vmax.exe";
constexpr const wchar_t* kZorvTft43Kia = L"Zorv_tft43_kia.exe";
constexpr const wchar_t* kZorvTft43Vstr = L"Zorv_tft43_vstr.exe";
constexpr const wchar_t* kZorvTft43Vk3 = L"Zorv_tft43_vk3.exe";
constexpr const wchar_t* kZorvTft43Vcr = L"Zorv_tft43_vcr.exe";
constexpr const wchar_t* kZorvTft43Vsr = L"Zorv_tft43_vsr.exe";
constexpr const wchar_t* kZorvTft43Vsl = L"Zorv_tft43_vsl.exe";
constexpr const wchar_t* kZorvTft43Vstr2015 = L"Zorv_tft43_vstr2015.exe";
constexpr const wchar_t* kZorvTft43Vcv = L"Zorv_tft43_vcv.exe";
constexpr const wchar_t* kZorvTurismo = L"Zorv_turismo.exe";
constexpr const wchar_t* kZorvNewcapt = L"Zorv_newcapt.exe";
constexpr const wchar_t* kZorvLx = L"Zorv_lx.exe";
constexpr const wchar_t* kZorvKorandoc2014 = L"Zorv_korandoc2014.exe";
constexpr const wchar_t* kZorvSpk = L"Zorv_spk.exe";
constexpr const wchar_t* kZorvRexton = L"Zorv_rexton.exe";
constexpr const wchar_t* kZorv2015Hg = L"Zorv_2015hg.exe";
constexpr const wchar_t* kZorvSports = L"Zorv_sports.exe";
constexpr const wchar_t* kZorvQashqai = L"Zorv_qashqai.exe";
constexpr const wchar_t* kZorvSportsD = L"Zorv_sportsD.exe";
constexpr const wchar_t* kZorvTivoli = L"Zorv_tivoli.exe";
constexpr const wchar_t* kZorvBkr = L"Zorv_bkr.exe";

// ---- Libraries --------------------------------------------------------------------------
// kZorvMr's group; kCarK5 is the group's shared library.
constexpr const wchar_t* kCarK5 = L"car_k5.dll";
constexpr const wchar_t* kCarMr = L"car_mr.dll";
constexpr const wchar_t* kCarAvante = L"car_avante.dll";
constexpr const wchar_t* kCarYf = L"car_yf.dll";
constexpr const wchar_t* kCarSportager = L"car_sportager.dll";
constexpr const wchar_t* kCarTucson = L"car_tucson.dll";
constexpr const wchar_t* kCarSorentor = L"car_sorentor.dll";
constexpr const wchar_t* kCarMohave = L"car_mohave.dll";
constexpr const wchar_t* kCarAccent = L"car_accent.dll";
constexpr const wchar_t* kCarCm = L"car_cm.dll";
constexpr const wchar_t* kCarVera = L"car_vera.dll";
constexpr const wchar_t* kCarCv = L"car_cv.dll";
constexpr const wchar_t* kCarK7a = L"car_k7a.dll";
constexpr const wchar_t* kCarI40 = L"car_i40.dll";
constexpr const wchar_t* kCarStrx = L"car_strx.dll";
constexpr const wchar_t* kCarStrx2013 = L"car_strx2013.dll";
constexpr const wchar_t* kCarStrx2015 = L"car_strx2015.dll";
constexpr const wchar_t* kCarVera2014 = L"car_vera2014.dll";
// kZorvSmart's group; kCarSdm is the group's shared library.
constexpr const wchar_t* kCarSdm = L"car_sdm.dll";
constexpr const wchar_t* kCarSi30 = L"car_si30.dll";
constexpr const wchar_t* kCarSpr = L"car_spr.dll";
constexpr const wchar_t* kCarSry = L"car_sry.dll";
constexpr const wchar_t* kCarSyf = L"car_syf.dll";
constexpr const wchar_t* kCarSstr = L"car_sstr.dll";
constexpr const wchar_t* kCarSanstr = L"car_sanstr.dll";
constexpr const wchar_t* kCarSac = L"car_sac.dll";
constexpr const wchar_t* kCarSi40 = L"car_si40.dll";
constexpr const wchar_t* kCarSmr2015 = L"car_smr2015.dll";
constexpr const wchar_t* kCarSry2015 = L"car_sry2015.dll";
constexpr const wchar_t* kCarSk5_2015 = L"car_sk5_2015.dll";
constexpr const wchar_t* kCarSk3 = L"car_sk3.dll";
constexpr const wchar_t* kCarSmr = L"car_smr.dll";
constexpr const wchar_t* kCarSmd = L"car_smd.dll";
constexpr const wchar_t* kCarScr = L"car_scr.dll";
constexpr const wchar_t* kCarSix = L"car_six.dll";
constexpr const wchar_t* kCarSk5 = L"car_sk5.dll";
constexpr const wchar_t* kCarSgr = L"car_sgr.dll";
constexpr const wchar_t* kCarSsul = L"car_ssul.dll";
constexpr const wchar_t* kCarSlf = L"car_slf.dll";
constexpr const wchar_t* kCarScv = L"car_scv.dll";
// The other groups' libraries, in the order of their programs above.
constexpr const wchar_t* kCarNewsm5 = L"car_newsm5.dll";
constexpr const wchar_t* kCarHg = L"car_hg.dll";
constexpr const wchar_t* kCarK7 = L"car_k7.dll";
constexpr const wchar_t* kCarKorandoc = L"car_korandoc.dll";
constexpr const wchar_t* kCarKorandocNew = L"car_korandoc_new.dll";
constexpr const wchar_t* kCarPr = L"car_pr.dll";
constexpr const wchar_t* kCar2013Rsm = L"car_2013rsm.dll";
constexpr const wchar_t* kCar2013Hg = L"car_2013hg.dll";
constexpr const wchar_t* kCar2013K7 = L"car_2013k7.dll";
constexpr const wchar_t* kCarTft43Hd = L"car_tft43_hd.dll";
constexpr const wchar_t* kCarTft43Kia = L"car_tft43_kia.dll";
constexpr const wchar_t* kCarTurismo = L"car_turismo.dll";
constexpr const wchar_t* kCarLexus = L"car_lexus.dll";
constexpr const wchar_t* kCarKorandoc2014 = L"car_korandoc2014.dll";
constexpr const wchar_t* kCarSpk = L"car_spk.dll";
constexpr const wchar_t* kCarRexton = L"car_rexton.dll";
constexpr const wchar_t* kCar2015Hg = L"car_2015hg.dll";
constexpr const wchar_t* kCarSports = L"car_sports.dll"; // also kZorvSportsD's
constexpr const wchar_t* kCarQashqai = L"car_qashqai.dll";
constexpr const wchar_t* kCarTivoli = L"car_tivoli.dll";
constexpr const wchar_t* kCarBkr = L"car_bkr.dll";

// ---- Markers ------------------------------------------------------------------------------
// Empty files in the installation folder: the plans create them, the installed vehicle is read
// from them. The 4.3-inch display programs' own; kZorvTft43Vcv's marker is its own name.
constexpr const wchar_t* kMarkTft43Hd = L"Zorv_tft43_hd.txt";
constexpr const wchar_t* kMarkTft43Vyf = L"Zorv_tft43_vyf.txt";
constexpr const wchar_t* kMarkTft43Vdm = L"Zorv_tft43_vdm.txt";
constexpr const wchar_t* kMarkTft43Vix = L"Zorv_tft43_vix.txt";
constexpr const wchar_t* kMarkTft43Vmd = L"Zorv_tft43_vmd.txt";
constexpr const wchar_t* kMarkTft43Vlf = L"Zorv_tft43_vlf.txt";
constexpr const wchar_t* kMarkTft43Vmax = L"Zorv_tft43_vmax.txt";
constexpr const wchar_t* kMarkTft43Kia = L"Zorv_tft43_kia.txt";
constexpr const wchar_t* kMarkTft43Vstr = L"Zorv_tft43_vstr.txt";
constexpr const wchar_t* kMarkTft43Vk3 = L"Zorv_tft43_vk3.txt";
constexpr const wchar_t* kMarkTft43Vcr = L"Zorv_tft43_vcr.txt";
constexpr const wchar_t* kMarkTft43Vsr = L"Zorv_tft43_vsr.txt";
constexpr const wchar_t* kMarkTft43Vsl = L"Zorv_tft43_vsl.txt";
constexpr const wchar_t* kMarkTft43Vstr2015 = L"Zorv_tft43_vstr2015.txt";
// The four type-marker programs'.
constexpr const wchar_t* kMarkType01 = L"Zorv_type_01.txt";
constexpr const wchar_t* kMarkType11 = L"Zorv_type_11.txt";
constexpr const wchar_t* kMarkType18 = L"Zorv_type_18.txt";
constexpr const wchar_t* kMarkType33 = L"Zorv_type_33.txt";
