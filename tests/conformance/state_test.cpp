// Device state the programs write and read: the registry, the option store, debug output, the clock.
#include "zplatform.h"

#include "common/virtual_clock.h"
#include "common/wide_format.h"
#include "device_programs.h"
#include "outside/option_store.h"
#include "session_probe.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Text as regedit writes it: UTF-16LE after a BOM (BMP text only, which is all the tests use).
std::string Utf16File(const std::wstring& text)
{
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes.push_back(static_cast<char>(static_cast<unsigned>(c) & 0xFF));
        bytes.push_back(static_cast<char>((static_cast<unsigned>(c) >> 8) & 0xFF));
    }
    return bytes;
}

std::wstring Repeat(wchar_t c, size_t count)
{
    return std::wstring(count, c);
}

// Every registry test works under HKEY_CURRENT_USER\ZorvTest (and HKEY_LOCAL_MACHINE\Software\ZorvTest).
// A host device starts with an empty registry; a Wine prefix keeps its registry from run to run,
// so there the keys are removed before and after each test.
class Registry : public testing::Test {
  protected:
    void SetUp() override { RemoveTestKeys(); }
    void TearDown() override { RemoveTestKeys(); }

    static void RemoveTestKeys()
    {
#ifdef _WIN32
        RegDeleteTreeW(HKEY_CURRENT_USER, L"ZorvTest");
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\ZorvTest");
#endif
    }

    // The registry holds the fixture afterwards: the device's registry file on the host build,
    // `regedit /s` on Windows.
    void Seed(const std::string& regFile)
    {
#ifdef _WIN32
        device.Put(L"\\seed.reg", regFile);
        ASSERT_EQ(0u, RunRegedit(L"/s " + device.Native(L"\\seed.reg").wstring()));
#else
        device.Put(L"\\.state\\registry.reg", regFile);
#endif
    }

    // The text of HKEY_CURRENT_USER\ZorvTest and its subkeys as a .reg file: the device's registry
    // file on the host build (it holds nothing else), `regedit /e` on Windows.
    std::string ExportTestKey()
    {
#ifdef _WIN32
        std::wstring file = device.Native(L"\\export.reg").wstring();
        EXPECT_EQ(0u, RunRegedit(L"/e " + file + L" HKEY_CURRENT_USER\\ZorvTest"));
        return device.Read(L"\\export.reg");
#else
        return device.Read(L"\\.state\\registry.reg");
#endif
    }

    static HKEY Create(HKEY root, LPCWSTR path, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        DWORD ignored = 0;
        LSTATUS status = RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                         disposition ? disposition : &ignored);
        EXPECT_EQ(ERROR_SUCCESS, status) << "RegCreateKeyExW " << WideToUtf8(path);
        return key;
    }

    static void SetString(HKEY key, LPCWSTR name, const std::wstring& text, DWORD type = REG_SZ)
    {
        EXPECT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))));
    }

    static void SetDword(HKEY key, LPCWSTR name, DWORD value)
    {
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, name, 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&value), sizeof value));
    }

    // Reads a string value into a buffer of `capacity` WCHARs, the way the programs do.
    static LSTATUS QueryString(HKEY key, LPCWSTR name, std::wstring* text, DWORD capacity = 100,
                               DWORD* type = nullptr, DWORD* size = nullptr)
    {
        std::vector<WCHAR> buffer(capacity + 1, L'\0');
        DWORD bytes = capacity * sizeof(WCHAR);
        DWORD valueType = REG_NONE;
        LSTATUS status =
            RegQueryValueExW(key, name, nullptr, &valueType, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
        if (status == ERROR_SUCCESS) *text = buffer.data();
        if (type) *type = valueType;
        if (size) *size = bytes;
        return status;
    }

    static DWORD QueryDword(HKEY key, LPCWSTR name)
    {
        DWORD value = 0, type = REG_NONE, size = sizeof value;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size))
            << WideToUtf8(name);
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
        EXPECT_EQ(4u, size);
        return value;
    }

    // Opens as Windows CE programs do: access 0 (CE ignores the access argument).
    static LSTATUS Open(HKEY root, LPCWSTR path, HKEY* key)
    {
        return RegOpenKeyExW(root, path, 0, 0, key);
    }

    TestDevice device;
};

