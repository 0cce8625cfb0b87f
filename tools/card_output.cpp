// What the card tool's commands share: output helpers and, on the host build, the scratch device
// through which a card folder given as a host folder is seen as "\Storage Card\ZORV\".
#include "card_tool.h"

#include "common/text_encoding.h"
#include "contract/outside.h"
#include "package/PackageNames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include "host/host_device.h"
#include "host/host_paths.h"

#include <sys/ioctl.h>
#include <unistd.h>
#endif

// Writes by length, so a NUL byte inside the text does not cut it short. No line end is added:
// callers bring their own.
void Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A null pointer counts as the empty string, so callers may pass on a text that was not set.
std::string Utf8(const wchar_t* text)
{
    return WideToUtf8(text ? text : L"");
}

// Asks about stderr, not stdout: progress goes to stderr, and may still be drawn there while
// stdout is sent to a file or a pipe.
bool StderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

// Creates the file in the card folder or replaces one of that name. A failure midway returns false
// but leaves the file behind, possibly cut short.
bool WriteCardFile(const wchar_t* name, const std::string& bytes)
{
    const std::wstring path = std::wstring(kCardFolder) + name;
    HANDLE out =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared as well.
    const bool written = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                         done == bytes.size();
    // CloseHandle stands first so that the handle is closed even when the write failed; the other
    // way round, && would skip it.
    return CloseHandle(out) && written;
}

std::string SizeText(uint64_t bytes)
{
    // A figure never takes four digits before its point: 1000 MiB and more are shown in GiB.
    char text[32];
    // The limits are 1000 of a unit, not 1024: 1,024,000 bytes are exactly 1000 KiB, so they go to
    // the next branch and read "1.0 MiB".
    if (bytes < uint64_t(1000) << 10)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else if (bytes < uint64_t(1000) << 20)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
    return text;
}

// Example: need 5000 and have 3000 give "need 4.9 KiB (5000 bytes), have 2.9 KiB: free at least 2
// KiB". With enough room the text ends after the second figure.
std::string RoomText(uint64_t need, uint64_t have)
{
    std::string text =
        "need " + SizeText(need) + " (" + std::to_string(need) + " bytes), have " + SizeText(have);
    if (need <= have) return text;
    // The shortfall rounded up in its own unit: freeing that much is always enough.
    const uint64_t shortfall = need - have;
    // From 1 MiB on the shortfall is told in MiB. One byte over 1 MiB becomes "2 MiB", because the
    // division below rounds up.
    const uint64_t unit = shortfall < (uint64_t(1) << 20) ? 1024 : uint64_t(1) << 20;
    return text + ": free at least " + std::to_string((shortfall + unit - 1) / unit) +
           (unit == 1024 ? " KiB" : " MiB");
}

std::string BarText(uint64_t part, uint64_t whole, int width)
{
    // The part is held to the whole, since a count of filled cells above the width would make the
    // second string's length negative. An empty whole shows a full bar. The fraction is cut, not
    // rounded: 1 of 3 at width 16 fills 5 cells.
    const int filled =
        whole ? static_cast<int>(double(std::min(part, whole)) / double(whole) * width) : width;
    return "[" + std::string(filled, '#') + std::string(width - filled, '-') + "]";
}

