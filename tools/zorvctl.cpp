// zorvctl: controls a running device from outside, like a phone's debug bridge: starts and
// ends its programs, lists processes and windows, touches the screen, posts messages, takes
// screenshots, records the screens of an upgrade, waits for windows, processes and debug
// lines, stops the device, and shows the screen in an SDL window.
// Host build only; it talks to the device session as a tool, never as a device process.
#include "zplatform.h"

#include "common/command_line.h"
#include "common/device_config.h"
#include "common/png_writer.h"
#include "common/wide_format.h"
#include "contract/outside.h"
#include "json_text.h"
#include "host/host_device.h"
#include "host/host_gdi_internal.h"
#include "host/host_session.h"

#define SDL_MAIN_HANDLED // our own main, no SDL_main
#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace zsession;

// The values become the process exit status, because main returns what a command's function
// returns. kExitUsage is taken from cli so that usage errors raised there and here end with the
// same number.
enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = cli::kExitUsage };

// What main has parsed for one command. The number of positional entries is checked against the
// command's table row before it runs, so commands index positional without a size check of their
// own. A flag the command does not take keeps its default here, since main refuses the option.
struct Arguments {
    std::vector<std::string> positional;
    bool json = false;
    bool gone = false;
    // Seconds, fractions allowed; main lets through only finite values of zero or more, and
    // TimeoutMs turns them into milliseconds.
    double timeoutSeconds = 10;
    bool detach = false;
    bool clear = false;
    bool force = false;
};

// Declared ahead because kCommands below holds pointers to these functions, while their bodies use
// helpers defined further down.
int Start(const Arguments& args);
int Ps(const Arguments& args);
int Windows(const Arguments& args);
int Kill(const Arguments& args);
int Tap(const Arguments& args);
int Down(const Arguments& args);
int Up(const Arguments& args);
int Post(const Arguments& args);
int Screenshot(const Arguments& args);
int Record(const Arguments& args);
int WaitWindow(const Arguments& args);
int WaitExit(const Arguments& args);
int WaitLog(const Arguments& args);
int Stop(const Arguments& args);
int Display(const Arguments& args);

// The options a command takes, any of them or'ed together.
enum Option : unsigned {
    // Each option is its own bit, so a table row can combine them: kTimeout | kClear is 2 | 16 =
    // 18, and Takes(kGone) then tests 18 & 4, which is 0. A new option needs the next free power
    // of two.
    kNoOptions = 0,
    kJson = 1,
    kTimeout = 2,
    kGone = 4,
    kDetach = 8,
    kClear = 16,
    kForce = 32
};

// Every command: how it is written, its help, how many arguments and which options it takes.
struct Command {
    const char* name;
    const char* synopsis;
    const char* help;
    // The exact number of arguments, options not counted: main refuses both fewer and more. Keep
    // it equal to the highest positional index the run function reads, plus one.
    size_t positionals;
    unsigned options;
    int (*run)(const Arguments&);
    // main tests this before it compares an option's text, so an option given to a command that
    // does not list it ends as "unknown option" instead of being silently ignored.
    bool Takes(Option option) const { return (options & option) != 0; }
};

// The one place a command is registered: lookup, usage text, per-command help, argument count and
// allowed options are all read from here. PrintUsage keeps this order, and help texts must end in
// a newline because they are printed as they stand.
const Command kCommands[] = {
    {"start", "start PATH",
     "Starts a device program (e.g. \"" ZORV_PROGRAM_FOLDER ZORV_PROGRAM_FILE "\") and prints its pid.\n", 1,
     kNoOptions, Start},
    {"ps", "ps [--json]", "Lists the device's processes: pid, image name, image path.\n", 0, kJson, Ps},
    {"windows", "windows [--json]",
     "Lists the top-level windows, topmost first: title, pid, visible, position and size.\n", 0, kJson,
     Windows},
    {"kill", "kill PID", "Ends a device process (exit code 1).\n", 1, kNoOptions, Kill},
    {"tap", "tap X Y", "Touches the screen point: finger down, then up. Exit 1 when no window is there.\n", 2,
     kNoOptions, Tap},
    {"down", "down X Y", "Puts the finger down on the screen point.\n", 2, kNoOptions, Down},
    {"up", "up X Y", "Lifts the finger at the screen point.\n", 2, kNoOptions, Up},
    {"post", "post TITLE MESSAGE WPARAM LPARAM [--force]",
     "Posts a message to the topmost window with that title (any case); TITLE BROADCAST posts to\n"
     "every top-level window. MESSAGE is a number (decimal or 0x hex), one of WM_TIMER, WM_PAINT,\n"
     "WM_LBUTTONDOWN, WM_LBUTTONUP, WM_CLOSE, WM_USER, or else a message name a device program\n"
     "has registered (e.g. " ZORV_END_MESSAGE "); a name no program registered is refused (exit 1) as a\n"
     "likely typo, unless --force, which registers it and posts it.\n",
     4, kForce, Post},
    {"screenshot", "screenshot FILE.png", "Writes the composed screen (the visible windows) as a PNG.\n", 1,
     kNoOptions, Screenshot},
    {"record", "record FOLDER PID [--clear] [--timeout S]",
     "Writes every screen that differs from the one before as FOLDER/000.png, 001.png, ... until\n"
     "the process has ended (the screen it leaves included), then prints how many. The screen is\n"
     "looked at about every 10 ms. FOLDER is made when missing (its parent must exist); a FOLDER\n"
     "that holds anything is refused, so that old and new screens never mix, unless --clear,\n"
     "which empties it first. Default time-out 10 s; exit 1 when it runs out.\n",
     2, kTimeout | kClear, Record},
    {"wait-window", "wait-window TITLE [--gone] [--timeout S]",
     "Waits until a top-level window with that title exists (with --gone: until none does).\n"
     "Default time-out 10 s; exit 1 when it runs out.\n",
     1, kTimeout | kGone, WaitWindow},
    {"wait-exit", "wait-exit PID [--timeout S]",
     "Waits until the process has ended and prints its exit code. Default time-out 10 s; exit 1\n"
     "when it runs out.\n",
     1, kTimeout, WaitExit},
    {"wait-log", "wait-log TEXT [--timeout S]",
     "Waits until the device's debug output (.state/debug.log) holds a line containing TEXT (lines\n"
     "already there count). Default time-out 10 s; exit 1 when it runs out.\n",
     1, kTimeout, WaitLog},
    {"stop", "stop [--timeout S]",
     "Ends every process of the device (exit code 1) and waits until its session has gone. With no\n"
     "session running there is nothing to do. A presenter leaves with the last process; another\n"
     "tool still connected (a recording) keeps the session. Default time-out 10 s; exit 1 when it\n"
     "runs out.\n",
     0, kTimeout, Stop},
    {"display", "display [--detach]",
     "Shows the screen in a window (about 30 frames a second); the mouse is the finger. Ends when\n"
     "the window is closed or the device has no process left. One presenter per device: a second\n"
     "one exits at once. --detach: runs on in the background (output to .state/display.log).\n"
     "Without a display to show it on (DISPLAY / WAYLAND_DISPLAY unset or not reachable) it fails\n"
     "at once; SDL_VIDEODRIVER=dummy runs it without a window.\n",
     0, kDetach, Display},
};