TEST_F(Registry, DwordAndStringsRoundTrip)
{
    const std::wstring korean = L"\xBAA8\xB2DD(2\xC138\xB300) \xC54C\xC218\xC5C6\xC74C";
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest\\Quellon", &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_CREATED_NEW_KEY), disposition);
    SetDword(key, L"ZORV_OPT", 19);
    SetString(key, L"Folder", L"\\Storage Card");
    SetString(key, L"Vehicle", korean);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, L"ZorvTest\\Quellon", &key));
    EXPECT_EQ(19u, QueryDword(key, L"ZORV_OPT"));
    struct Case {
        LPCWSTR name;
        std::wstring expected;
    } cases[] = {{L"Folder", L"\\Storage Card"}, {L"Vehicle", korean}};
    for (const Case& c : cases) {
        std::wstring text;
        DWORD type = REG_NONE, size = 0;
        EXPECT_EQ(ERROR_SUCCESS, QueryString(key, c.name, &text, 100, &type, &size)) << WideToUtf8(c.name);
        EXPECT_EQ(WideToUtf8(c.expected), WideToUtf8(text));
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
        EXPECT_EQ((c.expected.size() + 1) * sizeof(WCHAR), size) << WideToUtf8(c.name);
    }
    RegCloseKey(key);

    // Opening the same key again (RegCreateKeyExW on every start) keeps what it holds.
    key = Create(HKEY_CURRENT_USER, L"ZorvTest\\Quellon", &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_EQ(19u, QueryDword(key, L"ZORV_OPT"));
    RegCloseKey(key);
}

// The installer reads with 200 bytes: 99 characters and the terminator fit, 100 do not.
TEST_F(Registry, QueryHonoursTheBufferSize)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest");
    SetString(key, L"Fits", Repeat(L'a', 99));
    SetString(key, L"TooLong", Repeat(L'b', 100));
    SetDword(key, L"Number", 0x12345678);

    std::wstring text;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"Fits", &text, 100, nullptr, &size));
    EXPECT_EQ(Repeat(L'a', 99), text);
    EXPECT_EQ(100 * sizeof(WCHAR), size);

    EXPECT_EQ(ERROR_MORE_DATA, QueryString(key, L"TooLong", &text, 100, nullptr, &size));
    EXPECT_EQ(101 * sizeof(WCHAR), size) << "the size needed";
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"TooLong", &text, 101));
    EXPECT_EQ(Repeat(L'b', 100), text);

    // No buffer: only the size and the type.
    DWORD type = REG_NONE;
    size = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"TooLong", nullptr, &type, nullptr, &size));
    EXPECT_EQ(101 * sizeof(WCHAR), size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    DWORD half = 0;
    size = 2;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExW(key, L"Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&half), &size));
    EXPECT_EQ(4u, size);
    // A buffer without a size is refused.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExW(key, L"Number", nullptr, nullptr, reinterpret_cast<BYTE*>(&half), nullptr));
    RegCloseKey(key);
}

// A string whose size leaves out the terminator gets one when a terminator follows the data.
TEST_F(Registry, StringSizeWithoutTerminatorIsCompleted)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest");
    const WCHAR text[] = L"abc";
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Short", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                            3 * sizeof(WCHAR)));
    std::wstring read;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"Short", &read, 100, nullptr, &size));
    EXPECT_EQ(L"abc", read);
    EXPECT_EQ(4 * sizeof(WCHAR), size);
    RegCloseKey(key);
}

TEST_F(Registry, MissingKeysValuesAndHandles)
{
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_CURRENT_USER, L"ZorvTest\\Missing", &key));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Open(HKEY_LOCAL_MACHINE, L"Software\\ZorvTest\\Missing\\Deeper", &key));
    // ERROR_BAD_PATHNAME: a subkey path never starts with a separator.
    EXPECT_EQ(161, Open(HKEY_CURRENT_USER, L"\\ZorvTest", &key));

    key = Create(HKEY_CURRENT_USER, L"ZorvTest");
    DWORD value = 7, size = sizeof value, type = 99;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExW(key, L"Missing", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(sizeof value, size) << "size untouched";
    EXPECT_EQ(99u, type) << "type untouched";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(key, L"Missing"));

    SetDword(key, L"Gone", 1);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"Gone"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Gone", nullptr, nullptr, nullptr, nullptr));

    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegQueryValueExW(key, L"Gone", nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_CURRENT_USER)) << "a predefined key closes without effect";
}

