// The commands zorvctl runs on a device, and their table: each command's name, operands,
// options and help are declared there once.
#include "zorvctl.h"

#include "common/device_config.h"
#include "common/png_writer.h"
#include "common/wide_format.h"
#include "contract/outside.h"
#include "host/host_colour.h"
#include "host/host_device.h"
#include "json_text.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvctl {

using namespace zsession;

namespace {

// Why the device session could not be asked, in words a person running the device can act on.
std::string ExplainSessionProblem()
{
    // The detail belongs to the last failed request, so this has to be called before another
    // request to the session is made.
    zhost::SessionProblem problem = zhost::LastSessionProblem();
    switch (problem.failure) {
    case zhost::SessionFailure::NoServerProgram:
        return "the device session cannot be started: there is no zorvsession next to zorvctl (" +
               problem.detail + "); build it (target zorvsession)";
    case zhost::SessionFailure::NotStarted:
        return "the device session cannot be started: " + problem.detail;
    case zhost::SessionFailure::Full:
        return "the device session has no free connection (" + problem.detail + ")";
    case zhost::SessionFailure::Lost:
        return "the device session ended during the request (" + problem.detail + ")";
    case zhost::SessionFailure::None:
        break;
    }
    // Reached when a request failed although no session problem was recorded.
    return "the device session gave an answer that cannot be used";
}

} // namespace

int Failed(const std::string& message)
{
    // Messages go to stderr, leaving stdout to results such as a pid or an exit code that a script
    // may read. Returning the exit status lets a command report and leave in one statement.
    std::fprintf(stderr, "zorvctl: %s\n", message.c_str());
    return kExitFailed;
}

std::string SystemError()
{
    // Callers set errno to 0 before the work they report on; otherwise an error left by an earlier
    // call would be given as the reason.
    return errno ? std::strerror(errno) : "unknown error";
}

int SessionLost()
{
    return Failed(ExplainSessionProblem());
}

namespace {

// The window messages known by name, in the order post's help lists them; anything else is a
// number or a registered name.
const struct {
    // Post compares this with the whole MESSAGE argument, case included.
    const char* name;
    UINT message;
} kMessageNames[] = {
    {"WM_TIMER", WM_TIMER},         {"WM_PAINT", WM_PAINT}, {"WM_LBUTTONDOWN", WM_LBUTTONDOWN},
    {"WM_LBUTTONUP", WM_LBUTTONUP}, {"WM_CLOSE", WM_CLOSE}, {"WM_USER", WM_USER},
};

// post's help, its line of known names from the table.
const std::string kPostHelp = [] {
    // Runs during static initialization. kCommands stores this string's c_str(), so the string
    // must be defined above that table in the same file and never change afterwards.
    std::string names;
    for (const auto& known : kMessageNames)
        names += std::string(names.empty() ? "" : ", ") + known.name;
    return "Posts a message to the topmost window with that title (any case); TITLE BROADCAST posts to\n"
           "every top-level window. MESSAGE is a number (decimal or 0x hex), one of\n" +
           names +
           ",\nor else a message name a device program has registered (e.g. " ZORV_END_MESSAGE
           "); a name no\n"
           "program registered is refused (exit 1) as a likely typo, unless --force, which registers it\n"
           "and posts it.\n";
}();

constexpr DWORD kErrorBadExeFormat = 193;

// Columns by characters, not bytes, so that Korean titles line up as well as they can.
size_t TextWidth(const std::string& text)
{
    // Counts the bytes that start a UTF-8 character. Continuation bytes have the form 10xxxxxx and
    // are skipped, so a Korean syllable of three bytes counts as 1.
    size_t width = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++width;
    return width;
}

// Prints rows as columns separated by two spaces; the last column is not padded.
void PrintTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned)
{
    // The first pass finds the widest cell of each column and the second prints. The header is an
    // ordinary first row, so it takes part in the widths too.
    std::vector<size_t> widths;
    for (const auto& row : rows) {
        // Rows may differ in length; the widths grow to the longest one.
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], TextWidth(row[i]));
    }
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            // Cannot go below zero, since the width is the maximum of this same measure over the
            // column.
            std::string pad(widths[i] - TextWidth(row[i]), ' ');
            bool last = i + 1 == row.size();
            if (i > 0) line += "  ";
            // Columns beyond the end of rightAligned are left-aligned, which is why Ps passes just
            // {true} for its PID column. A right-aligned last column still gets its padding in
            // front.
            if (i < rightAligned.size() && rightAligned[i])
                line += pad + row[i];
            else
                line += last ? row[i] : row[i] + pad;
        }
        std::printf("%s\n", line.c_str());
    }
}

