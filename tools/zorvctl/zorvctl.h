// zorvctl's parts and what they share: the command line (arguments.cpp), the commands and
// their table (commands.cpp), the presenter (presenter.cpp) and the requests zorvctl makes of
// the device session (requests.cpp). Host build only.
#pragma once

#include "zplatform.h"

#include "common/command_line.h"
#include "host/host_session.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zorvctl {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = cli::kExitUsage };

// ---- The command line (arguments.cpp) ---------------------------------------------------

// The options a command takes, any of them or'ed together.
enum Option : unsigned {
    kNoOptions = 0,
    kJson = 1,
    kTimeout = 2,
    kGone = 4,
    kDetach = 8,
    kClear = 16,
    kForce = 32
};

struct Command;

// What the command line gave a command.
struct Arguments {
    const Command* command = nullptr;
    std::vector<std::string> positional;
    unsigned given = kNoOptions; // the options given
    double timeoutSeconds = 10;
    bool Has(Option option) const { return (given & option) != 0; }
};

// A command, declared once in the table (commands.cpp): its usage line, its help and the checks
// of its arguments follow from it, and zorvctl-test holds README's table of commands to the
// usage. `operands` are the arguments' names as the usage shows them ("X Y": two arguments).
struct Command {
    const char* name;
    const char* operands;
    unsigned options;
    const char* help;
    int (*run)(const Arguments&);
    bool Takes(Option option) const { return (options & option) != 0; }
};

// "post TITLE MESSAGE WPARAM LPARAM [--force]": the name, the operands and the options.
std::string Synopsis(const Command& command);
const Command* FindCommand(const std::string& name);
void PrintUsage();
void PrintCommandHelp(const Command& command);
// Reads the command's arguments, argv[first] on; cli::kGoOn with `args` filled, or the exit
// status of the usage error it reported.
int ReadArguments(const Command& command, int argc, char** argv, int first, Arguments* args);
// One line on stderr that names the command's own help (zorvctl's without a command).
int UsageError(const Command* command, const std::string& message);

// Decimal or 0x hexadecimal, optionally negative when `allowNegative`.
bool ParseNumber(const std::string& text, bool allowNegative, long long* value);
bool ParseUint32(const std::string& text, uint32_t* value);
bool ParseCoordinate(const std::string& text, int32_t* value);
uint32_t TimeoutMs(double seconds);

// ---- The commands (commands.cpp) --------------------------------------------------------

extern const Command kCommands[];
extern const size_t kCommandCount;

// "zorvctl: MESSAGE" on stderr; kExitFailed.
int Failed(const std::string& message);
// The system's reason for the last failed call, for messages.
std::string SystemError();
// A failure because the device session could not be asked, explained.
int SessionLost();

// ---- The presenter (presenter.cpp) ------------------------------------------------------

int Display(const Arguments& args);

// ---- The device session's requests (requests.cpp) ---------------------------------------
// Each is false when the session could not be asked.

// The finger at a screen point; `window` is the window that got it, 0 when none is there.
bool Touch(zsession::TouchKind kind, int32_t x, int32_t y, uint32_t* window);
// The composed screen (the visible windows), RGB 565.
bool TakeScreenshot(int* width, int* height, std::vector<uint16_t>* pixels);
// Waits up to `timeoutMs` for the process to end.
bool WaitForProcess(uint32_t pid, uint32_t timeoutMs, zsession::WaitResult* result, uint32_t* code);
// Waits up to `timeoutMs` for a top-level window with that title (with `gone`: for none);
// `met` says whether it came.
bool WaitForWindow(const std::string& title, bool gone, uint32_t timeoutMs, bool* met);
// The message a device program registered under that name (any case), 0 when none did.
bool FindRegisteredMessage(const std::string& name, uint32_t* message);
// Ends a device process with that exit code, without waiting for it.
bool EndProcess(uint32_t pid, uint32_t exitCode);

} // namespace zorvctl