TEST_F(Registry, NamesIgnoreCase)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest\\Quellon");
    SetDword(key, L"ZORV_OPT", 19);
    RegCloseKey(key);

    DWORD disposition = 0;
    key = Create(HKEY_CURRENT_USER, L"zorvtest\\QUELLON", &disposition);
    EXPECT_EQ(static_cast<DWORD>(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_EQ(19u, QueryDword(key, L"zorv_opt"));
    SetDword(key, L"Zorv_Opt", 20); // the same value, not a second one
    RegCloseKey(key);

    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, L"ZORVTEST\\quellon", &key));
    EXPECT_EQ(20u, QueryDword(key, L"ZORV_OPT"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, L"zORV_oPT"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"ZORV_OPT", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// Creating a path creates its parents; empty components and a trailing separator are skipped.
TEST_F(Registry, PathsCreateParents)
{
    HKEY key = Create(HKEY_LOCAL_MACHINE, L"Software\\ZorvTest\\SDMemory\\Deep");
    SetString(key, nullptr, L"default");
    RegCloseKey(key);
    struct Case {
        LPCWSTR path;
        LSTATUS expected;
    } cases[] = {
        {L"Software\\ZorvTest", ERROR_SUCCESS},
        {L"Software\\ZorvTest\\SDMemory\\", ERROR_SUCCESS},
        {L"Software\\\\ZorvTest\\SDMemory\\Deep", ERROR_SUCCESS},
        {L"Software\\ZorvTest\\Deep", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        HKEY opened = nullptr;
        EXPECT_EQ(c.expected, Open(HKEY_LOCAL_MACHINE, c.path, &opened)) << WideToUtf8(c.path);
        if (opened) RegCloseKey(opened);
    }
    // A key opened relative to another one; the default value answers to NULL and "".
    HKEY parent = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, L"Software\\ZorvTest", &parent));
    ASSERT_EQ(ERROR_SUCCESS, Open(parent, L"SDMemory\\Deep", &key));
    std::wstring text;
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"", &text));
    EXPECT_EQ(L"default", text);
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, nullptr, &text));
    RegCloseKey(key);
    RegCloseKey(parent);
}

// A REG_BINARY value that holds UTF-16 text, read into a WCHAR buffer (as ZorvSetup's reader
// would read a binary "Folder": it reads any type into its string buffer). Both builds hand over
// the stored bytes, sized in bytes. On Windows WCHAR is 16 bits and the buffer reads as the text;
// the host's wchar_t is 32 bits, so two UTF-16 units share each of its characters and the buffer
// reads as something else. The host cannot do otherwise without making a byte read mean
// something else for binary data than for every other value: a documented difference. (On the
// host a binary "Folder" so never names the card, and the search goes on with the fixed names.)
TEST_F(Registry, BinaryTextReadIntoAStringBufferIsTextOnWindowsOnly)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest");
    const char16_t stored[] = u"\\Storage Card"; // 13 UTF-16 units and the terminator
    ASSERT_EQ(28u, sizeof stored);
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key, L"Folder", 0, REG_BINARY,
                                            reinterpret_cast<const BYTE*>(stored), sizeof stored));
    WCHAR buffer[100];
    std::fill(std::begin(buffer), std::end(buffer), L'\0');
    DWORD type = REG_NONE, size = sizeof buffer;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExW(key, L"Folder", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(28u, size) << "the stored bytes, not characters";
    EXPECT_EQ(0, std::memcmp(buffer, stored, sizeof stored)) << "the stored bytes, as they are";
#ifdef _WIN32
    EXPECT_EQ(L"\\Storage Card", std::wstring(buffer));
#else
    // Units 0 and 1 ('\\', 'S') make the first character, 12 and 13 ('d', terminator) the seventh.
    EXPECT_EQ(7u, std::wcslen(buffer));
    EXPECT_EQ(static_cast<wchar_t>(0x0053005C), buffer[0]);
    EXPECT_EQ(static_cast<wchar_t>(0x00000064), buffer[6]);
#endif
    RegCloseKey(key);
}