using ProcessEntry = zhost::SessionProcess;

std::string DescribeWindow(uint32_t id)
{
    // Formats the id in hex, 31 as "0x1f", for both forms of the answer.
    char text[64];
    std::snprintf(text, sizeof(text), "0x%x", id);
    std::vector<WindowInfo> windows;
    // The list is asked for after the touch, so the window may have closed by then. In that case,
    // or when the list cannot be had, the id alone is given and the command still succeeds.
    if (zhost::ListSessionWindows(&windows))
        for (const WindowInfo& info : windows)
            if (info.id == id)
                return "\"" + info.title + "\" (" + text + ", pid " + std::to_string(info.pid) + ")";
    return std::string("window ") + text;
}

// Why CreateProcessW failed, in words a person running the device can act on.
std::string ExplainStartError(const std::wstring& path, DWORD error)
{
    // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
    // taken as the name.
    std::string name = WideToUtf8(path.substr(path.find_last_of(L'\\') + 1));
    std::string code = "error " + std::to_string(error);
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        // CreateProcessW reports the same errors for two cases. If the device file does exist,
        // what is missing is the host program that stands for it, so the message names that
        // program instead.
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeviceConfig config = ReadDeviceConfig(zhost::StateFilePath("device.conf"));
            std::string program = HostProgramFor(config, name);
            // A relative program name is resolved against the host's program folder, so the
            // message shows the full path; an absolute one stays as it is.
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
    case ERROR_NOT_READY:
        // This code stands for a session that could not be asked, as it does in Kill and Post, so
        // the session's own reason is given.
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
        // Read at once, before another call can replace it; ExplainStartError itself calls
        // GetFileAttributesW.
        DWORD error = GetLastError();
        return Failed("cannot start " + args.positional[0] + ": " + ExplainStartError(path, error));
    }
    // Closing the handles does not end the process. The pid printed below is what kill, wait-exit
    // and record take.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::printf("%lu\n", static_cast<unsigned long>(info.dwProcessId));
    return kExitOk;
}

int Ps(const Arguments& args)
{
    std::vector<ProcessEntry> processes;
    if (!zhost::ListSessionProcesses(&processes)) return SessionLost();
    if (args.Has(kJson)) {
        JsonWriter json;
        // The End in the loop closes one object, and the End after it closes the array before the
        // text is taken. With no process the array is still opened and closed, so the output
        // remains valid JSON.
        json.BeginArray(JsonWriter::Layout::Lines);
        for (const ProcessEntry& p : processes) {
            json.BeginObject();
            json.Key("pid").Number(p.pid);
            json.Key("image").String(p.imageName);
            json.Key("path").String(p.imagePath);
            json.End();
        }
        std::fputs(json.End().Text().c_str(), stdout);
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
    if (args.Has(kJson)) {
        JsonWriter json;
        json.BeginArray(JsonWriter::Layout::Lines);
        for (const WindowInfo& w : windows) {
            json.BeginObject();
            json.Key("title").String(w.title);
            json.Key("pid").Number(w.pid);
            // The field is a number, so it is compared with 0 to give a JSON boolean.
            json.Key("visible").Bool(w.visible != 0);
            json.Key("x").Number(w.x);
            json.Key("y").Number(w.y);
            json.Key("width").Number(w.width);
            json.Key("height").Number(w.height);
            json.Key("id").Number(w.id);
            json.End();
        }
        std::fputs(json.End().Text().c_str(), stdout);
        return kExitOk;
    }
    std::vector<std::vector<std::string>> rows{{"TITLE", "PID", "VISIBLE", "X", "Y", "WIDTH", "HEIGHT"}};
    for (const WindowInfo& w : windows)
        rows.push_back({w.title, std::to_string(w.pid), w.visible ? "yes" : "no", std::to_string(w.x),
                        std::to_string(w.y), std::to_string(w.width), std::to_string(w.height)});
    // One flag for each heading above, in the same order: the title and the yes/no column are
    // left-aligned, the numbers right-aligned.
    PrintTable(rows, {false, true, false, true, true, true, true});
    return kExitOk;
}

int Kill(const Arguments& args)
{
    uint32_t pid = 0;
    if (!ParseUint32(args.positional[0], &pid)) return UsageError(args.command, "PID must be a number");
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process) {
        // A session that cannot be reached also yields no handle; without this test it would be
        // reported as a missing process.
        if (GetLastError() == ERROR_NOT_READY) return SessionLost();
        return Failed("no process " + std::to_string(pid) + " on the device");
    }
    // The 1 becomes the exit code of the process, which wait-exit prints afterwards.
    BOOL ended = TerminateProcess(process, 1);
    // Taken before CloseHandle, which may overwrite the last error. It is used only when
    // TerminateProcess failed.
    DWORD error = GetLastError();
    CloseHandle(process);
    if (!ended)
        return Failed("cannot end process " + std::to_string(pid) + ": error " + std::to_string(error));
    return kExitOk;
}

