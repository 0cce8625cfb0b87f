// Fixed folders and files of the upgrade, as device paths.
#pragma once

#include "zplatform.h"

// As literals so that tables can join them with names at compile time.
#define ZORV_CARD_FOLDER L"\\Storage Card\\ZORV\\"
#define ZORV_INSTALL_FOLDER L"\\NAND\\ZORV\\"

constexpr const wchar_t* kCardFolder = ZORV_CARD_FOLDER;
constexpr const wchar_t* kInstallFolder = ZORV_INSTALL_FOLDER;
constexpr const wchar_t* kInstallFolderAll = ZORV_INSTALL_FOLDER L"*";
constexpr const wchar_t* kInstalledProgram = ZORV_INSTALL_FOLDER L"Zorv.exe";
constexpr const wchar_t* kSettingsFile = ZORV_INSTALL_FOLDER L"ZORV.ini";
constexpr const wchar_t* kInfoFile = ZORV_INSTALL_FOLDER L"info.txt";
// This literal spells "card" in lower case; names resolve without regard to case.
constexpr const wchar_t* kTestMarker = L"\\Storage card\\ZORV\\quellon_test.txt";

// Placeholder of every line that nothing better fills.
constexpr const wchar_t* kUnknownText = L"알수없음";
constexpr const wchar_t* kNoPackageText = L"업그레이드 할 파일이 없습니다. ";
constexpr const wchar_t* kOthersText = L"others";

// Existence test: FindFirstFileW finds it (the handle is closed at once). Any failure,
// whatever its cause, counts as absent.
BOOL ProbeExists(const wchar_t* path);

// Copies text into a version line, cut to what the line holds (259 UTF-16 units and the NUL).
void SetLine(WCHAR* line, const wchar_t* text);
