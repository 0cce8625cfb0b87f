// Host build: the registry, kept in DEVICE/.state/registry.reg as Windows .reg text.
//
// The file is the registry. It is read afresh at every call (it may be edited between runs, or
// be the same fixture that seeds a Wine prefix with `regedit /s`) and rewritten after every
// change, laid out as regedit exports it: UTF-16LE with BOM, CR LF, keys in name order with
// their parents, values in name order. Reading also takes UTF-8 files and REGEDIT4.
//
// Sizes of string data count host WCHARs (4 bytes), so a caller that sizes its buffer as
// N * sizeof(WCHAR) gets the same answers as on Windows. Access rights are not enforced, as on
// Windows CE, where the access argument is ignored.
#include "host_api.h"
#include "host_handle.h"
#include "host_paths.h"
#include "host_registry.h"
#include "../common/text_encoding.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr LSTATUS kErrorWriteFault = 29;
constexpr LSTATUS kErrorBadPathname = 161;
constexpr LSTATUS kErrorKeyDeleted = 1018;
constexpr LSTATUS kErrorBadDb = 1009; // ERROR_BADDB: the registry cannot be read
constexpr size_t kMaxKeyNameChars = 255;
constexpr uintmax_t kMaxFileBytes = 16u << 20;
constexpr size_t kHexLineLimit = 77; // where regedit wraps hex data

const wchar_t* const kRootNames[] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                     L"HKEY_USERS"};
constexpr int kRootCount = 4;

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// ---- UTF-16 at the file's edge ----------------------------------------------------------

// Text keeps the units it came with: a lone surrogate goes back out as it came in.
std::wstring FromUtf16(const std::u16string& units)
{
    return Utf16ToWide(units, LoneSurrogates::Keep);
}

std::u16string Utf16Units(const std::vector<BYTE>& bytes)
{
    return Utf16LeUnits(bytes.data(), bytes.size());
}

std::vector<BYTE> Utf16Bytes(const wchar_t* text, size_t length)
{
    return Utf16LeBytes(WideToUtf16(text, length));
}

// ---- The registry in memory ---------------------------------------------------------------

struct Value {
    std::wstring name; // empty: the key's default value ("@")
    DWORD type = REG_NONE;
    std::vector<BYTE> data; // string types as UTF-16LE, as Windows keeps them
};

struct Key {
    std::vector<std::wstring> path; // components as created
    std::vector<Value> values;
};

// Root, then the upper-cased components: parents sort before their children.
struct KeyId {
    int root;
    std::vector<std::wstring> folded;
    bool operator<(const KeyId& other) const
    {
        if (root != other.root) return root < other.root;
        return std::lexicographical_compare(
            folded.begin(), folded.end(), other.folded.begin(), other.folded.end(),
            [](const std::wstring& a, const std::wstring& b) { return zhost::CompareNames(a, b) < 0; });
    }
};

std::wstring Fold(const std::wstring& name)
{
    std::wstring folded = name;
    for (wchar_t& c : folded)
        c = zhost::FoldCase(c);
    return folded;
}

KeyId IdOf(int root, const std::vector<std::wstring>& path)
{
    KeyId id{root, {}};
    for (const std::wstring& part : path)
        id.folded.push_back(Fold(part));
    return id;
}

struct Registry {
    std::map<KeyId, Key> keys;

    Key* Find(int root, const std::vector<std::wstring>& path)
    {
        if (path.empty()) return &RootKey(root);
        auto it = keys.find(IdOf(root, path));
        return it == keys.end() ? nullptr : &it->second;
    }

    // Root keys always exist; they are kept only while they hold values.
    Key& RootKey(int root)
    {
        Key& key = keys[IdOf(root, {})];
        return key;
    }

    // Creates the key and every missing parent; true when the key itself was new.
    bool Create(int root, const std::vector<std::wstring>& path, Key** result)
    {
        bool created = false;
        std::vector<std::wstring> partial;
        Key* key = &RootKey(root);
        for (const std::wstring& part : path) {
            partial.push_back(part);
            KeyId id = IdOf(root, partial);
            auto it = keys.find(id);
            created = it == keys.end();
            if (created) it = keys.emplace(id, Key{partial, {}}).first;
            key = &it->second;
        }
        *result = key;
        return created;
    }

