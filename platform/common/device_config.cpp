// Reading and updating DEVICE/.state/device.conf.
#include "device_config.h"

#include "contract/outside.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Turns a small text file of settings into a DeviceConfig and rewrites single lines of it. The
// reader starts from the built-in defaults and this program table, lets each usable line override
// them, and collects the unusable lines as messages instead of stopping. The writer shares the
// reader's trimming, comment and key-matching rules, so the line it replaces is one the reader
// would take for the same setting.
const DeviceProgram kDefaultPrograms[] = {
    {ZORV_PROGRAM_FILE, "zorv-standin"},
    {ZORV_SHELL_FILE, "shell-standin"},
    {ZORV_UPGRADER_FILE, ZORV_UPGRADER_PROGRAM},
    {ZORV_INSTALLER_FILE, ZORV_INSTALLER_PROGRAM},
};

// The carriage return counts as a blank, so a file with CR LF line ends reads like one with LF
// alone.
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Folds only A to Z, so the result does not depend on the locale; bytes of non-ASCII letters must
// match exactly.
bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool ParseInt(const std::string& text, int low, int high, int* value)
{
    // Nine digits give at most 999999999, which fits a 32-bit int, so atoi cannot overflow. Signs
    // and inner blanks fail the digit test below.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    int number = std::atoi(text.c_str());
    if (number < low || number > high) return false;
    *value = number;
    return true;
}

// Keeps one entry per name: a new host program replaces the old one, an empty one removes the
// entry, and an unknown name is appended unless its host is empty.
void SetProgram(std::vector<DeviceProgram>& programs, const std::string& name, const std::string& host)
{
    for (auto it = programs.begin(); it != programs.end(); ++it) {
        if (SameNameIgnoringCase(it->exeName, name)) {
            if (host.empty())
                programs.erase(it);
            else
                it->hostProgram = host;
            // Leaving at once matters: erase has invalidated the iterator, and an append would
            // too.
            return;
        }
    }
    if (!host.empty()) programs.push_back({name, host});
}

// Whether two keys name the same setting: a program's name is compared without case.
bool SameSetting(const std::string& a, const std::string& b)
{
    // The prefix includes the blank, so "program  zorv.exe" and "program Zorv.exe" are the same
    // setting, while other keys must match exactly, case included.
    if (a.compare(0, 8, "program ") != 0 || b.compare(0, 8, "program ") != 0) return a == b;
    return SameNameIgnoringCase(Trim(a.substr(8)), Trim(b.substr(8)));
}

} // namespace

bool ParseScreenSize(const std::string& text, int* width, int* height)
{
    size_t x = text.find('x');
    // Parsed into locals first, so "800x" cannot change the width and then fail on the height.
    // "800x480x2" fails because "480x2" is not all digits.
    int w, h;
    if (x == std::string::npos || !ParseInt(text.substr(0, x), 1, kMaxScreenSide, &w) ||
        !ParseInt(text.substr(x + 1), 1, kMaxScreenSide, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

DeviceConfig ReadDeviceConfig(const std::string& path)
{
    DeviceConfig config;
    config.programs.assign(std::begin(kDefaultPrograms), std::end(kDefaultPrograms));
    std::ifstream file(path, std::ios::binary);
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        // The comment is cut before the line is split, so a value cannot contain '#'; there is no
        // quoting.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // Only the first '=' splits, so "program A.exe = run=1" gives the value "run=1". A line
        // without '=' ends up among the errors.
        size_t equals = line.find('=');
        std::string key = equals == std::string::npos ? line : Trim(line.substr(0, equals));
        std::string value = equals == std::string::npos ? std::string() : Trim(line.substr(equals + 1));
        bool ok = equals != std::string::npos;
        std::string why = "cannot use";
        // A NUL would end the value early for whoever takes it as a C string.
        if (ok && line.find('\0') != std::string::npos) {
            ok = false;
            why = "a NUL byte in the line";
        }
        if (ok && key.compare(0, 8, "program ") == 0) {
            std::string name = Trim(key.substr(8));
            // An empty value is accepted here: "program Zorv.exe =" takes that program out of the
            // table, a default one included.
            ok = !name.empty();
            // A relative program stays in the build's bin folder: one name, never a path out of it.
            if (ok && !value.empty() && value[0] != '/' &&
                (value.find('/') != std::string::npos || value == "." || value == "..")) {
                ok = false;
                why =
                    "a relative host program must be a single name in the programs' folder (no '/', no '..')";
            }
            if (ok) SetProgram(config.programs, name, value);
        } else if (ok && key == "screen") {
            ok = ParseScreenSize(value, &config.screenWidth, &config.screenHeight);
        } else if (ok && key == "zorv-exit-delay") {
            ok = ParseInt(value, 0, 600000, &config.zorvExitDelayMs);
        } else if (ok && (key == "card-read-rate" || key == "card-write-rate")) {
            // Both rates share one range, and the key picks the field that receives the number.
            ok = ParseInt(value, 0, 100000,
                          key == "card-read-rate" ? &config.cardReadRate : &config.cardWriteRate);
        } else if (ok && key == "zorv-stubborn") {
            ok = value == "yes" || value == "no";
            if (ok) config.zorvStubborn = value == "yes";
        } else {
            ok = false;
        }
        // A refused line leaves the setting at its default or at the value of an earlier good
        // line.
        if (!ok) {
            std::string shown = line;
            // Without this, the message would seem to end at the NUL when printed as a C string.
            for (char& c : shown)
                if (c == '\0') c = '?';
            config.errors.push_back(path + ":" + std::to_string(number) + ": " + why + ": \"" + shown + "\"");
        }
    }
    return config;
}

std::string HostProgramFor(const DeviceConfig& config, const std::string& exeName)
{
    for (const DeviceProgram& program : config.programs)
        if (SameNameIgnoringCase(program.exeName, exeName)) return program.hostProgram;
    return std::string();
}

bool SetDeviceConfigValue(const std::string& path, const std::string& key, const std::string& value)
{
    // Only what reads back as written: no line break, comment or NUL, no blanks the reader trims.
    auto readsBack = [](const std::string& text) {
        // The explicit length 3 is needed, since a plain literal would end at its NUL and leave
        // that byte unchecked.
        return text.find_first_of(std::string("\n#\0", 3)) == std::string::npos && Trim(text) == text;
    };
    // A key with '=' would be split at the wrong place on reading. Whether the key is known or the
    // value in range is not checked here.
    if (key.empty() || key.find('=') != std::string::npos || !readsBack(key) || !readsBack(value))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream kept;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        // A setting that is commented out has no content left, so it does not match and is kept as
        // it stands.
        std::string content = Trim(line.substr(0, line.find('#')));
        size_t equals = content.find('=');
        if (equals != std::string::npos && SameSetting(Trim(content.substr(0, equals)), key)) {
            // The new line takes the place of the first match and later duplicates are dropped; a
            // comment on a replaced line goes with it.
            if (!replaced) kept << key << " = " << value << "\n";
            replaced = true;
            continue;
        }
        kept << line << "\n";
    }
    if (!replaced) kept << key << " = " << value << "\n";
    in.close();
    // Written beside and renamed over, so a reader never sees half a file.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << kept.str();
        // Buffered output may fail only when it is flushed, so the check comes after it. On
        // failure the function returns before the rename, and the old file stays untouched.
        out.flush();
        if (!out) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}
