// A unit whose volume is taken from another folder, as the card tool's --mount "Storage Card=DIR"
// gives it: on the host build the device's mounts, on the Windows build the device folders the
// file calls go through. Device paths on the volume reach that folder, in any case of its name,
// and never leave it.
#include "zplatform.h"

#include "common/device_options.h"
#include "common/text_encoding.h"
#include "test_device.h"

#ifndef _WIN32
#include "host/host_device.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Opens `root` as the device, with `mounts`; false with the reason in `error`.
bool OpenWithMounts(const fs::path& root, const std::vector<DeviceMount>& mounts, std::string* error)
{
#ifdef _WIN32
    return CeOpenDeviceFolders(root.u8string(), mounts, error);
#else
    return zhost::OpenDevice(root.u8string(), mounts, error);
#endif
}

// Back to the test device as it was opened (on Windows: device paths on the current drive).
void Reopen(const TestDevice& device)
{
    std::string error;
    ASSERT_TRUE(OpenWithMounts(device.Root(), {}, &error)) << error;
}

TEST(DeviceFolders, MountedVolumeTakesItsDevicePaths)
{
    TestDevice device;
    const fs::path card = device.Root() / "sd card 카드";
    fs::create_directories(card / "ZORV");
    std::ofstream(card / "ZORV" / "Zorv_smart.exe", std::ios::binary) << "program";
    device.Put(L"\\NAND\\ZORV\\info.txt", "installed");
    std::string error;
    ASSERT_TRUE(OpenWithMounts(device.Root(), {{L"Storage Card", card.u8string()}}, &error)) << error;

    EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY),
              GetFileAttributesW(L"\\storage card\\ZORV") & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"\\Storage Card\\ZORV\\Zorv_smart.exe"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(L"\\NAND\\ZORV\\info.txt"));
    // A copy from the card to the unit lands in the two folders.
    EXPECT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\Zorv_smart.exe", L"\\NAND\\ZORV\\Zorv.exe", TRUE));
    EXPECT_EQ("program", device.Read(L"\\NAND\\ZORV\\Zorv.exe"));
    HANDLE file = CreateFileW(L"\\Storage Card\\ZORV\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
    EXPECT_TRUE(fs::exists(card / "ZORV" / "new.txt"));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\Storage Card\\ZORV\\*.exe", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    EXPECT_STREQ(L"Zorv_smart.exe", data.cFileName);
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);

    // ".." never leaves the volume: it fails as a missing folder, or file when it is the last name.
    const struct {
        const wchar_t* path;
        DWORD error;
    } kEscapes[] = {
        {L"\\Storage Card\\..\\NAND\\ZORV\\info.txt", ERROR_PATH_NOT_FOUND},
        {L"\\Storage Card\\ZORV\\..\\..\\NAND\\ZORV\\info.txt", ERROR_PATH_NOT_FOUND},
        {L"\\Storage Card\\ZORV\\..", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& escape : kEscapes) {
        SetLastError(0);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(escape.path)) << WideToUtf8(escape.path);
        EXPECT_EQ(escape.error, GetLastError()) << WideToUtf8(escape.path);
    }
    Reopen(device);
}

TEST(DeviceFolders, MissingFolderIsRefused)
{
    TestDevice device;
    std::string error;
    EXPECT_FALSE(
        OpenWithMounts(device.Root(), {{L"Storage Card", (device.Root() / "none").u8string()}}, &error));
    EXPECT_NE(std::string::npos, error.find("none")) << error;
    Reopen(device);
}

} // namespace