// The window messages known by name; anything else is a number or a registered name.
const struct {
    // Compared with exact case. No entry may have message number 0, because Post uses 0 to mean
    // that the text has not been resolved yet.
    const char* name;
    UINT message;
} kMessageNames[] = {
    {"WM_PAINT", WM_PAINT},         {"WM_CLOSE", WM_CLOSE},
    {"WM_TIMER", WM_TIMER},         {"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
    {"WM_LBUTTONUP", WM_LBUTTONUP}, {"WM_USER", WM_USER},
};

// Compared with the error left by CreateProcessW; ExplainStartError answers it with the hint to
// add a program line to device.conf.
constexpr DWORD kErrorBadExeFormat = 193;

void PrintUsage()
{
    std::printf("usage: zorvctl COMMAND [ARGUMENTS] [DEVICE OPTIONS]\n\ncommands:\n");
    for (const Command& command : kCommands)
        std::printf("  zorvctl %s\n", command.synopsis);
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

const Command* FindCommand(const std::string& name)
{
    // A linear search with exact case. It returns a pointer into the static table, so the result
    // stays valid for the whole run; null means there is no such command, and main relies on that
    // to tell command names from other arguments.
    for (const Command& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

void PrintCommandHelp(const Command& command)
{
    std::printf("usage: zorvctl %s [DEVICE OPTIONS]\n\n%s\ndevice options:\n%s", command.synopsis,
                command.help, zhost::DeviceOptionsHelp());
}

// One line; it names the command's own help when there is a command.
int UsageError(const char* command, const std::string& message)
{
    // A null command stands for an error found before any command is known. The joined string is a
    // temporary that lives until the call has returned, so passing its c_str() on is sound as long
    // as the callee does not keep the pointer.
    return cli::UsageError(command ? (std::string("zorvctl ") + command).c_str() : "zorvctl", message);
}

// Messages go to stderr so that stdout carries only results, such as the pid from start or the
// code from wait-exit, which scripts read. It returns the failure status so that a command can
// report and leave in one statement.
int Failed(const std::string& message)
{
    std::fprintf(stderr, "zorvctl: %s\n", message.c_str());
    return kExitFailed;
}

// The system's reason for the last failed call, for messages.
std::string SystemError()
{
    // Callers that may fail without a system call failing set errno to 0 first, as Screenshot and
    // Record do; otherwise a stale errno from earlier work would be reported as the reason.
    return errno ? std::strerror(errno) : "unknown error";
}

// Why the device session could not be asked, in words a person running the device can act on.
std::string ExplainSessionProblem()
{
    zhost::SessionProblem problem = zhost::LastSessionProblem();
    switch (problem.failure) {
    case zhost::SessionFailure::NoServerProgram:
        return "the device session cannot be started: there is no zorvsession next to zorvctl (" +
               problem.detail + "); build it (target zorvsession)";
    case zhost::SessionFailure::NotStarted:
        return "the device session cannot be started: " + problem.detail;
    case zhost::SessionFailure::Lost:
        return "the device session ended during the request (" + problem.detail + ")";
    // No recorded problem means that a request did get its reply but the caller could not use it,
    // for example a screenshot whose byte count does not match its size. The sentence after the
    // switch covers that case.
    case zhost::SessionFailure::None:
        break;
    }
    return "the device session gave an answer that cannot be used";
}

// The common way out for a command whose session request returned false. The text comes from the
// last recorded session problem, so call it straight after the failure.
int SessionLost()
{
    return Failed(ExplainSessionProblem());
}

// Decimal or 0x hexadecimal, optionally negative when `allowNegative`.
bool ParseNumber(const std::string& text, bool allowNegative, long long* value)
{
    // The position moves past the sign and then the prefix, so "-0x10" starts its digits at index
    // 3, reads 1 and 0 as 16, and gives -16. On any failure the caller's value is left untouched.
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
    // No digits at all ("", "-", "0x") is refused. The limit of 16 keeps the loop from
    // overflowing: 16 hex digits fill 64 bits exactly, and 16 decimal digits stay below 10^16.
    // Leading zeros count towards the limit.
    if (at >= text.size() || text.size() - at > 16) return false;
    unsigned long long number = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        // Letters map to 10 to 15 and any other character to 99, so this one test refuses both
        // "12a" in decimal and "0x1g" in hexadecimal.
        if (digit >= base) return false;
        number = number * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    // Sixteen hex digits can exceed the signed range, so the top half is refused here:
    // 0x7FFFFFFFFFFFFFFF passes, 0x8000000000000000 does not. The negation that follows therefore
    // cannot overflow either.
    if (number > 0x7FFFFFFFFFFFFFFFull) return false;
    *value = negative ? -static_cast<long long>(number) : static_cast<long long>(number);
    return true;
}

// Used for pids. A minus sign is refused outright rather than wrapped, and anything above
// 0xFFFFFFFF fails instead of being cut to its low 32 bits, which could name a different process.
bool ParseUint32(const std::string& text, uint32_t* value)
{
    long long number = 0;
    if (!ParseNumber(text, false, &number) || number > 0xFFFFFFFFll) return false;
    *value = static_cast<uint32_t>(number);
    return true;
}

// Accepts what fits a signed 16-bit number, so 32767 passes and 32768 does not. Negative points
// are allowed: they reach Touch as positional arguments because main does not take "-5" for an
// option.
bool ParseCoordinate(const std::string& text, int32_t* value)
{
    long long number = 0;
    if (!ParseNumber(text, true, &number) || number < -32768 || number > 32767) return false;
    *value = static_cast<int32_t>(number);
    return true;
}

// Columns by characters, not bytes, so that Korean titles line up as well as they can.
size_t TextWidth(const std::string& text)
{
    size_t width = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a Hangul syllable of
    // three bytes counts as one. Terminals often draw such characters two cells wide, which this
    // does not account for.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

// Prints rows as columns separated by two spaces; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned)
{
    // The first pass finds the widest cell of each column over all rows, the header included, and
    // the second prints. Because widths are maxima, the padding computed below never goes
    // negative. Rows may differ in length.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], TextWidth(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            std::string pad(widths[i] - TextWidth(row[i]), ' ');
            bool last = i + 1 == row.size();
            if (i > 0) line += "  ";
            // rightAligned may be shorter than a row; columns beyond its end are left-aligned,
            // which is why Ps passes just {true} for the pid. A right-aligned last column still
            // gets its padding in front; what the last column never gets is trailing spaces.
            if (i < rightAligned.size() && rightAligned[i])
                line += pad + row[i];
            else
                line += last ? row[i] : row[i] + pad;
        }
        std::printf("%s\n", line.c_str());
    }
}

using ProcessEntry = zhost::SessionProcess;

// Only for output, so it never fails: when the window list cannot be fetched, or the window has
// closed since it was touched, the result is just the id, such as "window 0x2a".
std::string DescribeWindow(uint32_t id)
{
    char text[64];
    std::snprintf(text, sizeof(text), "0x%x", id);
    std::vector<WindowInfo> windows;
    if (zhost::ListSessionWindows(&windows))
        for (const WindowInfo& info : windows)
            if (info.id == id)
                return "\"" + info.title + "\" (" + text + ", pid " + std::to_string(info.pid) + ")";
    return std::string("window ") + text;
}

// Why CreateProcessW failed, in words a person running the device can act on.
std::string ExplainStartError(const std::wstring& path, DWORD error)
{
    // For a path without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the
    // whole path is taken as the name.
    std::string name = WideToUtf8(path.substr(path.find_last_of(L'\\') + 1));
    std::string code = "error " + std::to_string(error);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        // The same error has two causes. When the device file does exist, what was not found is
        // the host program standing for it, so the message names that program and where it is
        // configured.
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeviceConfig config = ReadDeviceConfig(zhost::StateFilePath("device.conf"));
            std::string program = HostProgramFor(config, name);
            // A relative program name is shown under the host program folder, so the message gives
            // the place to look rather than just the configured word. An absolute path is shown
            // unchanged.
            if (!program.empty() && program[0] != '/') program = zhost::HostBinFolder() + "/" + program;
            return code + ": the host program for " + name + ", " + program +
                   ", is not an executable file (build it, or name another in .state/device.conf)";
        }
        return code + ": no such file on the device";
    case kErrorBadExeFormat:
        return code + " (ERROR_BAD_EXE_FORMAT): no host program stands for " + name +
               " in the executable table; add \"program " + name + " = HOST-PROGRAM\" to .state/device.conf";
    case ERROR_ACCESS_DENIED:
        return code + ": access denied";
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return code + ": not a usable device path";
    // This is how a session that cannot be reached shows through the Windows-style calls. Kill and
    // Post test for the same code, so that a lost session is not reported as a missing process or
    // window.
    case ERROR_NOT_READY:
        return code + ": " + ExplainSessionProblem();
    default:
        return code;
    }
}

// ---- Commands -----------------------------------------------------------------------------

int Start(const Arguments& args)
{
    std::wstring path = Utf8ToWide(args.positional[0]);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &info)) {
        // Read at once, before anything else runs: the string work and the lookups in
        // ExplainStartError may make calls that change the last error.
        DWORD error = GetLastError();
        return Failed("cannot start " + args.positional[0] + ": " + ExplainStartError(path, error));
    }
    // Only the pid is needed. Both handles are owned by the caller after a successful
    // CreateProcessW, and closing them does not end the program.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::printf("%lu\n", static_cast<unsigned long>(info.dwProcessId));
    return kExitOk;
}

