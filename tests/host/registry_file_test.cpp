// The registry file: its reader's fuzz seeds replayed, and a file that cannot be parsed left alone.
#include "host/host_registry.h"

#include "test_device.h"

#include "zplatform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Seeds named "valid-*" parse, "bad-*" do not; what parses writes back stably.
TEST(RegistryFile, FuzzSeedsReplay)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZORV_REGISTRY_CORPUS)) {
        const std::string name = entry.path().filename().string();
        std::string first, second;
        bool parsed = zhost::RewriteRegistryFile(ReadBytes(entry.path()), &first);
        if (name.rfind("valid-", 0) == 0) {
            EXPECT_TRUE(parsed) << name;
        } else if (name.rfind("bad-", 0) == 0) {
            EXPECT_FALSE(parsed) << name;
        }
        if (parsed) {
            EXPECT_TRUE(zhost::RewriteRegistryFile(first, &second)) << name;
            EXPECT_EQ(first, second) << name;
        }
        ++replayed;
    }
    EXPECT_GE(replayed, 7);
}

// A registry file that is not one: every call reports it and the file stays byte for byte.
TEST(RegistryFile, UnparsableFileIsReportedAndNeverReplaced)
{
    const std::string cases[] = {"Windows Registry Editor Version 4.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n",
                                 std::string("\x00\x01garbage", 9), std::string(17u << 20, 'x')};
    for (const std::string& text : cases) {
        TestDevice device;
        const std::filesystem::path file = device.Root() / ".state" / "registry.reg";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        HKEY key = nullptr;
        EXPECT_NE(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Zorv", 0, nullptr, 0, 0,
                                                 nullptr, &key, nullptr))
            << text.size();
        DWORD value = 1;
        EXPECT_NE(ERROR_SUCCESS, RegSetValueExW(HKEY_LOCAL_MACHINE, L"x", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&value), sizeof value))
            << text.size();
        EXPECT_EQ(text.size(), std::filesystem::file_size(file));
        EXPECT_TRUE(ReadBytes(file) == text) << text.size();
    }
}

// Quoted text in the file: \\ and \" stand for the backslash and the quote, \n, \r and \0 for
// their characters; any other backslash stays as written.
TEST(RegistryFile, QuotedTextEscapes)
{
    TestDevice device;
    const std::filesystem::path file = device.Root() / ".state" / "registry.reg";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "Windows Registry Editor Version 5.00\r\n\r\n"
                                             "[HKEY_LOCAL_MACHINE\\Software\\Zorv]\r\n"
                                             "\"a\\\\b\\\"c\"=\"1\\n2\\r3\\04\\q5\"\r\n";
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Zorv", 0, 0, &key));
    WCHAR text[32] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, L"a\\b\"c", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size));
    EXPECT_EQ(std::wstring(L"1\n2\r3\0"
                           L"4\\q5",
                           10),
              std::wstring(text, 10));
    RegCloseKey(key);
}

} // namespace
