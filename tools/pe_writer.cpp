// Writes small PE files with a version resource (see pe_writer.h).
#include "pe_writer.h"

#include "common/text_encoding.h"

namespace pe_writer {
namespace {

// Builds two things in memory: a version resource block and a small PE image that carries it.
// BuildVersionInfo works from the inside out, because each block stores its own total length:
// TextNode makes the strings, Node wraps them into tables and finally into the root. BuildPe puts
// that block, or bytes supplied by the caller, behind an 88-byte resource directory and then fills
// in headers whose sizes come from the finished section. The functions share no state and assign
// their output only on success, so a failed call leaves the caller's result as it was.
constexpr uint32_t kSectionAlignment = 0x1000;
constexpr uint32_t kFileAlignment = 0x200;
// The section's address is kHeadersSize rounded up to kSectionAlignment, while its file offset is
// kHeadersSize itself. Section offset 88 is therefore address 0x1058 but file offset 0x258.
constexpr uint32_t kResourceRva = 0x1000;
// Must hold all the headers and stay a multiple of kFileAlignment. The larger case, PE32+, needs
// 64 + 24 + 240 + 40 = 368 of these 512 bytes.
constexpr uint32_t kHeadersSize = 0x200;
constexpr uint32_t kDosHeaderSize = 0x40;

// Overwrites two existing bytes, little-endian on every host, and drops bits above 16. The string
// must already reach past at + 1, so buffers are sized before the Put calls.
void Put16(std::string* s, size_t at, uint32_t v)
{
    (*s)[at] = static_cast<char>(v & 0xff);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string* s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xffff);
    Put16(s, at + 2, v >> 16);
}
void Put64(std::string* s, size_t at, uint64_t v)
{
    Put32(s, at, static_cast<uint32_t>(v));
    Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
}
void Append16(std::string* s, uint32_t v)
{
    s->push_back(static_cast<char>(v & 0xff));
    s->push_back(static_cast<char>((v >> 8) & 0xff));
}
void Append32(std::string* s, uint32_t v)
{
    Append16(s, v & 0xffff);
    Append16(s, v >> 16);
}
// Counts from the start of this string, not of the file. Nesting still works, because a parent
// pads itself before it appends a child.
void PadTo4(std::string* s)
{
    while (s->size() % 4)
        s->push_back('\0');
}
uint32_t AlignUp(uint32_t v, uint32_t a)
{
    return (v + a - 1) / a * a;
}

// One version node: header, key, value and children, each part aligned to 4 bytes.
bool Node(const std::u16string& key, uint16_t type, const std::string& value, uint16_t valueLength,
          const std::vector<std::string>& children, std::string* out, std::string* error)
{
    // Reserves the three 16-bit header fields. They are patched at the end, since the first is the
    // node's total length.
    std::string node(6, '\0');
    for (char16_t unit : key)
        Append16(&node, unit);
    Append16(&node, 0);
    // For the root, 6 header bytes, 15 key characters and the NUL make 38 bytes, padded to 40,
    // where the fixed info then starts.
    PadTo4(&node);
    node += value;
    for (const std::string& child : children) {
        // Padding goes before a child and not after the last one, so the stored length has no
        // padded tail.
        PadTo4(&node);
        node += child;
    }
    if (node.size() > 0xffff) {
        if (error) *error = "version resource too large (a block exceeds 65535 bytes)";
        return false;
    }
    Put16(&node, 0, static_cast<uint32_t>(node.size()));
    // The unit depends on the type: binary values (0) count bytes, text values (1) count UTF-16
    // units.
    Put16(&node, 2, valueLength);
    Put16(&node, 4, type);
    *out = std::move(node);
    return true;
}

bool TextNode(const std::string& key, const std::string& value, std::string* out, std::string* error)
{
    const std::u16string units = Utf8ToUtf16(value);
    // Keeps room for the NUL: 65534 units plus one still fit 16 bits. Node then applies the
    // stricter limit, in bytes, to the whole block.
    if (units.size() >= 0xffff) {
        if (error) *error = "string value too long";
        return false;
    }
    std::string bytes;
    uint16_t length = 0;
    if (!units.empty()) {
        for (char16_t unit : units)
            Append16(&bytes, unit);
        Append16(&bytes, 0);
        // For "2.05" this is 5 units, although the value occupies 10 bytes.
        length = static_cast<uint16_t>(units.size() + 1);
    }
    return Node(Utf8ToUtf16(key), 1, bytes, length, {}, out, error);
}

} // namespace