int Ps(const Arguments& args)
{
    std::vector<ProcessEntry> processes;
    if (!zhost::ListSessionProcesses(&processes)) return SessionLost();
    // The comma is written before every entry but the first, and the line break before the closing
    // bracket only when there was an entry, so an empty list prints as "[]". Names and paths go
    // through JsonString because they may hold quotes or backslashes.
    if (args.json) {
        std::printf("[");
        for (size_t i = 0; i < processes.size(); ++i)
            std::printf("%s\n  {\"pid\": %u, \"image\": %s, \"path\": %s}", i ? "," : "", processes[i].pid,
                        JsonString(processes[i].imageName).c_str(),
                        JsonString(processes[i].imagePath).c_str());
        std::printf("%s]\n", processes.empty() ? "" : "\n");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows{{"PID", "IMAGE", "PATH"}};
    for (const ProcessEntry& p : processes)
        rows.push_back({std::to_string(p.pid), p.imageName, p.imagePath});
    PrintTable(rows, {true});
    return kExitOk;
}

int Windows(const Arguments& args)
{
    std::vector<WindowInfo> windows;
    if (!zhost::ListSessionWindows(&windows)) return SessionLost();
    if (args.json) {
        std::printf("[");
        for (size_t i = 0; i < windows.size(); ++i) {
            // The window id is given only in this form; the table below leaves it out. Entries
            // keep the order in which the session listed them.
            const WindowInfo& w = windows[i];
            std::printf(
                "%s\n  {\"title\": %s, \"pid\": %u, \"visible\": %s, \"x\": %d, \"y\": %d, \"width\": %d, "
                "\"height\": %d, \"id\": %u}",
                i ? "," : "", JsonString(w.title).c_str(), w.pid, w.visible ? "true" : "false", w.x, w.y,
                w.width, w.height, w.id);
        }
        std::printf("%s]\n", windows.empty() ? "" : "\n");
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows{{"TITLE", "PID", "VISIBLE", "X", "Y", "WIDTH", "HEIGHT"}};
    for (const WindowInfo& w : windows)
        rows.push_back({w.title, std::to_string(w.pid), w.visible ? "yes" : "no", std::to_string(w.x),
                        std::to_string(w.y), std::to_string(w.width), std::to_string(w.height)});
    PrintTable(rows, {false, true, false, true, true, true, true});
    return kExitOk;
}

int Kill(const Arguments& args)
{
    uint32_t pid = 0;
    if (!ParseUint32(args.positional[0], &pid)) return UsageError("kill", "PID must be a number");
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process) {
        // OpenProcess failing for lack of a session must be told apart from an unknown pid, since
        // only the latter says something about the process.
        if (GetLastError() == ERROR_NOT_READY) return SessionLost();
        return Failed("no process " + std::to_string(pid) + " on the device");
    }
    // The 1 becomes the process's exit code, which wait-exit will then print. Stop ends processes
    // with the same code.
    BOOL ended = TerminateProcess(process, 1);
    // Saved before CloseHandle, which may overwrite the last error. It has a meaning only when
    // TerminateProcess failed.
    DWORD error = GetLastError();
    CloseHandle(process);
    if (!ended)
        return Failed("cannot end process " + std::to_string(pid) + ": error " + std::to_string(error));
    return kExitOk;
}

// The shared body of tap, down and up. The name selects what is sent and also appears in the
// output and in usage errors, so it must be the command's own name.
int Touch(const char* name, const Arguments& args)
{
    int32_t x = 0, y = 0;
    if (!ParseCoordinate(args.positional[0], &x) || !ParseCoordinate(args.positional[1], &y))
        return UsageError(name, "X and Y must be numbers");
    std::vector<TouchKind> kinds;
    // Each test leaves out the opposite command: "down" yields Down, "up" yields Up, and "tap"
    // matches neither and yields Down followed by Up.
    if (std::strcmp(name, "up") != 0) kinds.push_back(TouchKind::Down);
    if (std::strcmp(name, "down") != 0) kinds.push_back(TouchKind::Up);
    uint32_t target = 0;
    for (TouchKind kind : kinds) {
        std::string reply;
        if (!zhost::SessionRequest(Type::Touch, WireWriter().U32(static_cast<uint32_t>(kind)).I32(x).I32(y),
                                   &reply))
            return SessionLost();
        WireReader reader(reply.data(), reply.size());
        // The reply holds the id of the window that got the touch, 0 for none. A tap whose Down
        // hits nothing stops here and sends no Up. Otherwise target ends as the window of the last
        // touch sent, so a tap reports the one that got the Up.
        target = reader.U32();
        if (target == 0) break;
    }
    std::string point = std::to_string(x) + "," + std::to_string(y);
    if (target == 0) return Failed("no window under " + point);
    std::printf("%s %s: %s\n", name, point.c_str(), DescribeWindow(target).c_str());
    return kExitOk;
}

int Post(const Arguments& args)
{
    const std::string& title = args.positional[0];
    const std::string& messageText = args.positional[1];
    long long wParam = 0, lParam = 0, number = 0;
    if (!ParseNumber(args.positional[2], true, &wParam)) return UsageError("post", "WPARAM must be a number");
    if (!ParseNumber(args.positional[3], true, &lParam)) return UsageError("post", "LPARAM must be a number");

    // 0 means "not resolved yet". The text is tried as a known name, then as a number, then as a
    // registered name, and each later step runs only while this is still 0.
    UINT message = 0;
    for (const auto& known : kMessageNames)
        if (messageText == known.name) message = known.message;
    if (message == 0 && ParseNumber(messageText, false, &number)) {
        // 0 has to be refused here, or it would fall through and be looked up as a name. The upper
        // limit is the 16-bit message range: "0x10000" is an error, not a wrapped number.
        if (number == 0 || number > 0xFFFF) return UsageError("post", "MESSAGE must be 1..0xFFFF");
        message = static_cast<UINT>(number);
    }
    if (message == 0) {
        // An unlisted WM_ name is almost certainly meant as a system message, so it is refused
        // even with --force rather than registered as a new name. The prefix test is
        // case-sensitive, so "wm_foo" goes on to the name lookup.
        if (messageText.compare(0, 3, "WM_") == 0)
            return UsageError("post", "unknown message " + messageText + "; give its number instead");
        if (!args.force) {
            // Registering a mistyped name would post a message nobody listens for, and say nothing.
            std::string reply;
            if (!zhost::SessionRequest(Type::FindMessage, WireWriter().Str(messageText), &reply))
                return SessionLost();
            WireReader reader(reply.data(), reply.size());
            // FindMessage only looks the name up and answers 0 when no program has registered it.
            // RegisterWindowMessageW in the other branch would create the name.
            message = reader.U32();
            if (!reader.ok() || message == 0)
                return Failed("no device program has registered the message name \"" + messageText +
                              "\" (names are compared in any case; --force registers and posts it)");
        } else {
            message = RegisterWindowMessageW(Utf8ToWide(messageText).c_str());
            if (message == 0) return Failed("cannot register the message name \"" + messageText + "\"");
        }
    }

    // The word BROADCAST must be in capitals and is tested before any window is searched, so a
    // window with exactly that title cannot be addressed on its own.
    HWND window = HWND_BROADCAST;
    if (title != "BROADCAST") {
        window = FindWindowW(nullptr, Utf8ToWide(title).c_str());
        if (!window) {
            if (GetLastError() == ERROR_NOT_READY) return SessionLost();
            return Failed("no window titled \"" + title + "\"");
        }
    }
    // Negative arguments are converted as two's complement, so -1 arrives as a value with all bits
    // set, the usual way to write such a parameter.
    if (!PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
        return Failed("cannot post to \"" + title + "\": error " + std::to_string(GetLastError()));
    return kExitOk;
}

// The reply is width, height and then the pixels as one byte string, two bytes each. False means
// either that the request failed or that the reply does not add up. In the second case width and
// height may already have been overwritten, so use them only after true.
bool TakeScreenshot(int* width, int* height, std::vector<uint16_t>* pixels)
{
    std::string reply;
    if (!zhost::SessionRequest(Type::Screenshot, WireWriter(), &reply)) return false;
    WireReader reader(reply.data(), reply.size());
    *width = static_cast<int>(reader.U32());
    *height = static_cast<int>(reader.U32());
    std::string bytes = reader.Str();
    size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
    // The byte count must match the size exactly, which is what makes the memcpy below stay within
    // both buffers: a 4 by 2 screen has 8 pixels and needs 16 bytes. A zero or negative size is
    // refused, so pixels is never empty after success.
    if (!reader.ok() || *width <= 0 || *height <= 0 || bytes.size() != count * 2) return false;
    pixels->resize(count);
    std::memcpy(pixels->data(), bytes.data(), bytes.size());
    return true;
}

bool WriteScreenPng(const std::string& path, int width, int height, const std::vector<uint16_t>& pixels)
{
    // Each 16-bit pixel becomes three bytes in the order red, green, blue, in unchanged pixel
    // order; a screen of 8 pixels gives 24 bytes. Display uses the same ColourFrom565, so files
    // and window show equal colours.
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint16_t pixel : pixels) {
        COLORREF colour = zhost::ColourFrom565(pixel);
        rgb.push_back(GetRValue(colour));
        rgb.push_back(GetGValue(colour));
        rgb.push_back(GetBValue(colour));
    }
    return zpng::WriteRgb(path, width, height, rgb);
}

int Screenshot(const Arguments& args)
{
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    if (!TakeScreenshot(&width, &height, &pixels)) return SessionLost();
    errno = 0;
    if (!WriteScreenPng(args.positional[0], width, height, pixels))
        return Failed("cannot write " + args.positional[0] + ": " + SystemError());
    return kExitOk;
}

uint32_t TimeoutMs(double seconds)
{
    // The cap keeps the conversion in range, as a double too large for uint32_t has no defined
    // result: 2.5 gives 2500, while a million hours gives 4000000000 ms, about 46 days. main has
    // already refused negative values, NaN and infinity.
    return static_cast<uint32_t>(std::min(seconds * 1000.0, 4.0e9));
}

int WaitWindow(const Arguments& args)
{
    const std::string& title = args.positional[0];
    WireWriter request;
    // The waiting is done by the session, not by polling here: title, the flag for "gone" and the
    // time-out travel in one request, and the reply comes when the condition holds or time is up.
    // A reply of 0 means time ran out.
    request.Str(title).U32(args.gone ? 1 : 0).U32(TimeoutMs(args.timeoutSeconds));
    std::string reply;
    if (!zhost::SessionRequest(Type::WaitWindow, request, &reply)) return SessionLost();
    WireReader reader(reply.data(), reply.size());
    if (reader.U32() == 0 || !reader.ok())
        return Failed("timed out: " + std::string(args.gone
                                                      ? "a window titled \"" + title + "\" is still there"
                                                      : "no window titled \"" + title + "\""));
    return kExitOk;
}

// Waits up to `timeoutMs` for the process to end; false when the session cannot be asked.
bool WaitForProcess(uint32_t pid, uint32_t timeoutMs, WaitResult* result, uint32_t* code)
{
    std::string reply;
    // A time-out of 0 asks for the present state without waiting, as Record does on every round.
    // The exit code has a meaning only when the result is Ended; Unknown means that the session
    // does not know this pid.
    if (!zhost::SessionRequest(Type::WaitProcess, WireWriter().U32(pid).U32(timeoutMs), &reply)) return false;
    WireReader reader(reply.data(), reply.size());
    *result = static_cast<WaitResult>(reader.U32());
    *code = reader.U32();
    return reader.ok();
}

std::string NotOnDevice(uint32_t pid)
{
    return "no process " + std::to_string(pid) + " on the device (nor one that ended recently)";
}

int WaitExit(const Arguments& args)
{
    uint32_t pid = 0;
    if (!ParseUint32(args.positional[0], &pid)) return UsageError("wait-exit", "PID must be a number");
    WaitResult result = WaitResult::Running;
    uint32_t code = 0;
    if (!WaitForProcess(pid, TimeoutMs(args.timeoutSeconds), &result, &code)) return SessionLost();
    if (result == WaitResult::Unknown) return Failed(NotOnDevice(pid));
    if (result != WaitResult::Ended)
        return Failed("timed out: process " + std::to_string(pid) + " is still running");
    // The process's own code goes to stdout; the exit status of zorvctl stays 0 whatever that code
    // is, so a script must read the output to learn how the program ended.
    std::printf("%u\n", code);
    return kExitOk;
}

// Makes FOLDER when missing (not its parents), refuses one that holds anything unless `clear`,
// which empties it: a recording never mixes its screens with older ones. False after a message.
bool PrepareRecordFolder(const std::string& folder, bool clear)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // True here means the folder was newly made and so is empty. False without an error means that
    // something by that name was already there, which the checks below sort out.
    if (fs::create_directory(folder, error)) return true;
    if (error) {
        Failed("cannot make " + folder + ": " + error.message());
        return false;
    }
    if (!fs::is_directory(folder, error)) {
        Failed(folder + " is not a folder");
        return false;
    }
    fs::directory_iterator entries(folder, error);
    if (error) {
        Failed("cannot read " + folder + ": " + error.message());
        return false;
    }
    // The paths are collected before anything is deleted, so the folder is not changed while it is
    // being iterated. The list also answers whether it was empty.
    std::vector<fs::path> contents;
    for (const fs::directory_entry& entry : entries)
        contents.push_back(entry.path());
    if (contents.empty()) return true;
    if (!clear) {
        Failed(folder + " is not empty: its screens would mix with the new ones (--clear empties it first)");
        return false;
    }
    for (const fs::path& path : contents) {
        // Removes subfolders with all they hold, but leaves FOLDER itself in place. The first
        // failure stops the clearing; entries removed before it stay removed.
        fs::remove_all(path, error);
        if (error) {
            Failed("cannot clear " + path.string() + ": " + error.message());
            return false;
        }
    }
    return true;
}

