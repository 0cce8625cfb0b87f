#include "test_device.h"

#include "zplatform.h"

#include "common/virtual_clock.h"
#include "common/wide_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include "host/host_device.h"
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {
constexpr const char* kMarker = ".zorv-test-device";

std::string Utf8(const fs::path& p)
{
    return p.u8string();
}
} // namespace

TestDevice::TestDevice()
{
#ifdef _WIN32
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    root_ = fs::path(current).root_path();
    // Everything else in the root is deleted below, so the marker is checked first. A recorded
    // failure would not stop the constructor, hence the abort.
    if (!fs::exists(root_ / kMarker)) {
        ADD_FAILURE() << "the current drive " << Utf8(root_)
                      << " is not a test device (run through scripts/wine-run)";
        std::abort();
    }
    // A file that something still holds open is only marked for deletion and keeps its folder:
    // a test must not begin on what the one before left, so the device is cleared again until it
    // is empty, for at most two seconds of real time.
    std::vector<std::string> left;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Rebuilt in every round, so the failure message names only what survived the last one.
        // The rounds are 20 ms apart, and 100 of them make up the two seconds.
        left.clear();
        for (const auto& entry : fs::directory_iterator(root_)) {
            // Deleting the marker would make the next TestDevice abort.
            if (entry.path().filename() == kMarker) continue;
            std::error_code ignored;
            // A read-only file left by a test would stop the removal on Windows.
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
            for (fs::recursive_directory_iterator it(entry.path(), ignored), end; it != end;
                 it.increment(ignored))
                fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ignored);
            fs::remove_all(entry.path(), ignored);
            // Errors from the steps above are ignored; whether the entry still exists decides if
            // another round is needed.
            if (fs::exists(entry.path(), ignored)) left.push_back(Utf8(entry.path()));
        }
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!left.empty())
        ADD_FAILURE() << "the test device cannot be cleared: " << ::testing::PrintToString(left);
#else
    std::string pattern = (fs::temp_directory_path() / "zorv-device-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable copy ending in a null
    // character.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) std::abort();
    root_ = buffer.data();
    std::string error;
    if (!zhost::OpenDevice(root_.string(), {}, &error)) {
        ADD_FAILURE() << "cannot open test device: " << error;
        std::abort();
    }
    zhost::ClearFaults();
#endif
    zclock::UseVirtualClock(true);
}

// On Windows the contents stay until the next constructor clears them. On the host the session is
// closed before its folder is removed.
TestDevice::~TestDevice()
{
#ifndef _WIN32
    zhost::CloseDeviceSession();
    zhost::ClearFaults();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
#endif
}

fs::path TestDevice::Native(const std::wstring& devicePath) const
{
    fs::path result = root_;
    std::wstring part;
    // The added backslash flushes the last component. Empty parts are skipped, so leading, doubled
    // and trailing backslashes make no difference: "\NAND\ZORV\Zorv.exe" gives NAND/ZORV/Zorv.exe
    // below the root, and "\" gives the root itself.
    for (wchar_t c : devicePath + L"\\") {
        if (c == L'\\') {
            // UTF-8 on the host: the test's locale may not convert wide text.
            if (!part.empty()) result /= fs::u8path(WideToUtf8(part));
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    return result;
}

// Replaces an existing file completely and creates absent parent folders; with the default
// argument the file is empty.
void TestDevice::Put(const std::wstring& devicePath, const std::string& bytes) const
{
    fs::path target = Native(devicePath);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TestDevice::MakeFolder(const std::wstring& devicePath) const
{
    fs::create_directories(Native(devicePath));
}

bool TestDevice::Exists(const std::wstring& devicePath) const
{
    return fs::exists(Native(devicePath));
}

// A file that cannot be opened reads as an empty string, so use Exists to tell absent from empty.
// DebugLog relies on this before the first line is written.
std::string TestDevice::Read(const std::wstring& devicePath) const
{
    std::ifstream in(Native(devicePath), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> TestDevice::List(const std::wstring& deviceFolder) const
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error code, an absent folder yields no entries instead of throwing. Directory order
    // is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(Native(deviceFolder), error))
        names.push_back(Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

int TestDevice::OptionByte(unsigned address) const
{
    std::string bytes = Read(L"\\.state\\eeprom.bin");
    // Covers an absent file as well as a short one: with 3 bytes stored, address 3 gives 0xFF.
    if (address >= bytes.size()) return 0xFF;
    // Where char is signed, 0x80 would come back as -128 without the cast.
    return static_cast<unsigned char>(bytes[address]);
}

std::string TestDevice::DebugLog() const
{
    return Read(L"\\.state\\debug.log");
}

void TestDevice::ClearDebugLog() const
{
    // On Windows a program writing a line holds the log without delete sharing, so a removal can
    // meet it; it holds it for a line only. A log left in place would let a test read the lines of
    // the one before as its own, so this does not return before the log is gone.
    const fs::path log = Native(L"\\.state\\debug.log");
    std::error_code error, unknown;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (fs::remove(log, error) || !fs::exists(log, unknown)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "cannot remove " << Utf8(log) << ": " << error.message();
}

#ifndef _WIN32
std::string TestDevice::SessionLog() const
{
    return Read(L"\\.state\\session.log");
}
#endif

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count: "aa" stands
    // twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

#ifndef _WIN32
fs::path OtherFileSystemFolder()
{
    struct stat devices {};
    if (stat(fs::temp_directory_path().c_str(), &devices) != 0) return {};
    for (const char* candidate : {"/dev/shm", "/var/tmp"}) {
        struct stat folder {};
        // A differing st_dev shows that the folder is on another file system. The first candidate
        // that is also a writable directory wins, so /dev/shm is preferred.
        if (stat(candidate, &folder) == 0 && S_ISDIR(folder.st_mode) && folder.st_dev != devices.st_dev &&
            access(candidate, W_OK) == 0)
            return candidate;
    }
    return {};
}
#endif
