// zorvctl: controls a running device from outside, like a phone's debug bridge: starts and
// ends its programs, lists processes and windows, touches the screen, posts messages, takes
// screenshots, records the screens of an upgrade, waits for windows, processes and debug
// lines, stops the device, and shows the screen in an SDL window.
// Host build only; it talks to the device session as a tool, never as a device process.
#include "zorvctl.h"

#include "host/host_device.h"

#include <cstring>

using namespace zorvctl;

int main(int argc, char** argv)
{
    // Help and the version first: they need no device.
    std::string first;
    for (int i = 1; i < argc && first.empty(); ++i)
        if (FindCommand(argv[i]) || std::strcmp(argv[i], "help") == 0) first = argv[i];
    for (int i = 1; i < argc; ++i) {
        if (cli::IsVersion(argv[i])) return cli::PrintVersion("zorvctl");
        bool help = cli::IsHelp(argv[i]);
        if (first == "help" && std::strcmp(argv[i], "help") == 0 && i + 1 < argc && argv[i + 1][0] != '-') {
            const Command* command = FindCommand(argv[i + 1]);
            if (!command)
                return UsageError(nullptr, std::string("no command \"") + argv[i + 1] + "\" to describe");
            PrintCommandHelp(*command);
            return kExitOk;
        }
        if (help || (first == "help" && std::strcmp(argv[i], "help") == 0)) {
            if (const Command* command = FindCommand(first)) {
                PrintCommandHelp(*command);
            } else {
                PrintUsage();
            }
            return kExitOk;
        }
    }

    // A device folder that is not there is not created: there is nothing to control.
    std::string error;
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error, zhost::DeviceFolder::MustExist))
        return UsageError(nullptr, error);
    zhost::UseSessionAsTool();

    if (argc < 2) return UsageError(nullptr, "no command given");
    const Command* command = FindCommand(argv[1]);
    if (!command) return UsageError(nullptr, std::string("unknown command \"") + argv[1] + "\"");

    Arguments args;
    int status = ReadArguments(*command, argc, argv, 2, &args);
    if (status != cli::kGoOn) return status;
    return command->run(args);
}
