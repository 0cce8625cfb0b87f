// The head unit's settings for the host build's device session and the stand-ins:
// DEVICE/.state/device.conf, lines of "key = value" and "program NAME = HOST-PROGRAM"; '#'
// starts a comment. Missing file or key: the defaults below. Portable, so that the Windows
// build's stand-ins read the same file from the device drive.
#pragma once

#include <string>
#include <vector>

struct DeviceProgram {
    std::string exeName;     // device executable name, e.g. "Zorv.exe" (compared without case)
    std::string hostProgram; // host program that stands for it; relative: a single name in the bin folder
};

struct DeviceConfig {
    int screenWidth = 800;
    int screenHeight = 480;
    int zorvExitDelayMs = 0;   // the Zorv stand-in's delay before it exits on the run or end message
    bool zorvStubborn = false; // the Zorv stand-in ignores the run and end messages
    // The host card volume's speed in MB/s (10^6 bytes), as a real SD card's: reads and writes
    // of its files are slowed to it. 0: as fast as the host.
    int cardReadRate = 0;
    int cardWriteRate = 0;
    std::vector<DeviceProgram> programs;
    std::vector<std::string> errors; // lines that could not be used, with their line number
};

// Reads the file at `path`; a missing file gives the defaults.
DeviceConfig ReadDeviceConfig(const std::string& path);
// The host program for a device executable name; empty when the table has none.
std::string HostProgramFor(const DeviceConfig& config, const std::string& exeName);
// The largest screen side: a screenshot of the screen must fit in one session reply.
constexpr int kMaxScreenSide = 4096;
// Parses "WxH" (both 1..kMaxScreenSide); false otherwise, leaving both as they were.
bool ParseScreenSize(const std::string& text, int* width, int* height);
// Sets one "key = value" line in the file in place of every line of the same setting (a program's
// name compared without case), keeping every other line; false when it cannot be written
// or would not read back as given (a line break, "#", NUL, blanks at either end, "=" in the key).
bool SetDeviceConfigValue(const std::string& path, const std::string& key, const std::string& value);
