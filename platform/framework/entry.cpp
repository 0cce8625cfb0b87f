// The program entry of the dialog applications: the platform's entry point hands over to
// AfxWinMain. Kept out of zframework so that test executables can bring their own main.
#include "framework.h"

#ifdef _WIN32

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    return AfxWinMain(instance);
}

#else

#include "common/command_line.h"
#include "host/host_device.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void PrintHelp(const char* name)
{
    std::printf("usage: %s [--device DIR] [--mount VOLUME=DIR]... [--screen WxH] [--display sdl|headless]\n"
                "       [--echo-debug]\n"
                "       %s --help | --version\n\n",
                name, name);
    std::printf("%s\n\n", kProgramSummary);
    std::printf("Runs on the host build's device folder, which must exist (zorvctl start runs it for you\n"
                "and keeps it in a session).\n\n%s",
                zhost::DeviceOptionsHelp());
    std::printf("\nExit status: 0 when the program ends, 2 on bad usage or a device that cannot be used.\n");
}

} // namespace

// The host program stands for the device's executable: the command line only says which
// device folder it runs on (and which volumes come from elsewhere). The folder is never made
// here: a mistyped one is refused.
int main(int argc, char** argv)
{
    const char* name = BaseName(argc > 0 ? argv[0] : "program");
    for (int i = 1; i < argc; ++i) {
        if (cli::IsHelp(argv[i])) {
            PrintHelp(name);
            return 0;
        }
        if (cli::IsVersion(argv[i])) return cli::PrintVersion(name);
    }
    std::string error;
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error, zhost::DeviceFolder::MustExist))
        return cli::UsageError(name, error);
    if (argc > 1) return cli::UsageError(name, std::string("unknown option \"") + argv[1] + "\"");
    return AfxWinMain(GetModuleHandleW(nullptr));
}

#endif
