// What every program and tool of the project answers on its command line: --help, --version,
// a usage error as one line that says where help is, and an output folder made only where its
// parent already is.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "zorv_version.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace cli {

constexpr const char kVersion[] = ZORV_VERSION;
// Exit status of a usage error, for every tool.
constexpr int kExitUsage = 2;
// Returned by TakeArguments when the tool goes on.
constexpr int kGoOn = -1;

inline bool IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}
inline bool IsVersion(const char* arg)
{
    return std::strcmp(arg, "--version") == 0;
}
// The command line in UTF-8, the program's name first. On Windows it is read as the system
// keeps it (UTF-16), whatever the code page: names with Korean or other letters survive.
inline std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
#ifdef _WIN32
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? static_cast<size_t>(size) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &argument[0], size, nullptr, nullptr);
        argument.resize(argument.size() - 1);
        arguments.push_back(argument);
    }
    if (wide) LocalFree(wide);
    if (!arguments.empty()) return arguments;
#endif
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

// "NAME VERSION" on stdout; 0.
inline int PrintVersion(const char* name)
{
    std::printf("%s %s\n", name, kVersion);
    return 0;
}
// "NAME: MESSAGE (NAME --help shows the usage)" on stderr; kExitUsage.
inline int UsageError(const char* name, const std::string& message)
{
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", name, message.c_str(), name);
    return kExitUsage;
}

// For a tool that takes positional arguments only: --help prints `help`, --version the
// version, any other option is refused, and between `least` and `most` positionals are taken.
// kGoOn with `positionals` filled, or the exit status to end with.
inline int TakeArguments(const char* name, const char* help, int argc, char** argv, size_t least, size_t most,
                         std::vector<std::string>* positionals)
{
    for (int i = 1; i < argc; ++i) {
        if (IsHelp(argv[i])) {
            std::fputs(help, stdout);
            return 0;
        }
        if (IsVersion(argv[i])) return PrintVersion(name);
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            return UsageError(name, std::string("unknown option \"") + argv[i] + "\"");
        positionals->push_back(argv[i]);
    }
    if (positionals->size() < least || positionals->size() > most) {
        std::string wanted =
            least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most);
        return UsageError(name, "takes " + wanted + " argument" + (most == 1 ? "" : "s") + ", got " +
                                    std::to_string(positionals->size()));
    }
    return kGoOn;
}

// Makes the folder a tool was asked to write into, never its parents: a mistyped path is
// refused instead of being created somewhere unexpected. False with the reason.
inline bool MakeOutputFolder(const std::filesystem::path& named, std::string* why)
{
    namespace fs = std::filesystem;
    const fs::path folder = named.has_filename() ? named : named.parent_path(); // "out/" is "out"
    std::error_code error;
    if (fs::is_directory(folder, error)) return true;
    if (fs::exists(folder, error)) {
        *why = "it is not a folder";
        return false;
    }
    fs::path parent = folder.parent_path();
    if (!parent.empty() && !fs::is_directory(parent, error)) {
        *why = "its parent folder " + parent.u8string() + " does not exist";
        return false;
    }
    if (!fs::create_directory(folder, error) && error) {
        *why = error.message();
        return false;
    }
    return true;
}

} // namespace cli