// Finger down, up, or both (a tap), at the point; says which window was touched.
int TouchPoint(const Arguments& args, std::vector<TouchKind> kinds)
{
    int32_t x = 0, y = 0;
    // Both coordinates are parsed before the first touch, so a usage error never leaves a finger
    // down.
    if (!ParseCoordinate(args.positional[0], &x) || !ParseCoordinate(args.positional[1], &y))
        return UsageError(args.command, "X and Y must be numbers");
    uint32_t target = 0;
    for (TouchKind kind : kinds) {
        if (!Touch(kind, x, y, &target)) return SessionLost();
        // When the finger goes down where no window is, a tap ends here and no lift is sent.
        if (target == 0) break;
    }
    std::string point = std::to_string(x) + "," + std::to_string(y);
    if (target == 0) return Failed("no window under " + point);
    // Prints the command's own name, as in "tap 10,20: ...", since three commands share this
    // function. The window described is the target of the last touch sent.
    std::printf("%s %s: %s\n", args.command->name, point.c_str(), DescribeWindow(target).c_str());
    return kExitOk;
}

int Tap(const Arguments& args)
{
    return TouchPoint(args, {TouchKind::Down, TouchKind::Up});
}

int Down(const Arguments& args)
{
    return TouchPoint(args, {TouchKind::Down});
}

int Up(const Arguments& args)
{
    return TouchPoint(args, {TouchKind::Up});
}