    void DeleteTree(int root, const std::vector<std::wstring>& path)
    {
        KeyId id = IdOf(root, path);
        for (auto it = keys.begin(); it != keys.end();) {
            const KeyId& other = it->first;
            bool inside = other.root == id.root && other.folded.size() >= id.folded.size() &&
                          std::equal(id.folded.begin(), id.folded.end(), other.folded.begin());
            it = inside ? keys.erase(it) : std::next(it);
        }
    }
};

Value* FindValue(Key& key, const std::wstring& name)
{
    std::wstring folded = Fold(name);
    for (Value& value : key.values)
        if (Fold(value.name) == folded) return &value;
    return nullptr;
}

void SetValue(Key& key, Value value)
{
    if (Value* existing = FindValue(key, value.name)) {
        existing->type = value.type;
        existing->data = std::move(value.data);
    } else {
        key.values.push_back(std::move(value));
    }
}

// ---- Reading .reg text ----------------------------------------------------------------------

// UTF-16LE after its BOM (what regedit writes), else UTF-8 with or without BOM.
std::wstring DecodeFileText(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return FromUtf16(Utf16LeUnits(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, bytes.size() - 2));
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToWide(bytes.substr(3));
    return Utf8ToWide(bytes);
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::wstring line;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' || c == L'\n') {
            lines.push_back(line);
            line.clear();
            if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool IsBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

std::wstring TrimLeft(const std::wstring& s)
{
    size_t start = 0;
    while (start < s.size() && IsBlank(s[start]))
        ++start;
    return s.substr(start);
}

std::wstring TrimRight(const std::wstring& s)
{
    size_t end = s.size();
    while (end > 0 && IsBlank(s[end - 1]))
        --end;
    return s.substr(0, end);
}

// Nothing but blanks or a comment is left after a datum.
bool RestIsEmpty(const std::wstring& rest)
{
    std::wstring trimmed = TrimLeft(rest);
    return trimmed.empty() || trimmed[0] == L';';
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// "[ROOT\a\b]": the root's index and the components; false for anything else.
bool ParseKeyName(const std::wstring& name, int* root, std::vector<std::wstring>* path)
{
    size_t split = name.find(L'\\');
    std::wstring rootName = name.substr(0, split);
    *root = -1;
    for (int i = 0; i < kRootCount; ++i)
        if (zhost::SameName(rootName, kRootNames[i])) *root = i;
    if (*root < 0) return false;
    path->clear();
    if (split == std::wstring::npos) return true;
    std::wstring part;
    for (size_t i = split + 1; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == L'\\') {
            if (part.size() > kMaxKeyNameChars) return false;
            if (!part.empty()) path->push_back(part);
            part.clear();
        } else {
            part.push_back(name[i]);
        }
    }
    return true;
}

// The escapes a quoted text may hold: the character after the backslash and what it stands for.
// Any other backslash stands for itself.
struct Escape {
    wchar_t written, meant;
};
constexpr Escape kEscapes[] = {{L'\\', L'\\'}, {L'"', L'"'}, {L'n', L'\n'}, {L'r', L'\r'}, {L'0', L'\0'}};

// A quoted string from `pos` (just after the opening quote); `pos` ends after the closing one.
bool ParseQuoted(const std::wstring& line, size_t* pos, std::wstring* text)
{
    text->clear();
    for (size_t i = *pos; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (c == L'"') {
            *pos = i + 1;
            return true;
        }
        if (c == L'\\' && i + 1 < line.size()) {
            wchar_t next = line[++i];
            const Escape* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                                [next](const Escape& e) { return e.written == next; });
            if (escape != std::end(kEscapes)) {
                text->push_back(escape->meant);
            } else {
                text->push_back(L'\\');
                text->push_back(next);
            }
            continue;
        }
        text->push_back(c);
    }
    return false;
}

bool ParseHexBytes(const std::wstring& text, std::vector<BYTE>* bytes)
{
    bytes->clear();
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
    };
    skipBlanks();
    if (i == text.size() || text[i] == L';') return true;
    for (;;) {
        skipBlanks();
        int high = i < text.size() ? HexDigit(text[i]) : -1;
        if (high < 0) return false;
        ++i;
        int value = high;
        if (i < text.size() && HexDigit(text[i]) >= 0) value = value * 16 + HexDigit(text[i++]);
        bytes->push_back(static_cast<BYTE>(value));
        skipBlanks();
        if (i == text.size() || text[i] == L';') return true;
        if (text[i] != L',') return false;
        ++i;
        skipBlanks();
        if (i == text.size() || text[i] == L';') return true; // trailing comma
    }
}

class RegFileParser {
  public:
    RegFileParser(const std::vector<std::wstring>& lines, Registry& registry)
        : lines_(lines), registry_(registry)
    {
    }