// One fixture file seeds both builds: the host device's registry file and a Wine prefix
// (regedit /s).
TEST_F(Registry, SeededRegFileIsRead)
{
    Seed(Utf16File(L"Windows Registry Editor Version 5.00\r\n"
                   L"\r\n"
                   L"; where the platform mounts the card\r\n"
                   L"[HKEY_LOCAL_MACHINE\\Software\\ZorvTest\\SDMemory]\r\n"
                   L"\"Folder\"=\"\\\\Storage Card\"\r\n"
                   L"\r\n"
                   L"[HKEY_CURRENT_USER\\ZorvTest\\Quellon]\r\n"
                   L"\"ZORV_OPT\"=dword:00000013\r\n"
                   L"@=\"say \\\"hi\\\"\"\r\n"
                   L"\"Vehicle\"=\"\xBAA8\xB2DD\"\r\n"
                   L"\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
                   L"  17,18,19\r\n"
                   L"\"Path\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
                   L"\"Removed\"=dword:00000001\r\n"
                   L"\"Removed\"=-\r\n"
                   L"\r\n"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_LOCAL_MACHINE, L"Software\\ZorvTest\\SDMemory", &key));
    std::wstring text;
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"Folder", &text));
    EXPECT_EQ(L"\\Storage Card", text);
    RegCloseKey(key);

    ASSERT_EQ(ERROR_SUCCESS, Open(HKEY_CURRENT_USER, L"ZorvTest\\Quellon", &key));
    EXPECT_EQ(19u, QueryDword(key, L"ZORV_OPT"));
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, nullptr, &text));
    EXPECT_EQ(L"say \"hi\"", text);
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"Vehicle", &text));
    EXPECT_EQ(WideToUtf8(L"\xBAA8\xB2DD"), WideToUtf8(text));
    BYTE blob[64] = {};
    DWORD type = REG_NONE, size = sizeof blob;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"Blob", nullptr, &type, blob, &size));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    ASSERT_EQ(26u, size);
    for (unsigned i = 0; i < size; ++i)
        EXPECT_EQ(i, blob[i]) << "byte " << i;
    DWORD pathType = REG_NONE;
    EXPECT_EQ(ERROR_SUCCESS, QueryString(key, L"Path", &text, 100, &pathType));
    EXPECT_EQ(L"%TEMP%", text);
    EXPECT_EQ(static_cast<DWORD>(REG_EXPAND_SZ), pathType);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(key, L"Removed", nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

// The registry file of the host build is what regedit exports: the same text, byte for byte.
TEST_F(Registry, StoredTextIsWhatRegeditExports)
{
    HKEY key = Create(HKEY_CURRENT_USER, L"ZorvTest");
    SetDword(key, L"ZORV_OPT", 19);
    SetString(key, L"Folder", L"\\Storage Card");
    SetString(key, L"Quote", L"say \"hi\"");
    SetString(key, L"misc", L"");
    SetString(key, L"Vehicle", L"\xBAA8\xB2DD(2\xC138\xB300)");
    SetString(key, L"Multi", std::wstring(L"a\0b\0", 4), REG_MULTI_SZ);
    SetString(key, nullptr, L"default");
    std::vector<BYTE> blob(30);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<BYTE>(0xE0 + i);
    EXPECT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())));
    HKEY sub = Create(key, L"Sub");
    SetDword(sub, L"Zero", 0);
    RegCloseKey(sub);
    RegCloseKey(key);

    EXPECT_EQ(
        Utf16File(L"Windows Registry Editor Version 5.00\r\n"
                  L"\r\n"
                  L"[HKEY_CURRENT_USER\\ZorvTest]\r\n"
                  L"@=\"default\"\r\n"
                  L"\"Blob\"=hex:e0,e1,e2,e3,e4,e5,e6,e7,e8,e9,ea,eb,ec,ed,ee,ef,f0,f1,f2,f3,f4,f5,\\\r\n"
                  L"  f6,f7,f8,f9,fa,fb,fc,fd\r\n"
                  L"\"Folder\"=\"\\\\Storage Card\"\r\n"
                  L"\"misc\"=\"\"\r\n"
                  L"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                  L"\"Quote\"=\"say \\\"hi\\\"\"\r\n"
                  L"\"Vehicle\"=\"\xBAA8\xB2DD(2\xC138\xB300)\"\r\n"
                  L"\"ZORV_OPT\"=dword:00000013\r\n"
                  L"\r\n"
                  L"[HKEY_CURRENT_USER\\ZorvTest\\Sub]\r\n"
                  L"\"Zero\"=dword:00000000\r\n"
                  L"\r\n"),
        ExportTestKey());
}

// ---- Option store -------------------------------------------------------------------------

