// libFuzzer target for the version lines' cutting of card strings (detection/VersionInfo.cpp,
// detection/VersionLines.cpp): any bytes as the text that goes into a line, or as the version
// resource of a program on the card.
//
// A line holds the longest start of its text that fits 259 UTF-16 units and splits no surrogate
// pair, then its NUL. The field a card's program gives is the text of the first translation's
// string, up to its first NUL, as the resource's tree holds it (walked here on the parsed tree,
// not on the block the platform hands out).
#include "upgrader/ZorvSetupDlg.h"
#include "detection/VersionLines.h"

#include "fuzz_target.h"

#include "common/text_encoding.h"
#include "common/wide_format.h"
#include "host/host_device.h"
#include "host/pe_version.h"
#include "pe_writer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zfuzz::Check;

constexpr size_t kLineUnits = kLineLength - 1;

size_t Units(wchar_t c)
{
    return static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
}

bool IsHigh(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLow(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// `text` (NUL-terminated) set into a line.
void CheckLine(const std::wstring& text)
{
    WCHAR line[kLineLength + 1];
    line[kLineLength] = L'\x1234'; // a guard: nothing is written past the line
    SetLine(line, text.c_str());
    Check(line[kLineLength] == L'\x1234', "nothing is written past the line");
    size_t length = 0, units = 0;
    while (length < kLineLength && line[length])
        units += Units(line[length++]);
    Check(length < kLineLength && line[length] == L'\0', "a line ends with its NUL");
    Check(units <= kLineUnits, "a line holds at most 259 UTF-16 units");
    Check(text.compare(0, length, line, length) == 0, "a line is the start of its text");
    if (length == text.size()) return;
    Check(!(length > 0 && IsHigh(line[length - 1]) && IsLow(text[length])),
          "a line splits no surrogate pair");
    size_t next =
        IsHigh(text[length]) && length + 1 < text.size() && IsLow(text[length + 1]) ? 2 : Units(text[length]);
    Check(units + next > kLineUnits, "a line holds all of its text that fits");
}

// ASCII letters without case, as keys compare.
bool SameKey(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
        if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
        if (x != y) return false;
    }
    return true;
}

const zhost::VersionNode* Child(const zhost::VersionNode* node, const std::wstring& key)
{
    if (!node) return nullptr;
    for (const zhost::VersionNode& child : node->children)
        if (SameKey(child.key, key)) return &child;
    return nullptr;
}

// The field from the parsed tree; false when the walk meets what this model leaves alone (a text
// Translation, a binary field).
bool Field(const zhost::VersionNode& root, const wchar_t* key, std::wstring* text)
{
    text->clear();
    const zhost::VersionNode* translation = Child(Child(&root, L"VarFileInfo"), L"Translation");
    if (!translation) return true;
    if (translation->type != 0) return false;
    if (translation->bytes.size() < 4) return true;
    const auto& b = translation->bytes;
    const std::wstring table = FormatWide(L"%04x%04x", b[0] | b[1] << 8, b[2] | b[3] << 8);
    const zhost::VersionNode* field = Child(Child(Child(&root, L"StringFileInfo"), table), key);
    if (!field) return true;
    if (field->type == 0) return false;
    *text = field->text.substr(0, field->text.find(L'\0'));
    return true;
}

// The program's host file, on a device of its own (opened again when something else opened
// another device in between, as the tests do).
const std::string& ProgramFile()
{
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string made = std::string(base && *base ? base : "/tmp") + "/version-lines-fuzz-XXXXXX";
        if (!mkdtemp(&made[0])) std::abort();
        fs::create_directories(made + "/NAND");
        return fs::canonical(made).string();
    }();
    static const std::string file = folder + "/NAND/program.exe";
    static const bool cleaned = std::atexit([] {
                                    std::error_code ec;
                                    fs::remove_all(folder, ec);
                                }) == 0;
    (void)cleaned;
    if (zhost::DeviceRoot() != folder) {
        std::string error;
        if (!zhost::OpenDevice(folder, {}, &error)) std::abort();
    }
    return file;
}

void CheckCardProgram(const std::string& version)
{
    pe_writer::PeFile wanted;
    wanted.rawVersion = version;
    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) return;
    std::ofstream(ProgramFile(), std::ios::binary | std::ios::trunc) << bytes;
    zhost::VersionNode root;
    const bool parsed =
        zhost::ParseVersionInfo(reinterpret_cast<const uint8_t*>(version.data()), version.size(), &root);
    static CZorvSetupDlg dialog;
    for (const wchar_t* key : {L"FileVersion", L"ProductVersion"}) {
        const CString got = dialog.GetVersionString(L"\\NAND\\program.exe", key);
        const std::wstring text(static_cast<const wchar_t*>(got), static_cast<size_t>(got.GetLength()));
        Check(text.find(L'\0') == std::wstring::npos, "a field holds no NUL");
        std::wstring expected;
        if (!parsed)
            Check(text.empty(), "a resource that cannot be read gives no field");
        else if (Field(root, key, &expected))
            Check(text == expected, "the field is the first translation's string up to its NUL");
        CheckLine(text);
    }
}

} // namespace

ZORV_FUZZ_TARGET(VersionLines)
{
    if (size == 0) return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        std::wstring text = Utf16ToWide(Utf16LeUnits(data + 1, size - 1), LoneSurrogates::Keep);
        CheckLine(text.substr(0, text.find(L'\0')));
    } else {
        CheckCardProgram(rest);
    }
    return 0;
}