namespace {

// "0:42", "12:05", "1:02:03".
std::string DurationText(double seconds)
{
    // Rounded before it is split into fields, so 59.6 seconds become "1:00" and not "0:60". The
    // value must not be negative.
    const auto whole = static_cast<unsigned long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    return text;
}

// Characters as a terminal shows them: UTF-8 continuation bytes take no column.
size_t Columns(const std::string& text)
{
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What a progress line shows besides the item and the whole's bar, fullest first.
enum ProgressPart : unsigned {
    // Each part is its own bit, so that a layout can be any combination of them.
    kItemBar = 1,
    kItemSizes = 2,
    kAllSizes = 4,
    kRate = 8,
    kTimeLeft = 16,
    kFile = 32
};
// ProgressLine takes the first layout that fits, so the order is the order of preference. The
// third gives up the file name and brings the item's sizes back. The last, 0, leaves the item and
// the whole's bar.
const unsigned kProgressLayouts[] = {
    kFile | kItemBar | kItemSizes | kAllSizes | kRate | kTimeLeft,
    kFile | kItemBar | kAllSizes | kRate | kTimeLeft,
    kItemBar | kItemSizes | kAllSizes | kRate | kTimeLeft,
    kItemBar | kAllSizes | kRate | kTimeLeft,
    kAllSizes | kRate | kTimeLeft,
    kAllSizes | kTimeLeft,
    kTimeLeft,
    0,
};
constexpr int kFullBar = 16;

} // namespace

// Keeps a sliding window of (time, total so far) pairs and takes the rate from its two ends. Times
// must not go backwards between calls.
void RecentRate::Add(double seconds, uint64_t done)
{
    // Over this much of the recent time, known once it covers one second.
    constexpr double kWindow = 3.0, kKnown = 1.0;
    samples_.emplace_back(seconds, done);
    // The oldest sample goes only while the next one is itself at least 3 seconds old, so the
    // window keeps covering the full time. With samples at 0, 1, 2, 3 and 4.5 seconds the first is
    // dropped and the span is 3.5.
    while (samples_.size() > 2 && seconds - samples_[1].first >= kWindow)
        samples_.pop_front();
    const double span = seconds - samples_.front().first;
    // A total lower than the oldest sample's counts as nothing moved; the unsigned subtraction
    // would otherwise wrap to a huge figure.
    const uint64_t moved = done >= samples_.front().second ? done - samples_.front().second : 0;
    rate_ = span >= kKnown ? double(moved) / span : -1;
}

// Needed whenever the totals start again from another base, as between two phases; old samples
// would distort the new rate.
void RecentRate::Clear()
{
    samples_.clear();
    rate_ = -1;
}

std::string ProgressLine(const ProgressFigures& f, size_t columns)
{
    // The last column stays free, because many terminals wrap once it is written, and a wrapped
    // line cannot be redrawn with a carriage return. A width of 0 or 1 leaves no room and ends in
    // an empty line.
    const size_t room = columns > 1 ? columns - 1 : 0;
    const double rate = f.rate;
    // Nothing left to wait for once all has moved.
    const bool leftKnown = f.secondsLeft >= 0 && f.allDone < f.allBytes;
    auto compose = [&](unsigned parts, int allBar) {
        std::string line = f.item;
        if ((parts & kFile) && !f.file.empty()) line += " " + f.file;
        if (parts & kItemBar) line += " " + BarText(f.itemDone, f.itemBytes);
        if (parts & kItemSizes) line += " " + SizeText(f.itemDone) + "/" + SizeText(f.itemBytes);
        line += "  all " + BarText(f.allDone, f.allBytes, allBar);
        if (parts & kAllSizes) line += " " + SizeText(f.allDone) + "/" + SizeText(f.allBytes);
        if ((parts & kRate) && rate > 0) line += "  " + SizeText(static_cast<uint64_t>(rate)) + "/s";
        if ((parts & kTimeLeft) && leftKnown) line += "  " + DurationText(f.secondsLeft) + " left";
        return line;
    };
    for (unsigned parts : kProgressLayouts) {
        std::string line = compose(parts, kFullBar);
        if (Columns(line) <= room) return line;
    }
    // Narrower still: the item without its padding and a shorter bar for the whole, then cut
    // character by character.
    std::string line = f.item.substr(0, f.item.find_last_not_of(' ') + 1) + " ";
    // With an item of 9 columns, bare is 9 + 1 + 2 = 12, and a room of 20 leaves a bar of 8 cells.
    // The bar never exceeds its full width.
    const size_t bare = Columns(line) + 2; // the brackets
    line += BarText(f.allDone, f.allBytes,
                    bare < room ? static_cast<int>(std::min<size_t>(room - bare, kFullBar)) : 0);
    // Continuation bytes go first and then the byte that leads them, so no UTF-8 character is left
    // cut in half. While the line is too wide it holds at least one leading byte, so the last
    // pop_back has something to remove.
    while (Columns(line) > room) {
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80)
            line.pop_back();
        line.pop_back();
    }
    return line;
}

// Tries the terminal itself, then the COLUMNS variable, then settles for 80, so the result is
// always positive.
size_t TerminalColumns()
{
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO console;
    // The visible window counts, not the screen buffer, which can be wider.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console))
        return static_cast<size_t>(console.srWindow.Right - console.srWindow.Left + 1);
#else
    winsize window{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0) return window.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        const long value = std::strtol(columns, nullptr, 10);
        // Text that is no number reads as 0 and is passed over like an absurdly large value.
        if (value > 0 && value < 10000) return static_cast<size_t>(value);
    }
    return 80;
}

namespace fs = std::filesystem;

namespace {
// Filled by OpenToolDevice for ToolMounts to hand out; the mounts of a ScratchDevice are not
// entered here.
std::vector<DeviceMount> toolMounts;
} // namespace

bool OpenToolDevice(int& argc, char** argv, std::string* error)
{
    DeviceOptions options;
    if (!TakeDeviceOptions(argc, argv, &options, error)) return false;
    std::error_code ec;
    if (!fs::is_directory(fs::u8path(options.root), ec)) {
        *error = options.root + ": no such device folder";
        return false;
    }
    toolMounts = options.mounts;
#ifdef _WIN32
    CeEchoDebugOutput(options.echoDebug);
    return CeOpenDeviceFolders(options.root, options.mounts, error);
#else
    zhost::EchoDebugOutput(options.echoDebug);
    return zhost::OpenDevice(options.root, options.mounts, error);
#endif
}