    // False when the text is not a registry file (a blank text is an empty one).
    bool Run()
    {
        size_t i = 0;
        while (i < lines_.size() && TrimLeft(lines_[i]).empty())
            ++i;
        if (i == lines_.size()) return true;
        std::wstring header = TrimRight(TrimLeft(lines_[i]));
        if (header == L"Windows Registry Editor Version 5.00")
            regedit4_ = false;
        else if (header == L"REGEDIT4")
            regedit4_ = true;
        else
            return false;
        for (++i; i < lines_.size(); ++i)
            ParseLine(&i);
        return true;
    }

  private:
    void ParseLine(size_t* index)
    {
        std::wstring line = TrimLeft(lines_[*index]);
        if (line.empty() || line[0] == L';' || line[0] == L'#') return;
        if (line[0] == L'[') {
            ParseKeyLine(TrimRight(line));
            return;
        }
        if (!key_) return; // values under a missing or invalid key are skipped
        std::wstring name;
        size_t pos;
        if (line[0] == L'@') {
            pos = 1;
        } else if (line[0] == L'"') {
            pos = 1;
            if (!ParseQuoted(line, &pos, &name)) return;
        } else {
            return;
        }
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        if (pos == line.size() || line[pos] != L'=') return;
        ++pos;
        while (pos < line.size() && IsBlank(line[pos]))
            ++pos;
        std::wstring data = line.substr(pos);
        if (data.size() >= 1 && data[0] == L'-' && RestIsEmpty(data.substr(1))) {
            auto& values = key_->values;
            std::wstring folded = Fold(name);
            values.erase(std::remove_if(values.begin(), values.end(),
                                        [&](const Value& v) { return Fold(v.name) == folded; }),
                         values.end());
            return;
        }
        Value value;
        value.name = name;
        if (ParseData(data, index, &value)) SetValue(*key_, std::move(value));
    }

    void ParseKeyLine(const std::wstring& line)
    {
        key_ = nullptr;
        if (line.size() < 2 || line.back() != L']') return;
        std::wstring name = line.substr(1, line.size() - 2);
        bool remove = !name.empty() && name[0] == L'-';
        if (remove) name.erase(0, 1);
        int root;
        std::vector<std::wstring> path;
        if (!ParseKeyName(name, &root, &path)) return;
        if (remove) {
            if (path.empty()) return; // a root cannot be deleted
            registry_.DeleteTree(root, path);
            return;
        }
        registry_.Create(root, path, &key_);
    }