bool BuildVersionInfo(const VersionFields& wanted, std::string* out, std::string* error)
{
    std::string fixed;
    if (wanted.fixedInfo) {
        Append32(&fixed, 0xfeef04bd); // signature
        Append32(&fixed, 0x00010000); // structure version 1.0
        Append32(&fixed, (uint32_t(wanted.fileVersion[0]) << 16) | wanted.fileVersion[1]);
        Append32(&fixed, (uint32_t(wanted.fileVersion[2]) << 16) | wanted.fileVersion[3]);
        Append32(&fixed, (uint32_t(wanted.productVersion[0]) << 16) | wanted.productVersion[1]);
        Append32(&fixed, (uint32_t(wanted.productVersion[2]) << 16) | wanted.productVersion[3]);
        Append32(&fixed, 0x3f);       // flags mask
        Append32(&fixed, 0);          // flags
        Append32(&fixed, 0x00040004); // VOS_NT_WINDOWS32
        Append32(&fixed, 1);          // VFT_APP
        Append32(&fixed, 0);          // subtype
        Append32(&fixed, 0);          // date
        Append32(&fixed, 0);
    }

    std::vector<std::string> blocks;
    if (!wanted.tables.empty()) {
        std::vector<std::string> tables;
        for (const StringTable& table : wanted.tables) {
            std::vector<std::string> strings;
            for (const auto& entry : table.strings) {
                std::string node;
                if (!TextNode(entry.first, entry.second, &node, error)) return false;
                strings.push_back(std::move(node));
            }
            std::string node;
            if (!Node(Utf8ToUtf16(table.key), 1, std::string(), 0, strings, &node, error)) return false;
            tables.push_back(std::move(node));
        }
        std::string node;
        if (!Node(u"StringFileInfo", 1, std::string(), 0, tables, &node, error)) return false;
        blocks.push_back(std::move(node));
    }
    if (wanted.varFileInfo) {
        std::string pairs;
        for (const auto& translation : wanted.translations) {
            Append16(&pairs, translation.first);
            Append16(&pairs, translation.second);
        }
        // Must come before the cast to 16 bits below, which would silently wrap. At 4 bytes a
        // pair, up to 16320 translations pass.
        if (pairs.size() > 0xff00) {
            if (error) *error = "too many translations";
            return false;
        }
        std::string var, node;
        if (!Node(u"Translation", 0, pairs, static_cast<uint16_t>(pairs.size()), {}, &var, error))
            return false;
        if (!Node(u"VarFileInfo", 1, std::string(), 0, {var}, &node, error)) return false;
        blocks.push_back(std::move(node));
    }
    return Node(u"VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()), blocks, out, error);
}

bool BuildPe(const PeFile& wanted, std::string* out, std::string* error, PeLayout* layout)
{
    std::string resource;
    if (wanted.withVersion) {
        if (!wanted.rawVersion.empty()) {
            resource = wanted.rawVersion;
        } else if (!BuildVersionInfo(wanted.version, &resource, error)) {
            return false;
        }
    } else {
        resource = std::string("\x01\x02\x03\x04", 4);
    }
    // Applies to raw bytes as well, and keeps the 32-bit sizes and roundings below from
    // overflowing.
    if (resource.size() > 0x1000000) {
        if (error) *error = "resource too large";
        return false;
    }
    uint32_t language = 0;
    if (wanted.resourceLanguage >= 0)
        language = static_cast<uint32_t>(wanted.resourceLanguage) & 0xffff;
    else if (!wanted.version.translations.empty())
        language = wanted.version.translations.front().first;

    // Resource section: three directory levels of one entry each, the data entry, the data.
    const uint32_t type = wanted.withVersion ? 16 : 10; // RT_VERSION, or RT_RCDATA for "no version"
    // Each directory level takes 24 bytes (16 of header, 8 of entry), at 0, 24 and 48. The 16-byte
    // data entry follows at 72, so the data starts at 88.
    std::string section(88, '\0');
    Put16(&section, 14, 1);
    Put32(&section, 16, type);
    // The high bit says that the offset leads to another directory. The third level's offset 72
    // lacks it and so leads to the data entry.
    Put32(&section, 20, 0x80000000u | 24);
    Put16(&section, 24 + 14, 1);
    Put32(&section, 24 + 16, 1);
    Put32(&section, 24 + 20, 0x80000000u | 48);
    Put16(&section, 48 + 14, 1);
    Put32(&section, 48 + 16, language);
    Put32(&section, 48 + 20, 72);
    // An address in the loaded image, unlike the directory offsets, which count from the start of
    // the section.
    Put32(&section, 72, kResourceRva + 88);
    Put32(&section, 76, static_cast<uint32_t>(resource.size()));
    section += resource;
    // Taken before the padding, so the virtual size is the exact content. A 600-byte resource
    // gives 688 here, a raw size of 1024 and an image size of 0x2000.
    const uint32_t virtualSize = static_cast<uint32_t>(section.size());
    const uint32_t rawSize = AlignUp(virtualSize, kFileAlignment);
    section.resize(rawSize, '\0');

    const bool plus = wanted.pe32Plus;
    const uint32_t optionalSize = plus ? 240 : 224;
    const size_t pe = kDosHeaderSize;
    const size_t optional = pe + 24;
    const size_t sectionTable = optional + optionalSize;
    std::string file(kHeadersSize, '\0');

    // DOS header: only what loaders look at.
    file[0] = 'M';
    file[1] = 'Z';
    Put16(&file, 2, 0x90);
    Put16(&file, 4, 3);
    Put16(&file, 8, 4);
    Put16(&file, 12, 0xffff);
    Put16(&file, 16, 0xb8);
    Put16(&file, 24, 0x40);
    Put32(&file, 0x3c, static_cast<uint32_t>(pe));

    file[pe] = 'P';
    file[pe + 1] = 'E';
    Put16(&file, pe + 4, wanted.machine);
    Put16(&file, pe + 6, 1); // one section
    Put16(&file, pe + 20, optionalSize);
    Put16(&file, pe + 22, plus ? 0x0022 : 0x0103); // executable; 32-bit machine / large address aware

    const uint32_t imageSize = kSectionAlignment + AlignUp(virtualSize, kSectionAlignment);
    const bool ce = wanted.machine == kMachineArm || wanted.machine == 0x01c2;
    Put16(&file, optional, plus ? 0x20b : 0x10b);
    file[optional + 2] = 8;                               // linker version
    Put32(&file, optional + 8, rawSize);                  // initialised data
    Put32(&file, optional + 20, kResourceRva);            // base of code
    // Only PE32 has this field. In PE32+ the 8-byte image base starts at the same offset, so
    // writing both would corrupt it.
    if (!plus) Put32(&file, optional + 24, kResourceRva); // base of data
    if (plus)
        Put64(&file, optional + 24, 0x140000000ull);
    else
        Put32(&file, optional + 28, 0x10000);
    Put32(&file, optional + 32, kSectionAlignment);
    Put32(&file, optional + 36, kFileAlignment);
    Put16(&file, optional + 40, 4);          // operating system version
    Put16(&file, optional + 48, ce ? 4 : 5); // subsystem version
    Put16(&file, optional + 50, ce ? 20 : 1);
    Put32(&file, optional + 56, imageSize);
    Put32(&file, optional + 60, kHeadersSize);
    Put16(&file, optional + 68, ce ? 9 : 2); // Windows CE GUI / Windows GUI
    if (plus) {
        Put64(&file, optional + 72, 0x100000);
        Put64(&file, optional + 80, 0x1000);
        Put64(&file, optional + 88, 0x100000);
        Put64(&file, optional + 96, 0x1000);
        Put32(&file, optional + 108, 16);
    } else {
        Put32(&file, optional + 72, 0x100000);
        Put32(&file, optional + 76, 0x1000);
        Put32(&file, optional + 80, 0x100000);
        Put32(&file, optional + 84, 0x1000);
        Put32(&file, optional + 92, 16);
    }
    const size_t directories = optional + (plus ? 112 : 96);
    // Entry 2 of the data directory is the resource table, and each entry takes 8 bytes.
    Put32(&file, directories + 2 * 8, kResourceRva);
    Put32(&file, directories + 2 * 8 + 4, virtualSize);

    file.replace(sectionTable, 5, ".rsrc");
    Put32(&file, sectionTable + 8, virtualSize);
    Put32(&file, sectionTable + 12, kResourceRva);
    Put32(&file, sectionTable + 16, rawSize);
    Put32(&file, sectionTable + 20, kHeadersSize);
    Put32(&file, sectionTable + 36, 0x40000040u); // initialised data, readable

    file += section;
    if (layout) {
        layout->peHeader = pe;
        layout->optionalHeader = optional;
        layout->sectionTable = sectionTable;
        layout->resourceDirectory = kHeadersSize;
        layout->dataEntry = kHeadersSize + 72;
        layout->versionData = kHeadersSize + 88;
        layout->versionLength = resource.size();
    }
    *out = std::move(file);
    return true;
}

bool ParseVersionNumber(const std::string& text, uint16_t out[4])
{
    // Collected here first, so that out keeps its old values when the text is rejected.
    uint16_t parts[4] = {0, 0, 0, 0};
    size_t part = 0;
    uint32_t value = 0;
    bool digits = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        // The extra turn past the end supplies a NUL that closes the last part as a dot would.
        // "5.1" gives 5, 1, 0, 0, while "5." and an empty text fail for want of digits.
        const char c = i < text.size() ? text[i] : '\0';
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<uint32_t>(c - '0');
            // Tested after each digit, so value never passes 655359 and cannot wrap, however long
            // the text is.
            if (value > 0xffff) return false;
            digits = true;
        } else if (c == '.' || c == '\0') {
            if (!digits || part >= 4) return false;
            parts[part++] = static_cast<uint16_t>(value);
            value = 0;
            digits = false;
        } else {
            return false;
        }
    }
    for (size_t i = 0; i < 4; ++i)
        out[i] = parts[i];
    return true;
}

} // namespace pe_writer