TEST(OptionStore, WritesOneByteOfAnErasedStore)
{
    TestDevice device;
    eeprom_write_byte(2068, 19);
    std::string image = device.Read(L"\\.state\\eeprom.bin");
    ASSERT_EQ(4096u, image.size());
    for (unsigned address = 0; address < image.size(); ++address) {
        int expected = address == 2068 ? 19 : 0xFF;
        if (static_cast<unsigned char>(image[address]) != expected) {
            ADD_FAILURE() << "byte " << address << " is "
                          << static_cast<int>(static_cast<unsigned char>(image[address]));
            break;
        }
    }
    eeprom_write_byte(2070, 3);
    eeprom_write_byte(4095, 0);
    EXPECT_EQ(19, device.OptionByte(2068));
    EXPECT_EQ(3, device.OptionByte(2070));
    EXPECT_EQ(0, device.OptionByte(4095));
    EXPECT_EQ(4096u, device.Read(L"\\.state\\eeprom.bin").size());
}

TEST(OptionStore, AddressesBeyondTheStoreAreNotTaken)
{
    TestDevice device;
    eeprom_write_byte(5000, 1);
    eeprom_write_byte(4096, 1);
    EXPECT_FALSE(device.Exists(L"\\.state\\eeprom.bin"));
    eeprom_write_byte(2094, 1);
    std::string before = device.Read(L"\\.state\\eeprom.bin");
    eeprom_write_byte(5000, 0);
    EXPECT_EQ(before, device.Read(L"\\.state\\eeprom.bin"));
}

// A store that is there but cannot be read (here a folder in its place) is left as it is: an
// erased image written over it would lose every byte written before.
TEST(OptionStore, AStoreThatCannotBeReadIsLeftAsItIs)
{
    TestDevice device;
    device.MakeFolder(L"\\.state\\eeprom.bin");
    device.Put(L"\\.state\\eeprom.bin\\inside", "kept");
    eeprom_write_byte(2070, 3);
    EXPECT_EQ("kept", device.Read(L"\\.state\\eeprom.bin\\inside"));
    const std::vector<std::string> state = device.List(L"\\.state");
    EXPECT_EQ(0, std::count(state.begin(), state.end(), "eeprom.bin.new")) << ::testing::PrintToString(state);
}

#ifdef _WIN32
// Another program holding the store for a moment (a scanner, a reader) delays a write; the write
// neither fails nor loses the bytes written before. Real time: the holder lets go after 100 ms.
TEST(OptionStore, WaitsForAProgramHoldingTheStoreForAMoment)
{
    TestDevice device;
    eeprom_write_byte(2068, 19);
    HANDLE held = CreateFileW(L"\\.state\\eeprom.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held) << "error " << GetLastError();
    std::thread holder([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CloseHandle(held);
    });
    eeprom_write_byte(2070, 3);
    holder.join();
    EXPECT_EQ(19, device.OptionByte(2068));
    EXPECT_EQ(3, device.OptionByte(2070));
}

// A device without EEPROM.dll, or with one that lacks the call, runs on: the byte is dropped
// without a word. The library is looked for beside the program first: a probe on the device, in
// a folder of its own, finds there what each case puts beside it (the build's folder, where the
// stand-in lies, is every running test's and is never changed).
TEST(OptionStore, MissingLibraryOrCallIsSilent)
{
    TestDevice device;
    wchar_t exe[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ASSERT_TRUE(length > 0 && length < MAX_PATH);
    const std::filesystem::path built = std::filesystem::path(std::wstring(exe, length)).parent_path();
    struct Case {
        const char* what;
        const wchar_t* library; // of the build, put beside the probe as EEPROM.dll; nullptr: none
        int found;
        int byte;
    };
    const Case cases[] = {
        {"no library", nullptr, kEepromNone, 0xFF},
        {"a library without eeprom_write_byte", L"eeprom_other_call.dll", kEepromWithoutCall, 0xFF},
        {"the stand-in, which takes it", L"EEPROM.dll", kEepromWithCall, 19}};
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring probe = L"\\probe" + std::to_wstring(++folder) + L"\\probe_eeprom.exe";
        ASSERT_TRUE(InstallDeviceProgram(device, probe, "session_probe"));
        std::error_code error;
        if (c.library) {
            ASSERT_TRUE(std::filesystem::copy_file(built / c.library,
                                                   device.Native(probe).parent_path() / L"EEPROM.dll", error))
                << error.message();
        }
        StartedPrograms programs;
        DWORD startError = 0;
        PROCESS_INFORMATION started = programs.Start(probe, &startError);
        ASSERT_NE(nullptr, started.hProcess) << "CreateProcessW failed with " << startError;
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.hProcess, 20000));
        DWORD code = 0;
        GetExitCodeProcess(started.hProcess, &code);
        EXPECT_EQ(c.found, static_cast<int>(code));
        EXPECT_EQ(c.byte, device.OptionByte(2068));
        std::filesystem::remove(device.Native(L"\\.state\\eeprom.bin"), error);
    }
}
#endif

