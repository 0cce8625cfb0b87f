// Helpers of the detection and engine tests: card and installation paths, version-resource
// fixtures, the debug log as lines.
#pragma once

#include "test_device.h"

#include "common/wide_format.h"
#include "detection/VersionLines.h"
#include "upgrader/ZorvSetupDlg.h"

#include "pe_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline std::wstring Card(const std::wstring& name)
{
    return L"\\Storage Card\\ZORV\\" + name;
}
inline std::wstring Nand(const std::wstring& name)
{
    return L"\\NAND\\ZORV\\" + name;
}

// A PE file whose first translation is Korean with the Unicode code page; empty versions are
// left out of the string table.
inline std::string VersionedPe(const std::string& fileVersion, const std::string& productVersion)
{
    pe_writer::PeFile wanted;
    wanted.version.translations = {{0x0412, 0x04b0}};
    pe_writer::StringTable table{"041204b0", {{"FileDescription", "조르브 프로그램"}}};
    if (!fileVersion.empty()) table.strings.push_back({"FileVersion", fileVersion});
    if (!productVersion.empty()) table.strings.push_back({"ProductVersion", productVersion});
    wanted.version.tables = {table};
    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) ADD_FAILURE() << "fixture not written: " << error;
    return bytes;
}

inline std::string PeWithoutVersion()
{
    pe_writer::PeFile wanted;
    wanted.withVersion = false;
    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) ADD_FAILURE() << "fixture not written: " << error;
    return bytes;
}

inline std::string U8(const wchar_t* text)
{
    return WideToUtf8(text ? text : L"");
}

// The debug log split at "\n" (each line keeps what comes before, "\r" included).
inline std::vector<std::string> LogLines(const TestDevice& device)
{
    std::vector<std::string> lines;
    std::string log = device.DebugLog(), line;
    for (char c : log) {
        line.push_back(c);
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

inline void SetOffered(CZorvSetupDlg& dialog, const wchar_t* vehicle, const wchar_t* app, const wchar_t* fw)
{
    SetLine(dialog.m_szNewVehicle, vehicle);
    SetLine(dialog.m_szNewAppVer, app);
    SetLine(dialog.m_szNewFwVer, fw);
}