// On Windows the name carries the host folder of the device's root, so runs on different device
// folders get different names.
std::wstring InstallLockName()
{
#ifdef _WIN32
    std::wstring folder = CeHostPath(L"\\").get();
    // In the name of a Windows kernel object a backslash ends a namespace prefix, so the folder's
    // backslashes become slashes.
    for (wchar_t& c : folder)
        if (c == L'\\') c = L'/';
    return std::wstring(kUpgraderName) + L" " + folder;
#else
    return kUpgraderName;
#endif
}

const std::vector<DeviceMount>& ToolMounts()
{
    return toolMounts;
}

// Returns whether the device path maps to a host path at all; whether something is there is told
// apart in `exists`. On false neither output is written.
bool HostFolderOf(const wchar_t* devicePath, std::string* folder, bool* exists)
{
    std::wstring path = devicePath;
    // A lone "\" is kept, as it names the root.
    while (path.size() > 1 && path.back() == L'\\')
        path.pop_back();
#ifdef _WIN32
    CeHostPath host(path.c_str());
    if (!host.ok()) return false;
    *folder = WideToUtf8(host.get());
    const DWORD attributes = GetFileAttributesW(path.c_str());
    *exists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    return true;
#else
    zhost::ResolvedPath resolved;
    if (zhost::ResolvePath(path.c_str(), &resolved) != ERROR_SUCCESS) return false;
    *folder = resolved.host;
    *exists = resolved.exists;
    return true;
#endif
}

void KeepToolDebugLog(bool keep)
{
#ifdef _WIN32
    CeKeepDebugLog(keep);
#else
    zhost::KeepDebugLog(keep);
#endif
}

// An empty root_ means that Open made no folder, so there is nothing to undo. The session is
// closed before its folder is removed.
ScratchDevice::~ScratchDevice()
{
    if (root_.empty()) return;
#ifndef _WIN32
    zhost::CloseDeviceSession();
#endif
    std::error_code ec;
    // The form with an error code reports a failure without throwing, which a destructor must not
    // do.
    fs::remove_all(fs::u8path(root_), ec);
}

bool ScratchDevice::Open(const std::string& cardDir, const std::vector<std::string>& extraMounts,
                         std::string* error)
{
    std::error_code ec;
    // Made absolute and normal first, so that "." or "sd/.." yields the folder's real last name
    // for the comparison below.
    fs::path folder = fs::absolute(fs::u8path(cardDir), ec).lexically_normal();
    // A path with a trailing slash has an empty last name; its parent is the same folder without
    // the slash.
    if (folder.filename().empty()) folder = folder.parent_path();
    std::string name = folder.filename().u8string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    // Both the card's root and the folder on it are accepted. Given "/media/sd/zorv", the card is
    // "/media/sd" and cardFolder_ keeps "zorv" as it was spelled; given "/media/sd", the folder
    // name is appended.
    const fs::path card = name == ZORV_CARD_FOLDER_NAME ? folder.parent_path() : folder;
    cardFolder_ = (name == ZORV_CARD_FOLDER_NAME ? folder : folder / ZORV_CARD_FOLDER_NAME).u8string();
    if (!fs::is_directory(card, ec)) {
        *error = "card folder \"" + card.u8string() + "\" is not a folder";
        return false;
    }
    // The scratch device's own folder holds what the platform keeps of it (its state).
    const fs::path temporary = fs::temp_directory_path(ec);
    // create_directory returns false for a folder that already exists, so another run's folder is
    // not taken over; a new random name is tried instead, up to 100 times.
    for (int attempt = 0; root_.empty() && attempt < 100; ++attempt) {
        const fs::path candidate = temporary / ("zorvcard-" + std::to_string(std::random_device()()));
        if (fs::create_directory(candidate, ec)) root_ = candidate.u8string();
    }
    if (root_.empty()) {
        *error = "cannot make a scratch folder in " + temporary.u8string();
        return false;
    }
    std::vector<DeviceMount> mounts = {{L"" ZORV_CARD_VOLUME, card.u8string()}};
    for (const std::string& mount : extraMounts) {
        // Splits at the first '=', so the host folder may contain further ones.
        const size_t equals = mount.find('=');
        mounts.push_back({Utf8ToWide(mount.substr(0, equals)), mount.substr(equals + 1)});
    }
    // A scratch device keeps no debug log: the card tool's own checks are not an upgrade.
    KeepToolDebugLog(false);
#ifdef _WIN32
    return CeOpenDeviceFolders(root_, mounts, error);
#else
    return zhost::OpenDevice(root_, mounts, error);
#endif
}