    bool ParseData(const std::wstring& data, size_t* index, Value* value)
    {
        if (!data.empty() && data[0] == L'"') {
            size_t pos = 1;
            std::wstring text;
            if (!ParseQuoted(data, &pos, &text) || !RestIsEmpty(data.substr(pos))) return false;
            value->type = REG_SZ;
            value->data = Utf16Bytes(text.c_str(), text.size() + 1); // with its terminator
            return true;
        }
        if (data.compare(0, 6, L"dword:") == 0) {
            size_t pos = 6;
            uint32_t number = 0;
            size_t digits = 0;
            while (pos < data.size() && HexDigit(data[pos]) >= 0 && digits < 8) {
                number = number * 16 + static_cast<uint32_t>(HexDigit(data[pos++]));
                ++digits;
            }
            if (digits == 0 || !RestIsEmpty(data.substr(pos))) return false;
            value->type = REG_DWORD;
            value->data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                           static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
            return true;
        }
        if (data.compare(0, 3, L"hex") != 0) return false;
        size_t pos = 3;
        DWORD type = REG_BINARY;
        if (pos < data.size() && data[pos] == L'(') {
            ++pos;
            type = 0;
            size_t digits = 0;
            while (pos < data.size() && HexDigit(data[pos]) >= 0 && digits < 8) {
                type = type * 16 + static_cast<DWORD>(HexDigit(data[pos++]));
                ++digits;
            }
            if (digits == 0 || pos == data.size() || data[pos] != L')') return false;
            ++pos;
        }
        if (pos == data.size() || data[pos] != L':') return false;
        std::wstring hex = TrimRight(data.substr(pos + 1));
        // "\" at the end of a line carries the bytes on into the next one.
        while (!hex.empty() && hex.back() == L'\\') {
            hex.pop_back();
            size_t next = *index + 1;
            while (next < lines_.size() && TrimLeft(lines_[next]).compare(0, 1, L";") == 0)
                ++next;
            if (next >= lines_.size()) break;
            *index = next;
            hex += TrimRight(TrimLeft(lines_[next]));
        }
        std::vector<BYTE> bytes;
        if (!ParseHexBytes(hex, &bytes)) return false;
        if (regedit4_ && (type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
            // REGEDIT4 keeps these as narrow text.
            std::wstring text = Utf8ToWide(std::string(bytes.begin(), bytes.end()));
            bytes = Utf16Bytes(text.data(), text.size());
        }
        value->type = type;
        value->data = std::move(bytes);
        return true;
    }

    const std::vector<std::wstring>& lines_;
    Registry& registry_;
    Key* key_ = nullptr;
    bool regedit4_ = false;
};

// ---- Writing .reg text ----------------------------------------------------------------------

// Every character the reader decodes from an escape is written as that escape, so that no
// name ends its quotes early or starts a line of its own.
std::wstring Escaped(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        const Escape* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                            [c](const Escape& e) { return e.meant == c; });
        if (escape != std::end(kEscapes)) {
            out.push_back(L'\\');
            out.push_back(escape->written);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// A REG_SZ that regedit can write as "text": terminated once, no other NUL, no control characters.
bool IsPlainString(const Value& value, std::wstring* text)
{
    if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return false;
    std::u16string units = Utf16Units(value.data);
    if (units.back() != u'\0') return false;
    units.pop_back();
    for (char16_t u : units)
        if (u < 0x20) return false;
    *text = FromUtf16(units);
    return true;
}

std::wstring HexText(DWORD type, const std::vector<BYTE>& data, size_t lineLength)
{
    std::wstring out = type == REG_BINARY ? L"hex:" : FormatWide(L"hex(%x):", type);
    lineLength += out.size();
    for (size_t i = 0; i < data.size(); ++i) {
        out += FormatWide(L"%02x", data[i]);
        if (i + 1 == data.size()) break;
        out += L',';
        lineLength += 3;
        if (lineLength >= kHexLineLimit) {
            out += L"\\\r\n  ";
            lineLength = 2;
        }
    }
    return out;
}

std::wstring ValueLine(const Value& value)
{
    std::wstring line = value.name.empty() ? L"@=" : L"\"" + Escaped(value.name) + L"\"=";
    std::wstring text;
    if (IsPlainString(value, &text)) {
        line += L"\"" + Escaped(text) + L"\"";
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        uint32_t number = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                          (static_cast<uint32_t>(value.data[3]) << 24);
        line += FormatWide(L"dword:%08x", number);
    } else {
        line += HexText(value.type, value.data, line.size());
    }
    return line + L"\r\n";
}

std::string EncodeRegFile(const Registry& registry)
{
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n\r\n";
    for (const auto& [id, key] : registry.keys) {
        if (id.folded.empty() && key.values.empty()) continue;
        text += L"[";
        text += kRootNames[id.root];
        for (const std::wstring& part : key.path)
            text += L"\\" + part;
        text += L"]\r\n";
        std::vector<const Value*> values;
        for (const Value& value : key.values)
            values.push_back(&value);
        std::sort(values.begin(), values.end(),
                  [](const Value* a, const Value* b) { return zhost::CompareNames(a->name, b->name) < 0; });
        for (const Value* value : values)
            text += ValueLine(*value);
        text += L"\r\n";
    }
    std::vector<BYTE> bytes = Utf16Bytes(text.data(), text.size());
    std::string out = "\xFF\xFE";
    out.append(bytes.begin(), bytes.end());
    return out;
}

bool ParseRegistryFile(const std::string& bytes, Registry* registry)
{
    std::vector<std::wstring> lines = SplitLines(DecodeFileText(bytes));
    return RegFileParser(lines, *registry).Run();
}

} // namespace

namespace zhost {

bool RewriteRegistryFile(const std::string& bytes, std::string* rewritten)
{
    Registry registry;
    if (!ParseRegistryFile(bytes, &registry)) return false;
    *rewritten = EncodeRegFile(registry);
    return true;
}

} // namespace zhost

namespace {

// ---- The file ---------------------------------------------------------------------------------

// Reading makes no folder: a device whose registry is only read stays as it was.
std::string RegistryFile(bool forWriting)
{
    return forWriting ? zhost::StateFilePath("registry.reg")
                      : (fs::path(zhost::DeviceRoot()) / ".state" / "registry.reg").string();
}

// A missing file is an empty registry. One that cannot be read or parsed is reported and left
// alone: nothing is ever written over it.
LSTATUS Load(Registry* registry)
{
    std::string path = RegistryFile(false);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return ERROR_SUCCESS;
    uintmax_t size = fs::file_size(path, ec);
    std::string problem;
    std::ostringstream bytes;
    if (ec) {
        problem = "cannot be read";
    } else if (size > kMaxFileBytes) {
        problem = "is larger than 16 MB";
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in || (size > 0 && !(bytes << in.rdbuf()))) problem = "cannot be read";
    }
    if (problem.empty() && !ParseRegistryFile(bytes.str(), registry)) problem = "is not a registry file";
    if (problem.empty()) return ERROR_SUCCESS;
    std::fprintf(stderr, "registry: %s %s; it is left as it is\n", path.c_str(), problem.c_str());
    return kErrorBadDb;
}

// Written beside, flushed to disk and renamed over the old file, so that neither a reader nor a
// power cut ever meets half a registry.
LSTATUS Save(const Registry& registry)
{
    std::string path = RegistryFile(true);
    std::string temporary = path + ".new";
    std::string bytes = EncodeRegFile(registry);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return kErrorWriteFault;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool written = done == bytes.size() && fsync(fd) == 0;
    if (close(fd) != 0) written = false;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return kErrorWriteFault;
    }
    return ERROR_SUCCESS;
}