// One process asks for every screen: a test or a demo that took screenshot after screenshot
// from the shell would miss what shows for less than a process start.
int Record(const Arguments& args)
{
    const std::string& folder = args.positional[0];
    uint32_t pid = 0;
    if (!ParseUint32(args.positional[1], &pid)) return UsageError("record", "PID must be a number");
    if (!PrepareRecordFolder(folder, args.clear)) return kExitFailed;
    // Taken after the folder is ready, so the time spent emptying it does not count. The steady
    // clock keeps the limit right when the system time is changed.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    std::vector<uint16_t> previous, pixels;
    int frames = 0;
    for (;;) {
        WaitResult result = WaitResult::Running;
        uint32_t code = 0;
        int width = 0, height = 0;
        // Whether it ended is asked first, so that the last screen taken is the one it left.
        if (!WaitForProcess(pid, 0, &result, &code) || !TakeScreenshot(&width, &height, &pixels))
            return SessionLost();
        if (result == WaitResult::Unknown) return Failed(NotOnDevice(pid));
        bool ended = result == WaitResult::Ended;
        // The first round compares with an empty vector and a screenshot has at least one pixel,
        // so 000.png is always written. After that, a screen that changes and changes back gives
        // two more files, since only the one before is compared.
        if (pixels != previous) {
            char name[16];
            // The number is padded to three digits but may grow: after 999.png comes 1000.png.
            // Even the largest int needs 10 digits, ".png" and the final zero, 15 characters in
            // all, so the buffer of 16 is enough.
            std::snprintf(name, sizeof name, "%03d.png", frames);
            std::string path = (std::filesystem::path(folder) / name).string();
            errno = 0;
            if (!WriteScreenPng(path, width, height, pixels))
                return Failed("cannot write " + path + ": " + SystemError());
            // Keeps this screen for the next comparison without copying it; the old buffer goes to
            // pixels, which the next screenshot fills again.
            previous.swap(pixels);
            ++frames;
        }
        // Tested before the deadline, so a process that ended in the last round counts as success
        // even when time has just run out. On a time-out the files written so far remain.
        if (ended) break;
        if (std::chrono::steady_clock::now() > deadline)
            return Failed("timed out after " + std::to_string(frames) + " screens: process " +
                          std::to_string(pid) + " is still running");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("%d\n", frames);
    return kExitOk;
}

// The debug output is read as it grows, from its start: a line already there counts.
int WaitLog(const Arguments& args)
{
    const std::string& text = args.positional[0];
    // A line break in TEXT could never match within one line, and an empty TEXT would match at
    // once, so both are usage errors rather than a pointless wait or a false success.
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
        return UsageError("wait-log", "TEXT must be a part of one line, not empty");
    const std::string path = (std::filesystem::path(zhost::DeviceRoot()) / ".state" / "debug.log").string();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    std::string unfinished; // the last line read, not yet ended
    // How many bytes of the file have been read so far, those kept in unfinished included. Each
    // round reads only what lies beyond it.
    std::streamoff offset = 0;
    for (;;) {
        // Opened anew each round, so a log that does not exist yet is simply tried again, and one
        // that was replaced is seen. Opening at the end lets tellg give the size.
        std::ifstream log(path, std::ios::binary | std::ios::ate);
        if (log) {
            std::streamoff size = log.tellg();
            if (size < offset) { // written anew
                offset = 0;
                unfinished.clear();
            }
            log.seekg(offset);
            // The kept tail goes in front of the new bytes so that a line written in two pieces is
            // still found. After "abc\nde" the tail is "de" and offset 6; when "f\n" follows, data
            // is "def\n", and offset grows by 4 - 2 to 8.
            std::string data = unfinished;
            data.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
            offset += static_cast<std::streamoff>(data.size() - unfinished.size());
            // TEXT holds no line end, so a match never spans two lines.
            if (data.find(text) != std::string::npos) return kExitOk;
            size_t lineEnd = data.rfind('\n');
            unfinished = lineEnd == std::string::npos ? data : data.substr(lineEnd + 1);
        }
        // Checked after the file was read, so even --timeout 0 looks through the log once and can
        // succeed.
        if (std::chrono::steady_clock::now() >= deadline)
            return Failed("timed out: no line containing \"" + text + "\" in " + path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// True once the host process has ended (a zombie nobody reaps has ended too).
bool HostProcessGone(uint32_t pid)
{
    // Signal 0 delivers nothing and only tests whether the process exists. A refusal for lack of
    // permission means it does exist, so only ESRCH counts as gone.
    if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The stat line reads like "123 (name) Z 1 ...", with the state two characters after the
    // closing parenthesis. The search runs from the right because the name may itself contain
    // parentheses or spaces. An unreadable or short line counts as not gone, and Stop then asks
    // again.
    size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'Z';
}

int Stop(const Arguments& args)
{
    // One deadline covers the whole command, all rounds and the wait for the server; each step
    // gets only what msLeft says remains.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    auto msLeft = [&deadline] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // Clamped at 0 before the cast: once the deadline has passed the difference is negative,
        // and as an unsigned number it would become a wait of weeks.
        return static_cast<uint32_t>(std::max<long long>(0, left.count()));
    };
    // No session: nothing runs, and asking would start one only to end it.
    if (access(SocketPath(zhost::DeviceRoot()).c_str(), F_OK) != 0) return kExitOk;
    for (;;) {
        std::vector<ProcessEntry> processes;
        if (!zhost::ListSessionProcesses(&processes)) return SessionLost();
        if (processes.empty()) break;
        // A process may start another on its way out (the upgrader restarts the navigation
        // program): the next round finds it.
        for (const ProcessEntry& process : processes)
            zhost::SessionRequest(Type::TerminateProcess, WireWriter().U32(process.pid).U32(1), nullptr);
        // All processes are told to end before any is waited for, so they shut down side by side
        // and share the time. The replies to the requests above are ignored, because this wait
        // shows whether each one worked. A process that is already unknown counts as ended.
        for (const ProcessEntry& process : processes) {
            WaitResult result = WaitResult::Running;
            uint32_t code = 0;
            if (!WaitForProcess(process.pid, msLeft(), &result, &code)) return SessionLost();
            if (result == WaitResult::Running)
                return Failed("timed out: process " + std::to_string(process.pid) + " (" + process.imageName +
                              ") is still running");
        }
    }
    // Asked for while the connection is still open. CloseSession must come before the wait,
    // because this tool is itself a client and the server would otherwise stay for it until the
    // time-out. A pid of 0 skips the wait.
    uint32_t server = zhost::SessionServerPid();
    zhost::CloseSession();
    // The server leaves once no process and no client is left.
    while (server != 0 && !HostProcessGone(server)) {
        if (msLeft() == 0)
            return Failed("timed out: the device session (pid " + std::to_string(server) +
                          ") is still running: another tool is connected to it, e.g. a recording");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return kExitOk;
}

// ---- The presenter ------------------------------------------------------------------------

// A presenter runs until the window closes or the device's last process ends; one that never
// saw a process gives up after this long.
constexpr auto kNoProcessGrace = std::chrono::seconds(10);

// SDL falls back to a driver without a window when there is no display: a presenter would
// then run unseen. Only a driver asked for by name (SDL_VIDEODRIVER=dummy in tests) may be one.
bool DisplayReachable(std::string* why)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    // A driver asked for by name skips this test, since it may need neither variable. Without one,
    // the check gives a clear reason before SDL is started at all.
    if (!asked && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        *why = "DISPLAY and WAYLAND_DISPLAY are not set";
        return false;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        *why = SDL_GetError();
        return false;
    }
    // The driver name is copied before SDL_Quit, after which SDL's own string may be gone. This
    // start of SDL is only a trial; Display starts it again once it holds the lock and has
    // detached.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    SDL_Quit();
    bool windowless = driver == "offscreen" || driver == "dummy" || driver == "evdev";
    // With SDL_VIDEODRIVER=dummy and driver "dummy" the two match and the run goes on; with
    // nothing asked for and driver "offscreen" it is refused.
    if (windowless && !(asked && driver == asked)) {
        *why = "none could be opened, SDL chose its \"" + driver + "\" driver";
        return false;
    }
    return true;
}

int Display(const Arguments& args)
{
    std::string why;
    // Done before the lock and the fork, so that with --detach the failure still reaches the
    // caller's terminal and exit status instead of ending up in display.log.
    if (!DisplayReachable(&why)) return Failed("no display to show the screen on: " + why);

    std::string lockPath = zhost::StateFilePath("display.lock");
    // The descriptor is never closed by hand: the lock lasts as long as it is open, and the system
    // drops it when the presenter ends, even after a crash. O_CLOEXEC keeps programs started from
    // here from inheriting it and holding the lock on.
    int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return Failed("cannot open " + lockPath + ": " + SystemError());
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "zorvctl: a presenter already shows this device\n");
        // A second presenter is not a failure, because the device is being shown as asked; scripts
        // can call display without checking first.
        return kExitOk;
    }
    if (args.detach) {
        // The starter waits for this first process: when it has gone, the lock is held.
        pid_t child = fork();
        // The child shares the parent's open lock file, so the lock stays held when the parent
        // leaves. Session requests and the window come only after this point and so belong to the
        // child. _exit ends the parent without running exit handlers or flushing output twice.
        if (child < 0) return Failed("cannot detach: " + SystemError());
        if (child > 0) _exit(0);
        // A session of its own detaches the presenter from the terminal, so closing that terminal
        // does not end it. The standard streams are then moved off the terminal too; a file that
        // cannot be opened leaves its stream as it was.
        setsid();
        int log = open(zhost::StateFilePath("display.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                       0644);
        int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) dup2(null, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
    }

    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    // The first screenshot supplies the window's size, so the session must answer before a window
    // appears.
    if (!TakeScreenshot(&width, &height, &pixels)) return SessionLost();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Failed(std::string("cannot open a window: ") + SDL_GetError());
    std::string title = "Zorv device " + zhost::DeviceRoot();
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, SDL_WINDOW_RESIZABLE);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    if (!renderer) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return Failed("cannot open a window: " + error);
    }
    // Mouse positions arrive in screen pixels however the window is sized.
    SDL_RenderSetLogicalSize(renderer, width, height);
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    std::vector<uint32_t> argb;

    auto started = std::chrono::steady_clock::now();
    // Tells a device that has not started anything yet from one that has finished: before the
    // first process is seen an empty list is tolerated for kNoProcessGrace, afterwards the first
    // empty list ends the presenter.
    bool sawProcess = false;
    bool fingerDown = false;
    int result = kExitOk;
    // The outcome of a touch is ignored here: a point without a window is normal for a mouse, and
    // a lost session is noticed by the process list request in the same round.
    auto touch = [](TouchKind kind, int x, int y) {
        zhost::SessionRequest(Type::Touch, WireWriter().U32(static_cast<uint32_t>(kind)).I32(x).I32(y),
                              nullptr);
    };
    for (bool running = true; running;) {
        SDL_Event event;
        // Empties the event queue before each frame, so that a burst of mouse movement is passed
        // on at once instead of one step per frame. Moves and the Up are sent only after a Down in
        // this window, so merely hovering never touches the device.
        while (running && SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT ||
                (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                running = false;
            } else if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
                fingerDown = true;
                touch(TouchKind::Down, event.button.x, event.button.y);
            } else if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT &&
                       fingerDown) {
                fingerDown = false;
                touch(TouchKind::Up, event.button.x, event.button.y);
            } else if (event.type == SDL_MOUSEMOTION && fingerDown) {
                touch(TouchKind::Move, event.motion.x, event.motion.y);
            }
        }
        if (!running) break;

        std::vector<ProcessEntry> processes;
        if (!zhost::ListSessionProcesses(&processes) || !TakeScreenshot(&width, &height, &pixels)) {
            result = SessionLost();
            break;
        }
        // sawProcess is set before the test below and is never reset.
        if (!processes.empty()) sawProcess = true;
        if (processes.empty() && (sawProcess || std::chrono::steady_clock::now() - started > kNoProcessGrace))
            break;

        // Made on the first round, and again whenever the screen changes size, because a texture's
        // size is fixed. The logical size must follow as well, or mouse positions would be scaled
        // to the old screen.
        if (!texture || width != textureWidth || height != textureHeight) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        width, height);
            if (!texture) {
                result = Failed(std::string("cannot draw: ") + SDL_GetError());
                break;
            }
            textureWidth = width;
            textureHeight = height;
            SDL_RenderSetLogicalSize(renderer, width, height);
            SDL_SetWindowSize(window, width, height);
        }
        argb.resize(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            COLORREF colour = zhost::ColourFrom565(pixels[i]);
            // Packs a pixel as SDL's ARGB8888 expects, alpha fully opaque on top: pure red becomes
            // 0xFFFF0000 and pure blue 0xFF0000FF.
            argb[i] = 0xFF000000u | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
                      (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
        }
        // The pitch is the length of one row in bytes, four per pixel, and must match the rows in
        // argb, which have no gaps between them.
        SDL_UpdateTexture(texture, nullptr, argb.data(), width * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        // With a null event SDL only waits and leaves the event in the queue, so the poll at the
        // top of the loop still gets it.
        SDL_WaitEventTimeout(nullptr, 33); // about 30 frames a second, sooner on input
    }
    // Every way out of the loop comes through here, errors included, which is why they set result
    // and break rather than return. The texture goes before its renderer and the renderer before
    // its window.
    if (texture) SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return result;
}