int Post(const Arguments& args)
{
    const std::string& title = args.positional[0];
    const std::string& messageText = args.positional[1];
    // Both parameters are parsed before MESSAGE is looked at, so a bad number is refused before
    // --force can register a name.
    long long wParam = 0, lParam = 0, number = 0;
    if (!ParseNumber(args.positional[2], true, &wParam))
        return UsageError(args.command, "WPARAM must be a number");
    if (!ParseNumber(args.positional[3], true, &lParam))
        return UsageError(args.command, "LPARAM must be a number");

    // Zero means "not resolved yet" through the steps below: a known WM_ name first, then a
    // number, then a registered name. Each step runs only if those before it left zero.
    UINT message = 0;
    for (const auto& known : kMessageNames)
        if (messageText == known.name) message = known.message;
    if (message == 0 && ParseNumber(messageText, false, &number)) {
        // Zero has to be refused here, since it would otherwise look unresolved and the text "0"
        // would be looked up as a name.
        if (number == 0 || number > 0xFFFF) return UsageError(args.command, "MESSAGE must be 1..0xFFFF");
        message = static_cast<UINT>(number);
    }
    if (message == 0) {
        // A WM_ name outside the table is refused before the lookup, even with --force, so it is
        // never registered as a new message.
        if (messageText.compare(0, 3, "WM_") == 0)
            return UsageError(args.command, "unknown message " + messageText + "; give its number instead");
        if (!args.Has(kForce)) {
            // Registering a mistyped name would post a message nobody listens for, and say nothing.
            if (!FindRegisteredMessage(messageText, &message)) return SessionLost();
            if (message == 0)
                return Failed("no device program has registered the message name \"" + messageText +
                              "\" (names are compared in any case; --force registers and posts it)");
        } else {
            message = RegisterWindowMessageW(Utf8ToWide(messageText).c_str());
            if (message == 0) return Failed("cannot register the message name \"" + messageText + "\"");
        }
    }

    // The title BROADCAST is matched in capitals only and skips the search, so a window with
    // exactly that title cannot be addressed on its own.
    HWND window = HWND_BROADCAST;
    if (title != "BROADCAST") {
        window = FindWindowW(nullptr, Utf8ToWide(title).c_str());
        if (!window) {
            // Tells a session that cannot be asked from a title that no window has.
            if (GetLastError() == ERROR_NOT_READY) return SessionLost();
            return Failed("no window titled \"" + title + "\"");
        }
    }
    if (!PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
        return Failed("cannot post to \"" + title + "\": error " + std::to_string(GetLastError()));
    return kExitOk;
}

bool WriteScreenPng(const std::string& path, int width, int height, const std::vector<uint16_t>& pixels)
{
    // The screen holds 16-bit 565 pixels, which are widened to RGB for the PNG. Screenshot and
    // Record both write through here.
    return zpng::WriteRgb(path, width, height, zhost::RgbFrom565(pixels));
}

int Screenshot(const Arguments& args)
{
    int width = 0, height = 0;
    std::vector<uint16_t> pixels;
    if (!TakeScreenshot(&width, &height, &pixels)) return SessionLost();
    // Cleared so that a failed write which sets no errno is reported as "unknown error", not with
    // an older reason.
    errno = 0;
    if (!WriteScreenPng(args.positional[0], width, height, pixels))
        return Failed("cannot write " + args.positional[0] + ": " + SystemError());
    return kExitOk;
}

int WaitWindow(const Arguments& args)
{
    const std::string& title = args.positional[0];
    bool gone = args.Has(kGone), met = false;
    // The return value tells whether the session could be asked, and met tells whether the
    // condition came true in time. Running out of time is therefore a failure of its own and not a
    // lost session.
    if (!WaitForWindow(title, gone, TimeoutMs(args.timeoutSeconds), &met)) return SessionLost();
    if (!met)
        return Failed("timed out: " + std::string(gone ? "a window titled \"" + title + "\" is still there"
                                                       : "no window titled \"" + title + "\""));
    return kExitOk;
}

std::string NotOnDevice(uint32_t pid)
{
    return "no process " + std::to_string(pid) + " on the device (nor one that ended recently)";
}

int WaitExit(const Arguments& args)
{
    uint32_t pid = 0;
    if (!ParseUint32(args.positional[0], &pid)) return UsageError(args.command, "PID must be a number");
    WaitResult result = WaitResult::Running;
    uint32_t code = 0;
    if (!WaitForProcess(pid, TimeoutMs(args.timeoutSeconds), &result, &code)) return SessionLost();
    // Unknown is tested before the time-out, because for a pid the session does not know the
    // message about a running process would be untrue.
    if (result == WaitResult::Unknown) return Failed(NotOnDevice(pid));
    if (result != WaitResult::Ended)
        return Failed("timed out: process " + std::to_string(pid) + " is still running");
    // The exit code is printed, not returned: zorvctl itself exits with 0 here even if the process
    // ended with 1.
    std::printf("%u\n", code);
    return kExitOk;
}

// Makes FOLDER when missing (not its parents), refuses one that holds anything unless `clear`,
// which empties it: a recording never mixes its screens with older ones. False after a message.
bool PrepareRecordFolder(const std::string& folder, bool clear)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // True means the folder was just made and is therefore empty. False without an error means
    // that nothing was made because the path is already there, so its contents have to be looked
    // at.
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
    // The paths are collected before anything is removed, since deleting entries during a
    // directory iteration leaves it unspecified what the iterator still delivers.
    std::vector<fs::path> contents;
    for (const fs::directory_entry& entry : entries)
        contents.push_back(entry.path());
    if (contents.empty()) return true;
    if (!clear) {
        Failed(folder + " is not empty: its screens would mix with the new ones (--clear empties it first)");
        return false;
    }
    // Subfolders go with all they hold. The first failure stops the clearing, and what was removed
    // before it stays removed.
    for (const fs::path& path : contents) {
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
    if (!ParseUint32(args.positional[1], &pid)) return UsageError(args.command, "PID must be a number");
    // The PID is parsed first, so a mistyped one never makes or empties a folder.
    // PrepareRecordFolder has already printed its reason, so only the status is returned.
    if (!PrepareRecordFolder(folder, args.Has(kClear))) return kExitFailed;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    // previous starts empty, so the first screen with any pixels counts as changed and becomes
    // 000.png.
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
        // Compares whole screens with the last one written. A screen that changes and changes back
        // between two rounds leaves no file.
        if (pixels != previous) {
            char name[16];
            // Three digits are a minimum: frame 7 gives 007.png and frame 1000 gives 1000.png. The
            // largest int has ten digits, which with ".png" and the terminator takes 15 of the 16
            // bytes.
            std::snprintf(name, sizeof name, "%03d.png", frames);
            std::string path = (std::filesystem::path(folder) / name).string();
            errno = 0;
            if (!WriteScreenPng(path, width, height, pixels))
                return Failed("cannot write " + path + ": " + SystemError());
            // Keeps the written screen for the next comparison without copying it; the next
            // TakeScreenshot gets the old buffer.
            previous.swap(pixels);
            ++frames;
        }
        // Tested before the deadline, so a process found ended in this round counts as success
        // even if time has run out meanwhile.
        if (ended) break;
        if (std::chrono::steady_clock::now() > deadline)
            return Failed("timed out after " + std::to_string(frames) + " screens: process " +
                          std::to_string(pid) + " is still running");
        // The pause comes on top of the time the round itself takes, so 10 ms is the least
        // distance between two looks.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("%d\n", frames);
    return kExitOk;
}

// The debug output is read as it grows, from its start: a line already there counts.
int WaitLog(const Arguments& args)
{
    const std::string& text = args.positional[0];
    // An empty TEXT would match at once, and one with a line end could never lie within a single
    // line.
    if (text.empty() || text.find_first_of("\r\n") != std::string::npos)
        return UsageError(args.command, "TEXT must be a part of one line, not empty");
    const std::string path = zhost::StateFilePath("debug.log");
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    std::string unfinished; // the last line read, not yet ended
    // Counts the bytes already read, so that each round reads only what was added since.
    std::streamoff offset = 0;
    for (;;) {
        // Opened anew each round at its end, where tellg gives the size. A log that does not exist
        // yet is no error; the loop just tries again until the deadline.
        std::ifstream log(path, std::ios::binary | std::ios::ate);
        if (log) {
            std::streamoff size = log.tellg();
            // A log shorter than what was already read must have been started again, so the
            // position and the kept part line no longer apply.
            if (size < offset) { // written anew
                offset = 0;
                unfinished.clear();
            }
            log.seekg(offset);
            // The kept part line goes in front of the new bytes, so a TEXT written in two pieces
            // is still found: "hel" from one round and "lo\n" from the next give "hello\n".
            std::string data = unfinished;
            data.append(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
            // Advances by the bytes really read and not to size, because the log may grow between
            // tellg and the read. With 3 bytes kept and 10 read, data holds 13 and the offset
            // moves by 10.
            offset += static_cast<std::streamoff>(data.size() - unfinished.size());
            // TEXT holds no line end, so a match never spans two lines.
            if (data.find(text) != std::string::npos) return kExitOk;
            size_t lineEnd = data.rfind('\n');
            // Only what follows the last line end is carried over, so "one\ntw" keeps "tw". Data
            // without a line end is kept whole, and data ending in one leaves nothing.
            unfinished = lineEnd == std::string::npos ? data : data.substr(lineEnd + 1);
        }
        // Checked after the read, so a time-out of 0 still looks through the log once.
        if (std::chrono::steady_clock::now() >= deadline)
            return Failed("timed out: no line containing \"" + text + "\" in " + path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// True once the host process has ended (a zombie nobody reaps has ended too).
bool HostProcessGone(uint32_t pid)
{
    // Signal 0 sends nothing and only checks that the process can be signalled. ESRCH means it
    // does not exist; with another error, such as missing permission, it is still there.
    if (kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name in parentheses may itself hold spaces and parentheses, so the last ")" is
    // sought. The state letter stands two places after it: "12 (a) b) Z 1" gives Z. An unreadable
    // file leaves the line empty and counts as not gone.
    size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'Z';
}

int Stop(const Arguments& args)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs(args.timeoutSeconds));
    // Every wait below draws on one deadline, so --timeout limits their sum. The clamp at 0
    // matters, because a negative rest cast to uint32_t would become a wait of many days.
    auto msLeft = [&deadline] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        return static_cast<uint32_t>(std::max<long long>(0, left.count()));
    };
    // No session: nothing runs, and asking would start one only to end it.
    if (access(SocketPath(zhost::DeviceRoot()).c_str(), F_OK) != 0) return kExitOk;
    // Each round ends and awaits all processes listed at its start, then lists again; only an
    // empty list leaves the loop.
    for (;;) {
        std::vector<ProcessEntry> processes;
        if (!zhost::ListSessionProcesses(&processes)) return SessionLost();
        if (processes.empty()) break;
        // A process may start another on its way out (the upgrader restarts the navigation
        // program): the next round finds it.
        for (const ProcessEntry& process : processes)
            EndProcess(process.pid, 1);
        // Waiting starts only after every process has been told to end, so they can finish side by
        // side. What EndProcess returns is not looked at; the wait decides.
        for (const ProcessEntry& process : processes) {
            WaitResult result = WaitResult::Running;
            uint32_t code = 0;
            if (!WaitForProcess(process.pid, msLeft(), &result, &code)) return SessionLost();
            // Only Running fails. A process that the session no longer knows has gone as well,
            // which is just what is wanted.
            if (result == WaitResult::Running)
                return Failed("timed out: process " + std::to_string(process.pid) + " (" + process.imageName +
                              ") is still running");
        }
    }
    // The pid is fetched while the session is still connected. This connection must then be
    // closed, since it counts as a client itself and would keep the server alive during the wait
    // below. A pid of 0 skips that wait.
    uint32_t server = zhost::SessionServerPid();
    zhost::CloseSession();
    // The server leaves once no process and no client is left.
    while (server != 0 && !HostProcessGone(server)) {
        // The server is looked at before the time, so one that has already gone is a success even
        // with nothing left of the time-out.
        if (msLeft() == 0)
            return Failed("timed out: the device session (pid " + std::to_string(server) +
                          ") is still running: another tool is connected to it, e.g. a recording");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return kExitOk;
}

} // namespace

// Every command; the usage lists them in this order.
const Command kCommands[] = {
    {"start", "PATH", kNoOptions,
     "Starts a device program (e.g. \"" ZORV_PROGRAM_FOLDER ZORV_PROGRAM_FILE "\") and prints its pid.\n",
     Start},
    {"ps", "", kJson, "Lists the device's processes: pid, image name, image path.\n", Ps},
    {"windows", "", kJson,
     "Lists the top-level windows, topmost first: title, pid, visible, position and size.\n", Windows},
    {"kill", "PID", kNoOptions, "Ends a device process (exit code 1).\n", Kill},
    {"tap", "X Y", kNoOptions,
     "Touches the screen point: finger down, then up. Exit 1 when no window is there.\n", Tap},
    {"down", "X Y", kNoOptions, "Puts the finger down on the screen point.\n", Down},
    {"up", "X Y", kNoOptions, "Lifts the finger at the screen point.\n", Up},
    {"post", "TITLE MESSAGE WPARAM LPARAM", kForce, kPostHelp.c_str(), Post},
    {"screenshot", "FILE.png", kNoOptions, "Writes the composed screen (the visible windows) as a PNG.\n",
     Screenshot},
    {"record", "FOLDER PID", kTimeout | kClear,
     "Writes every screen that differs from the one before as FOLDER/000.png, 001.png, ... until\n"
     "the process has ended (the screen it leaves included), then prints how many. The screen is\n"
     "looked at about every 10 ms. FOLDER is made when missing (its parent must exist); a FOLDER\n"
     "that holds anything is refused, so that old and new screens never mix, unless --clear,\n"
     "which empties it first. Default time-out 10 s; exit 1 when it runs out.\n",
     Record},
    {"wait-window", "TITLE", kTimeout | kGone,
     "Waits until a top-level window with that title exists (with --gone: until none does).\n"
     "Default time-out 10 s; exit 1 when it runs out.\n",
     WaitWindow},
    {"wait-exit", "PID", kTimeout,
     "Waits until the process has ended and prints its exit code. Default time-out 10 s; exit 1\n"
     "when it runs out.\n",
     WaitExit},
    {"wait-log", "TEXT", kTimeout,
     "Waits until the device's debug output (.state/debug.log) holds a line containing TEXT (lines\n"
     "already there count). Default time-out 10 s; exit 1 when it runs out.\n",
     WaitLog},
    {"stop", "", kTimeout,
     "Ends every process of the device (exit code 1) and waits until its session has gone. With no\n"
     "session running there is nothing to do. A presenter leaves with the last process; another\n"
     "tool still connected (a recording) keeps the session. Default time-out 10 s; exit 1 when it\n"
     "runs out.\n",
     Stop},
    {"display", "", kDetach,
     "Shows the screen in a window (about 30 frames a second); the mouse is the finger. Ends when\n"
     "the window is closed or the device has no process left. One presenter per device: a second\n"
     "one exits at once. --detach: runs on in the background (output to .state/display.log).\n"
     "Without a display to show it on (DISPLAY / WAYLAND_DISPLAY unset or not reachable) it fails\n"
     "at once; SDL_VIDEODRIVER=dummy runs it without a window.\n",
     Display},
};

// Taken from the table, so a new entry is found by FindCommand and shown by PrintUsage without a
// count to update.
const size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

} // namespace zorvctl