// ---- Handles --------------------------------------------------------------------------------

struct OpenKey : HostHandle {
    static constexpr Kind kKind = Kind::RegistryKey;
    OpenKey(int root, std::vector<std::wstring> path) : HostHandle(kKind), root(root), path(std::move(path))
    {
    }
    int root;
    std::vector<std::wstring> path;
};

std::mutex& Lock()
{
    static std::mutex mutex;
    return mutex;
}

int PredefinedRoot(HKEY key)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(key);
    if (value >= 0x80000000u && value < 0x80000000u + kRootCount)
        return static_cast<int>(value - 0x80000000u);
    return -1;
}

// Root and path behind a key handle; false for anything that is not a live key.
bool Resolve(HKEY key, int* root, std::vector<std::wstring>* path)
{
    int predefined = PredefinedRoot(key);
    if (predefined >= 0) {
        *root = predefined;
        path->clear();
        return true;
    }
    auto* open = zhost::Lookup<OpenKey>(key);
    if (!open) return false;
    *root = open->root;
    *path = open->path;
    return true;
}

// Whether the file can keep a name as given: its UTF-16 must read back as the same text (no
// value beyond U+10FFFF, no surrogates that would join), and a key's name, written bare between
// brackets, holds no line break.
bool FileKeepsName(const std::wstring& name, bool isKey)
{
    if (isKey && name.find_first_of(L"\r\n") != std::wstring::npos) return false;
    return FromUtf16(WideToUtf16(name)) == name;
}