// ---- Debug output and Sleep ----------------------------------------------------------------------

TEST(DebugOutput, AppendsTheFormattedTextAsUtf8)
{
    TestDevice device;
    device.ClearDebugLog();
    NKDbgPrintfW(L"%s\tfile Copy fail !!! \r\n", L"\\Storage Card\\ZORV\\x");
    EXPECT_EQ("\\Storage Card\\ZORV\\x\tfile Copy fail !!! \r\n", device.DebugLog());
    NKDbgPrintfW(L"[%s] m_Update_Zorv:%d", L"\xBAA8\xB2DD", 3);
    EXPECT_EQ("\\Storage Card\\ZORV\\x\tfile Copy fail !!! \r\n[\xEB\xAA\xA8\xEB\x8B\x9D] m_Update_Zorv:3",
              device.DebugLog());
}

// On the real clock Sleep waits at least what was asked, and GetTickCount moves by it; a real
// clock's tick may lag by one period (up to 16 ms on Windows). Under Wine the tick count is what
// its server last stored, later still when the machine is busy: it is given a moment to catch
// up. This test measures real time.
TEST(Timing, SleepAdvancesTheTickCountByWhatWasAsked)
{
    TestDevice device;
    zclock::UseVirtualClock(false);
    const auto start = std::chrono::steady_clock::now();
    DWORD before = GetTickCount();
    Sleep(0);
    Sleep(40);
    Sleep(60);
    const auto slept = std::chrono::steady_clock::now() - start;
    DWORD elapsed = GetTickCount() - before;
    for (int wait = 0; wait < 200 && elapsed < 100u - 16u; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        elapsed = GetTickCount() - before;
    }
    zclock::UseVirtualClock(true);
    EXPECT_GE(slept, std::chrono::milliseconds(100 - 16));
    EXPECT_GE(elapsed, 100u - 16u);
    EXPECT_LT(elapsed, 0x80000000u) << "the tick count went back";
}

// The tests' virtual clock: Sleep returns at once and adds up, the tick count moves by it.
TEST(Timing, VirtualClockReturnsAtOnceAndAddsUp)
{
    TestDevice device; // switches the clock on
    EXPECT_EQ(0u, zclock::VirtualMillisecondsSlept());
    DWORD before = GetTickCount();
    Sleep(10);
    Sleep(100);
    Sleep(24u * 3600u * 1000u); // a day: the test would not end on a real clock
    EXPECT_EQ(110u + 24u * 3600u * 1000u, zclock::VirtualMillisecondsSlept());
    EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 24u * 3600u * 1000u);

    // Switching the clock on again starts a new total; the tick count never goes back.
    DWORD later = GetTickCount();
    zclock::UseVirtualClock(true);
    EXPECT_EQ(0u, zclock::VirtualMillisecondsSlept());
    EXPECT_LT(static_cast<DWORD>(GetTickCount() - later), 0x80000000u);
}

// The install history's times: the local clock's fields in their ranges, and not before this
// code was written.
TEST(Timing, LocalTimeHasItsFieldsInRange)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2026);
    EXPECT_TRUE(now.wMonth >= 1 && now.wMonth <= 12) << now.wMonth;
    EXPECT_TRUE(now.wDay >= 1 && now.wDay <= 31) << now.wDay;
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    EXPECT_LE(now.wSecond, 59);
    EXPECT_LE(now.wMilliseconds, 999);
}

// A state file is flushed before it replaces the old one.
TEST(StateFiles, AWrittenFileFlushes)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND");
    HANDLE file = CreateFileW(L"\\NAND\\flushed.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
    EXPECT_TRUE(FlushFileBuffers(file));
    CloseHandle(file);
    EXPECT_EQ("abc", device.Read(L"\\NAND\\flushed.txt"));
}

} // namespace
