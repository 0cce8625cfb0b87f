// A fresh device for each test, on either build.
//
// Both builds switch the virtual clock on (common/virtual_clock.h). Host build: a new temporary
// device folder, opened through zhost::OpenDevice. Windows build: the current drive, which scripts/wine-run
// maps to a scratch folder marked with "\.zorv-test-device"; it is emptied before each test (and never
// without that marker). Fixture files are written and read with std::filesystem on the
// native folder, so they do not depend on the layer under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// How often `part` stands in `text` (debug lines that must appear exactly once, or never).
size_t Occurrences(const std::string& text, const std::string& part);

#ifndef _WIN32
// A folder on another file system than the test devices' (the temporary folder's), for a card
// mounted from elsewhere: /dev/shm when the devices are on disk, /var/tmp when they are in memory
// (scripts/run-tests puts them there); empty when there is none.
std::filesystem::path OtherFileSystemFolder();
#endif

class TestDevice {
  public:
    TestDevice();
    ~TestDevice();
    TestDevice(const TestDevice&) = delete;
    TestDevice& operator=(const TestDevice&) = delete;

    // Native folder of a device path such as L"\\NAND\\ZORV\\Zorv.exe".
    std::filesystem::path Native(const std::wstring& devicePath) const;
    const std::filesystem::path& Root() const { return root_; }

    void Put(const std::wstring& devicePath, const std::string& bytes = std::string()) const;
    void MakeFolder(const std::wstring& devicePath) const;
    bool Exists(const std::wstring& devicePath) const;
    std::string Read(const std::wstring& devicePath) const;
    // Names in a device folder, sorted as bytes of their UTF-8 form.
    std::vector<std::string> List(const std::wstring& deviceFolder) const;

    // Device state: option store byte (0xFF when never written), the debug log as UTF-8.
    int OptionByte(unsigned address) const;
    std::string DebugLog() const;
    void ClearDebugLog() const;
#ifndef _WIN32
    // The session server's log (its lines and those of the programs it started), as UTF-8.
    std::string SessionLog() const;
#endif

  private:
    std::filesystem::path root_;
};
