// What every program and tool of the project answers on its command line: --help, --version,
// and a usage error as one line that says where help is.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace cli {

constexpr const char kVersion[] = "1.1.0";
// Exit status of a usage error, for every tool.
constexpr int kExitUsage = 2;

inline bool IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}
inline bool IsVersion(const char* arg)
{
    return std::strcmp(arg, "--version") == 0;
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

} // namespace cli
