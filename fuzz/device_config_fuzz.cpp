// libFuzzer target for the reader of DEVICE/.state/device.conf: any bytes, as the file could hold.
//
// A line reported as unusable changes nothing: the file without the reported lines gives the
// same settings and no report. Settings written back read back the same: each setting set
// again through SetDeviceConfigValue (which must take it) leaves them all as they were.
#include "common/device_config.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using zfuzz::Check;

// One file for the whole run, in a folder of its own.
const std::string& ConfigPath()
{
    static const std::string path = [] {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/device-config-fuzz-XXXXXX";
        if (!mkdtemp(&folder[0])) std::abort();
        static std::string made = folder;
        std::atexit([] {
            std::remove((made + "/device.conf").c_str());
            std::remove((made + "/device.conf.new").c_str());
            rmdir(made.c_str());
        });
        return folder + "/device.conf";
    }();
    return path;
}

DeviceConfig ReadText(const std::string& text)
{
    std::ofstream(ConfigPath(), std::ios::binary | std::ios::trunc) << text;
    return ReadDeviceConfig(ConfigPath());
}

// The programs by their names, which are unique without regard to case: their order means nothing.
std::map<std::string, std::string> Programs(const DeviceConfig& config)
{
    std::map<std::string, std::string> programs;
    for (const DeviceProgram& program : config.programs) {
        std::string name = program.exeName;
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        Check(programs.emplace(name, program.hostProgram).second, "a program is listed once");
    }
    return programs;
}

bool SameSettings(const DeviceConfig& a, const DeviceConfig& b)
{
    return a.screenWidth == b.screenWidth && a.screenHeight == b.screenHeight &&
           a.zorvExitDelayMs == b.zorvExitDelayMs && a.zorvStubborn == b.zorvStubborn &&
           a.cardReadRate == b.cardReadRate && a.cardWriteRate == b.cardWriteRate &&
           Programs(a) == Programs(b);
}

// The numbers of the lines a report names: "PATH:N: ...".
std::set<size_t> ReportedLines(const DeviceConfig& config)
{
    std::set<size_t> numbers;
    for (const std::string& error : config.errors) {
        size_t at = ConfigPath().size() + 1;
        Check(error.compare(0, at, ConfigPath() + ":") == 0, "a report starts with the file's name");
        numbers.insert(std::strtoul(error.c_str() + at, nullptr, 10));
    }
    return numbers;
}

} // namespace

ZORV_FUZZ_TARGET(DeviceConfig)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const DeviceConfig config = ReadText(text);
    const std::set<size_t> reported = ReportedLines(config);
    Check(reported.size() == config.errors.size(), "one report per unusable line");

    std::string usable;
    size_t number = 0, start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (!reported.count(++number)) usable += text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    const DeviceConfig kept = ReadText(usable);
    Check(kept.errors.empty(), "the usable lines alone are all usable");
    Check(SameSettings(config, kept), "an unusable line changes nothing");

    // Written back over the original text, setting by setting.
    ReadText(text);
    Check(
        SetDeviceConfigValue(ConfigPath(), "screen",
                             std::to_string(config.screenWidth) + "x" + std::to_string(config.screenHeight)),
        "the screen size is written");
    Check(SetDeviceConfigValue(ConfigPath(), "zorv-exit-delay", std::to_string(config.zorvExitDelayMs)),
          "the delay is written");
    Check(SetDeviceConfigValue(ConfigPath(), "card-read-rate", std::to_string(config.cardReadRate)),
          "the card's read rate is written");
    Check(SetDeviceConfigValue(ConfigPath(), "card-write-rate", std::to_string(config.cardWriteRate)),
          "the card's write rate is written");
    Check(SetDeviceConfigValue(ConfigPath(), "zorv-stubborn", config.zorvStubborn ? "yes" : "no"),
          "the stand-in's stubbornness is written");
    for (const DeviceProgram& program : config.programs)
        Check(SetDeviceConfigValue(ConfigPath(), "program " + program.exeName, program.hostProgram),
              "a program is written");
    Check(SameSettings(config, ReadDeviceConfig(ConfigPath())), "settings written back read back the same");
    return 0;
}