// Appends the components of `subKey`; empty components ("a\\b", a trailing "\") are skipped.
LSTATUS AppendSubKey(LPCWSTR subKey, std::vector<std::wstring>* path)
{
    if (!subKey) return ERROR_SUCCESS;
    if (subKey[0] == L'\\') return kErrorBadPathname;
    std::wstring part;
    for (const wchar_t* p = subKey;; ++p) {
        if (*p == L'\\' || *p == L'\0') {
            if (part.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
            if (!part.empty()) path->push_back(part);
            part.clear();
            if (*p == L'\0') break;
        } else {
            part.push_back(*p);
        }
    }
    return ERROR_SUCCESS;
}

// The registry as stored and the key behind a handle in it.
struct KeyInRegistry {
    Registry registry;
    int root = 0;
    std::vector<std::wstring> path;
    Key* key = nullptr;
};

// ERROR_INVALID_HANDLE for anything but a predefined root or a key this process opened; the
// key deleted since it was opened as Windows reports it.
LSTATUS LoadKey(HKEY handle, KeyInRegistry* out)
{
    if (!Resolve(handle, &out->root, &out->path)) return ERROR_INVALID_HANDLE;
    if (LSTATUS status = Load(&out->registry)) return status;
    out->key = out->registry.Find(out->root, out->path);
    return out->key ? ERROR_SUCCESS : kErrorKeyDeleted;
}

HKEY NewHandle(HKEY base, int root, const std::vector<std::wstring>& path, size_t baseDepth)
{
    // Naming a predefined root itself gives that root back.
    if (PredefinedRoot(base) >= 0 && path.size() == baseDepth && path.empty()) return base;
    return static_cast<HKEY>(zhost::RegisterHandle(new OpenKey(root, path)));
}

// A value's type and data as RegQueryValueExW gives them: a null buffer asks for the size.
LSTATUS GiveValue(const Value& value, LPDWORD type, LPBYTE data, LPDWORD size)
{
    std::vector<BYTE> bytes = value.data;
    if (IsStringType(value.type)) {
        std::wstring text = FromUtf16(Utf16Units(value.data));
        bytes.resize(text.size() * sizeof(WCHAR));
        if (!text.empty()) std::memcpy(bytes.data(), text.data(), bytes.size());
    }
    if (type) *type = value.type;
    if (!size) return ERROR_SUCCESS;
    DWORD needed = static_cast<DWORD>(bytes.size());
    bool fits = *size >= needed;
    *size = needed;
    if (!data) return ERROR_SUCCESS;
    if (!fits) return ERROR_MORE_DATA;
    if (needed) std::memcpy(data, bytes.data(), needed);
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegCreateKeyExW(HKEY root, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry base;
    if (LSTATUS status = LoadKey(root, &base)) return status;
    std::vector<std::wstring> path = base.path;
    if (LSTATUS status = AppendSubKey(subKey, &path)) return status;
    for (size_t i = base.path.size(); i < path.size(); ++i)
        if (!FileKeepsName(path[i], true)) return ERROR_INVALID_PARAMETER;
    Key* key;
    bool created = base.registry.Create(base.root, path, &key);
    if (created) {
        if (LSTATUS status = Save(base.registry)) return status;
    }
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(root, base.root, path, base.path.size());
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry base;
    if (LSTATUS status = LoadKey(root, &base)) return status;
    std::vector<std::wstring> path = base.path;
    if (LSTATUS status = AppendSubKey(subKey, &path)) return status;
    Key* key = base.registry.Find(base.root, path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // The stored spelling, as Windows keeps it.
    if (!path.empty()) path = key->path;
    *result = NewHandle(root, base.root, path, base.path.size());
    return ERROR_SUCCESS;
}

LSTATUS RegSetValueExW(HKEY handle, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    if (!data && size) return ERROR_INVALID_PARAMETER;
    Value value;
    value.name = name ? name : L"";
    if (!FileKeepsName(value.name, false)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry opened;
    if (LSTATUS status = LoadKey(handle, &opened)) return status;
    value.type = type;
    if (IsStringType(type) && size >= sizeof(WCHAR)) {
        const WCHAR* text = reinterpret_cast<const WCHAR*>(data);
        size_t chars = size / sizeof(WCHAR);
        // Windows adds a terminator that the size left out when one follows the data.
        if (text[chars - 1] != L'\0' && text[chars] == L'\0') ++chars;
        value.data = Utf16Bytes(text, chars);
    } else if (!IsStringType(type) && size) {
        value.data.assign(data, data + size);
    }
    SetValue(*opened.key, std::move(value));
    return Save(opened.registry);
}

LSTATUS RegQueryValueExW(HKEY handle, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry opened;
    if (LSTATUS status = LoadKey(handle, &opened)) return status;
    Value* value = FindValue(*opened.key, name ? name : L"");
    if (!value) return ERROR_FILE_NOT_FOUND;
    return GiveValue(*value, type, data, size);
}

LSTATUS RegEnumValueW(HKEY handle, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size)
{
    if (!name || !nameLength || reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry opened;
    if (LSTATUS status = LoadKey(handle, &opened)) return status;
    if (index >= opened.key->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& value = opened.key->values[index];
    if (*nameLength <= value.name.size()) return ERROR_MORE_DATA;
    std::copy(value.name.begin(), value.name.end(), name);
    name[value.name.size()] = L'\0';
    *nameLength = static_cast<DWORD>(value.name.size());
    return GiveValue(value, type, data, size);
}

LSTATUS RegDeleteValueW(HKEY handle, LPCWSTR name)
{
    std::lock_guard<std::mutex> guard(Lock());
    KeyInRegistry opened;
    if (LSTATUS status = LoadKey(handle, &opened)) return status;
    Value* value = FindValue(*opened.key, name ? name : L"");
    if (!value) return ERROR_FILE_NOT_FOUND;
    opened.key->values.erase(opened.key->values.begin() + (value - opened.key->values.data()));
    return Save(opened.registry);
}

LSTATUS RegCloseKey(HKEY handle)
{
    if (PredefinedRoot(handle) >= 0) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(Lock());
    return zhost::ReleaseHandle(handle, OpenKey::kKind) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
