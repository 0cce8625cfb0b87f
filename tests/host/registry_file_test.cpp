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

// Value names holding what the reader decodes (line breaks, quotes, backslashes) are saved so that
// they load as written: none of them starts a line or a key of its own.
TEST(RegistryFile, NamesWithLineBreaksLoadAsWritten)
{
    TestDevice device;
    const std::wstring names[] = {L"\r", L"a\nb", L"\n[HKEY_LOCAL_MACHINE\\Injected]\n@=dword:00000001\n",
                                  L"q\"\\n\\"};
    for (DWORD i = 0; i < 4; ++i)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(HKEY_CURRENT_USER, names[i].c_str(), 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&i), sizeof i));
    for (DWORD i = 0; i < 4; ++i) {
        DWORD got = 99, size = sizeof got;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(HKEY_CURRENT_USER, names[i].c_str(), nullptr, nullptr,
                                                  reinterpret_cast<BYTE*>(&got), &size))
            << i;
        EXPECT_EQ(i, got);
    }
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Injected", 0, 0, &key));
    DWORD got = 0, size = sizeof got;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(HKEY_LOCAL_MACHINE, L"", nullptr, nullptr,
                                                     reinterpret_cast<BYTE*>(&got), &size));

    // The same from a file: a name the reader decoded to a line break is still there after a save.
    std::string first, second;
    ASSERT_TRUE(zhost::RewriteRegistryFile("REGEDIT4\r\n[HKEY_CURRENT_USER]\r\n\"\\r\"=hex:\r\n", &first));
    ASSERT_TRUE(zhost::RewriteRegistryFile(first, &second));
    EXPECT_EQ(first, second);
    EXPECT_NE(std::string::npos, first.find(std::string("\"\0\\\0r\0\"\0=\0", 10)));
}

// A name the file cannot keep is refused, and nothing is saved: a key name with a line break, a
// value beyond U+10FFFF, a surrogate pair that UTF-16 would join into one character.
TEST(RegistryFile, NamesTheFileCannotKeepAreRefused)
{
    TestDevice device;
    const std::wstring keys[] = {L"Software\\a\nb", L"Software\\\r", std::wstring(L"x") + wchar_t(0x110000)};
    for (const std::wstring& name : keys) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_INVALID_PARAMETER,
                  RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr))
            << name.size();
    }
    const std::wstring values[] = {std::wstring(1, wchar_t(0x110000)),
                                   std::wstring{wchar_t(0xD800), wchar_t(0xDC00)}};
    for (const std::wstring& name : values) {
        DWORD one = 1;
        EXPECT_EQ(ERROR_INVALID_PARAMETER, RegSetValueExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, REG_DWORD,
                                                          reinterpret_cast<const BYTE*>(&one), sizeof one))
            << name.size();
    }
    EXPECT_FALSE(std::filesystem::exists(device.Root() / ".state" / "registry.reg"));
}

} // namespace
