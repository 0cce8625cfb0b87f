// What the programs share with the head unit's own software: the window titles they find or
// show, the registered messages and their parameters, the mutex names, the option store's
// addresses and values, and the device paths of the programs. The programs, the stand-ins for
// the head unit's programs and the tools all take these from here, so that a program and its
// stand-in cannot drift apart; the tests spell the values themselves, as the head unit does.
//
// Texts are narrow literals as macros, so that they join other literals at compile time (help
// texts, host paths) and, after L"", wide ones: `L"" ZORV_PROGRAM_FILE` is the wide form.
#pragma once

// The product's name, as its window is titled and its pictures show it.
#define ZORV_PRODUCT_NAME "ZORV"

// ---- The navigation program -------------------------------------------------------------
// Its folder on the head unit's flash, which the upgrader installs into: a volume and a folder
// name, apart for host paths.
#define ZORV_PROGRAM_VOLUME "NAND"
#define ZORV_PROGRAM_FOLDER_NAME "ZORV"
#define ZORV_PROGRAM_FOLDER "\\" ZORV_PROGRAM_VOLUME "\\" ZORV_PROGRAM_FOLDER_NAME "\\"
// Its file: the name it is installed, started and listed as.
#define ZORV_PROGRAM_FILE "Zorv.exe"
// The installer's program on the SD card: \<card>\Nzorv\Zorv.exe.
#define ZORV_CARD_PROGRAM_FOLDER "Nzorv"
// Its one top-level window.
#define ZORV_PROGRAM_TITLE ZORV_PRODUCT_NAME

constexpr const wchar_t* kZorvProgramFile = L"" ZORV_PROGRAM_FILE;
constexpr const wchar_t* kZorvProgramPath = L"" ZORV_PROGRAM_FOLDER ZORV_PROGRAM_FILE;
// The upgrader starts the program by this spelling; names resolve without regard to case.
constexpr const wchar_t* kZorvLaunchPath = L"" ZORV_PROGRAM_FOLDER "zorv.exe";
constexpr const wchar_t* kZorvCardProgramFolder = L"" ZORV_CARD_PROGRAM_FOLDER;
constexpr const wchar_t* kZorvWindowTitle = L"" ZORV_PROGRAM_TITLE;

// ---- The shell and our programs, in the head unit's system folder --------------------------
#define ZORV_SYSTEM_VOLUME "Windows"
#define ZORV_SHELL_FILE "shell.exe"
// Our two programs' names; on the host build their programs carry them too.
#define ZORV_UPGRADER_PROGRAM "ZorvRefit"
#define ZORV_INSTALLER_PROGRAM "ZorvSetup"
#define ZORV_UPGRADER_FILE ZORV_UPGRADER_PROGRAM ".exe"
#define ZORV_INSTALLER_FILE ZORV_INSTALLER_PROGRAM ".exe"
// The shell's window, which hears that an upgrade is done.
constexpr const wchar_t* kShellWindowTitle = L"menu";

// ---- Our programs' windows and mutexes ------------------------------------------------------
// The upgrader's window title, application name and mutex (one upgrade at a time on a device,
// whether the upgrader or the card tool runs it): the program's name.
#define ZORV_UPGRADER_NAME ZORV_UPGRADER_PROGRAM
constexpr const wchar_t* kUpgraderName = L"" ZORV_UPGRADER_NAME;
// The installer's window title and mutex.
constexpr const wchar_t* kInstallerName = L"ZORV INSTALLER";

// ---- Registered messages ---------------------------------------------------------------------
// Posted to the navigation program's window before an upgrade: leave now.
#define ZORV_RUN_MESSAGE "Run"
constexpr const wchar_t* kRunMessage = L"" ZORV_RUN_MESSAGE;
constexpr unsigned kRunWParam = 10;
constexpr long kRunLParam = 12;
// Broadcast before an upgrade: every program of the head unit that hears it ends.
#define ZORV_END_MESSAGE "End"
constexpr const wchar_t* kEndMessage = L"" ZORV_END_MESSAGE;
constexpr unsigned kEndWParam = 9;
constexpr long kEndLParam = 15;
// Posted to the shell's window when an upgrade is done; named as the upgrader.
constexpr const wchar_t* kUpgradeDoneMessage = L"" ZORV_UPGRADER_NAME;
constexpr unsigned kUpgradeDoneWParam = 9;
constexpr long kUpgradeDoneLParam = 12;

// Fixed messages of the head unit that reach the upgrader's window.
constexpr unsigned kFullScreenMessage = 0x0452; // wParam 1: the audio interface board is there
constexpr unsigned kRefreshMessage = 0x0454;
constexpr unsigned kCarInfoMessage = 0x07E8;
constexpr unsigned kZorvMessage = 0x1896;

// ---- The option store (EEPROM.dll) and the registry option ------------------------------------
// The head unit's option, set at the upgrader's start: in the store and in the registry value
// HKEY_CURRENT_USER\Quellon\ZORV_OPT.
constexpr unsigned short kOptionAddress = 2068;
constexpr unsigned char kOptionValue = 19;
constexpr const wchar_t* kOptionRegistryKey = L"Quellon";
constexpr const wchar_t* kOptionRegistryValue = L"ZORV_OPT";
// The zorvtype of the installed program.
constexpr unsigned short kZorvTypeAddress = 2070;
// 0 after one of the four type-marker programs, 1 after any other install.
constexpr unsigned short kInstallKindAddress = 2094;
