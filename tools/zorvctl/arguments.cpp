// zorvctl's command line: the usage and each command's help from the command table, the
// arguments a command is given, and the numbers in them.
#include "zorvctl.h"

#include "contract/outside.h"
#include "host/host_device.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zorvctl {

namespace {

// Every option, in the order the usage shows them; `value` names what follows it.
const struct {
    // Each option is one bit, so a command's allowed options and the options given can each be
    // held as a combined set.
    Option option;
    const char* name;
    // Null marks a plain switch; otherwise ReadArguments expects a value after the option or
    // joined to it by "=".
    const char* value;
} kOptions[] = {
    {kJson, "--json", nullptr},   {kGone, "--gone", nullptr},     {kClear, "--clear", nullptr},
    {kForce, "--force", nullptr}, {kDetach, "--detach", nullptr}, {kTimeout, "--timeout", "S"},
};

// Counts characters that start a word, so "TITLE MESSAGE WPARAM LPARAM" gives 4 and "" gives 0.
// ReadArguments demands exactly this many, so an operand's name in the table must not contain a
// space.
size_t OperandCount(const Command& command)
{
    size_t count = 0;
    for (const char* at = command.operands; *at; ++at)
        if (*at != ' ' && (at == command.operands || at[-1] == ' ')) ++count;
    return count;
}

} // namespace

// Options follow the order of kOptions, not that of the command's flags: record gives "record
// FOLDER PID [--clear] [--timeout S]".
std::string Synopsis(const Command& command)
{
    std::string synopsis = command.name;
    if (*command.operands) synopsis += std::string(" ") + command.operands;
    for (const auto& option : kOptions)
        if (command.Takes(option.option))
            synopsis +=
                std::string(" [") + option.name + (option.value ? std::string(" ") + option.value : "") + "]";
    return synopsis;
}

const Command* FindCommand(const std::string& name)
{
    for (size_t i = 0; i < kCommandCount; ++i)
        if (name == kCommands[i].name) return &kCommands[i];
    return nullptr;
}

void PrintUsage()
{
    std::printf("usage: zorvctl COMMAND [ARGUMENTS] [DEVICE OPTIONS]\n\ncommands:\n");
    for (size_t i = 0; i < kCommandCount; ++i)
        std::printf("  zorvctl %s\n", Synopsis(kCommands[i]).c_str());
    // The ZORV_ literals become part of the format string itself, so none of them may contain a
    // percent sign.
    std::printf("  zorvctl --version\n"
                "\n'zorvctl help COMMAND' or 'zorvctl COMMAND --help' describes one command.\n"
                "Exit status: 0 done, 1 what was asked for failed or timed out, 2 usage error.\n\n"
                "device options:\n%s\n"
                "Example:\n"
                "  zorvctl --device dev start '" ZORV_PROGRAM_FOLDER ZORV_PROGRAM_FILE "'\n"
                "  zorvctl --device dev wait-window " ZORV_PROGRAM_TITLE
                " && zorvctl --device dev post " ZORV_PROGRAM_TITLE " " ZORV_END_MESSAGE " 0 0\n"
                "  zorvctl --device dev stop\n",
                zhost::DeviceOptionsHelp());
}

void PrintCommandHelp(const Command& command)
{
    std::printf("usage: zorvctl %s [DEVICE OPTIONS]\n\n%s\ndevice options:\n%s", Synopsis(command).c_str(),
                command.help, zhost::DeviceOptionsHelp());
}

int UsageError(const Command* command, const std::string& message)
{
    return cli::UsageError(command ? (std::string("zorvctl ") + command->name).c_str() : "zorvctl", message);
}

// Fills args and returns cli::kGoOn, or reports a usage error and returns its result. Only the
// number of operands is checked here; each command parses its own. Positionals are appended, so
// args must start empty.
int ReadArguments(const Command& command, int argc, char** argv, int first, Arguments* args)
{
    args->command = &command;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        bool taken = false;
        for (const auto& option : kOptions) {
            const std::string name = option.name;
            bool joined = option.value && arg.rfind(name + "=", 0) == 0; // --timeout=S
            // An option this command does not take is passed over here and ends up refused as
            // unknown below.
            if (!command.Takes(option.option) || (arg != name && !joined)) continue;
            if (option.value) { // only --timeout takes one: seconds
                std::string value = joined ? arg.substr(name.size() + 1) : (i + 1 < argc ? argv[++i] : "");
                char* end = nullptr;
                double seconds = std::strtod(value.c_str(), &end);
                // An empty value also covers "--timeout" as the last argument. The negated
                // comparison refuses NaN along with negative numbers, and "5s" fails because
                // strtod stops at the "s".
                if (value.empty() || *end != '\0' || !(seconds >= 0) || std::isinf(seconds))
                    return UsageError(&command, name + " takes seconds, got \"" + value + "\"");
                args->timeoutSeconds = seconds;
            }
            args->given |= option.option;
            taken = true;
            break;
        }
        if (taken) continue;
        // A lone "-" and anything like "-5" count as operands, so that negative coordinates and
        // message parameters can be given.
        if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9'))
            return UsageError(&command, "unknown option \"" + arg + "\"");
        args->positional.push_back(arg);
    }
    size_t operands = OperandCount(command);
    if (args->positional.size() != operands)
        return UsageError(&command, std::string(command.name) + " takes " + std::to_string(operands) +
                                        " argument" + (operands == 1 ? "" : "s") + ", got " +
                                        std::to_string(args->positional.size()));
    return cli::kGoOn;
}

// Reads decimal, or hex after 0x: "0x1F" gives 31 and, with allowNegative, "-12" gives -12. The
// value is left untouched on failure.
bool ParseNumber(const std::string& text, bool allowNegative, long long* value)
{
    size_t at = 0;
    bool negative = false;
    if (allowNegative && !text.empty() && text[0] == '-') {
        negative = true;
        at = 1;
    }
    int base = 10;
    if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    // Refuses "", "-" and "0x", which have no digits. Sixteen digits, leading zeros included, fit
    // 64 bits in either base, so the loop cannot overflow.
    if (at >= text.size() || text.size() - at > 16) return false;
    unsigned long long number = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        // The 99 given to other characters fails in both bases; "1a" without 0x fails here too, as
        // 10 is no decimal digit.
        if (digit >= base) return false;
        number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    // Keeps both the cast and the negation within long long.
    if (number > 0x7FFFFFFFFFFFFFFFull) return false;
    *value = negative ? -static_cast<long long>(number) : static_cast<long long>(number);
    return true;
}

bool ParseUint32(const std::string& text, uint32_t* value)
{
    long long number = 0;
    if (!ParseNumber(text, false, &number) || number > 0xFFFFFFFFll) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Accepts the range of a signed 16-bit number, -32768 to 32767.
bool ParseCoordinate(const std::string& text, int32_t* value)
{
    long long number = 0;
    if (!ParseNumber(text, true, &number) || number < -32768 || number > 32767) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

uint32_t TimeoutMs(double seconds)
{
    // 2.5 s gives 2500. The cap of 4.0e9 lies below 2^32, so the cast is defined even for huge
    // values; fractions of a millisecond are dropped.
    return static_cast<uint32_t>(std::min(seconds * 1000.0, 4.0e9));
}

} // namespace zorvctl
