// The device options every program and tool takes, read off the command line the same way on
// both builds: "--device DIR", "--mount VOLUME=DIR" (also "--device=DIR", "--mount=..."),
// "--screen WxH", "--display sdl|headless" and "--echo-debug".
#pragma once

#include <string>
#include <vector>

struct DeviceMount {
    std::wstring volume; // e.g. L"Storage Card"
    std::string folder;  // the folder that holds the volume's content
};

struct DeviceOptions {
    std::string root = "."; // without --device the current folder is the device
    std::vector<DeviceMount> mounts;
    std::string screen;
    std::string display = "headless";
    bool echoDebug = false;
};

// Takes the device options out of argv (the others stay, in order, and argc is their count).
// False with a message for an option without its value or with a value it cannot take.
bool TakeDeviceOptions(int& argc, char** argv, DeviceOptions* options, std::string* error);