// ---- Arguments ----------------------------------------------------------------------------

int Tap(const Arguments& args)
{
    return Touch("tap", args);
}
int Down(const Arguments& args)
{
    return Touch("down", args);
}
int Up(const Arguments& args)
{
    return Touch("up", args);
}

} // namespace

int main(int argc, char** argv)
{
    // Help and the version first: they need no device.
    std::string first;
    // Finds the command wherever it stands, so help works with device options in front, as in
    // "--device dev start --help", and also when --help comes before the command.
    for (int i = 1; i < argc && first.empty(); ++i)
        if (FindCommand(argv[i]) || std::strcmp(argv[i], "help") == 0) first = argv[i];
    for (int i = 1; i < argc; ++i) {
        if (cli::IsVersion(argv[i])) return cli::PrintVersion("zorvctl");
        bool help = cli::IsHelp(argv[i]);
        // Handles "help COMMAND". The test on first keeps the word help from being special after
        // another command has been named, and an option following help is not taken for a command
        // name.
        if (first == "help" && std::strcmp(argv[i], "help") == 0 && i + 1 < argc && argv[i + 1][0] != '-') {
            const Command* command = FindCommand(argv[i + 1]);
            if (!command)
                return UsageError(nullptr, std::string("no command \"") + argv[i + 1] + "\" to describe");
            PrintCommandHelp(*command);
            return kExitOk;
        }
        if (help || (first == "help" && std::strcmp(argv[i], "help") == 0)) {
            // When first is "help" or empty, the lookup gives null and the general usage is
            // printed.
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
    // argc and argv are used below as if the device options had been taken out: the command is
    // expected in argv[1]. This must also precede running any command, as they all work on the
    // device opened here.
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error, zhost::DeviceFolder::MustExist))
        return UsageError(nullptr, error);
    // Set before the command runs, and so before its first session request.
    zhost::UseSessionAsTool();

    if (argc < 2) return UsageError(nullptr, "no command given");
    const Command* command = FindCommand(argv[1]);
    if (!command) return UsageError(nullptr, std::string("unknown command \"") + argv[1] + "\"");

    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (command->Takes(kJson) && arg == "--json") {
            args.json = true;
        } else if (command->Takes(kGone) && arg == "--gone") {
            args.gone = true;
        } else if (command->Takes(kDetach) && arg == "--detach") {
            args.detach = true;
        } else if (command->Takes(kClear) && arg == "--clear") {
            args.clear = true;
        } else if (command->Takes(kForce) && arg == "--force") {
            // Each branch asks Takes first, so an option that belongs to other commands matches
            // none of them and reaches the unknown-option branch below.
            args.force = true;
        } else if (command->Takes(kTimeout) && (arg == "--timeout" || arg.rfind("--timeout=", 0) == 0)) {
            // "--timeout" has 9 characters, so a longer argument is the form with "=" and its
            // value starts at index 10: "--timeout=5" gives "5". The short form uses up the next
            // argument. A missing value gives an empty string, refused below.
            std::string value = arg.size() > 9 ? arg.substr(10) : (i + 1 < argc ? argv[++i] : "");
            char* end = nullptr;
            double seconds = std::strtod(value.c_str(), &end);
            // strtod stops at the first character it cannot use, so "5s" leaves end on the "s" and
            // is refused. Writing the range test as !(seconds >= 0) refuses NaN too, which
            // "seconds < 0" would let through.
            if (value.empty() || *end != '\0' || !(seconds >= 0) || std::isinf(seconds))
                return UsageError(command->name, "--timeout takes seconds, got \"" + value + "\"");
            args.timeoutSeconds = seconds;
        } else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9')) {
            // A minus followed by a digit is not an option but a positional argument, so "post
            // TITLE WM_USER 0 -1" and "tap -5 10" work. A lone "-" is positional as well.
            return UsageError(command->name, "unknown option \"" + arg + "\"");
        } else {
            args.positional.push_back(arg);
        }
    }
    // The commands index positional directly, so nothing may run before this check has passed.
    if (args.positional.size() != command->positionals)
        return UsageError(command->name, std::string(command->name) + " takes " +
                                             std::to_string(command->positionals) + " argument" +
                                             (command->positionals == 1 ? "" : "s") + ", got " +
                                             std::to_string(args.positional.size()));
    return command->run(args);
}
