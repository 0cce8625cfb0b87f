// Vehicle texts of the offered package (by update type) and of the installation (by the
// files the installation folder holds).
#pragma once

#include "zplatform.h"

#include <cstddef>

// Where the offered application and firmware lines come from.
enum class OfferedVersions : BYTE {
    FromProgram,    // "FileVersion" and "ProductVersion" of the program on the card
    Others,         // both lines read "others"
    AppFromProgram, // "FileVersion" of the program; the firmware line reads "others"
};

struct OfferedRow {
    WORD updateType;
    const wchar_t* vehicle; // nullptr: the placeholder stays
    const wchar_t* program; // in the card folder; nullptr when no version is read
    OfferedVersions versions;
};

extern const OfferedRow kOfferedRows[];
extern const size_t kOfferedRowCount;
const OfferedRow* FindOfferedRow(DWORD updateType);

// A file in the installation folder that names the installed vehicle, or opens a list of
// marker files (the 4.3-inch display libraries), the first present of which decides.
struct MarkerRow {
    const wchar_t* name;
    const wchar_t* vehicle;
};

struct InstalledRow {
    const wchar_t* name;
    const wchar_t* vehicle;   // nullptr when markers decide
    const MarkerRow* markers; // nullptr-terminated by name
};

extern const InstalledRow kInstalledRows[];
extern const size_t kInstalledRowCount;
