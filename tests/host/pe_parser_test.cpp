// The host's reader of version resources on files from the card: well-formed files of every
// machine, and broken ones, which must read as "no version resource" without a crash or a read
// outside the bytes given (the sanitizer build checks the latter: inputs lie in buffers of their
// exact size).
#include "host/pe_version.h"
#include "common/wide_format.h"
#include "pe_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using zhost::VersionNode;

// A copy of `bytes` in a heap buffer of exactly that size.
std::unique_ptr<uint8_t[]> Exact(const std::string& bytes)
{
    // An empty input still gets one byte, so there is an element to point at. The size handed to
    // the reader is that of the string, 0 in this case, not that of the allocation.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

// What the programs ask for, through the same steps as the version API: the tree, the block,
// the query. Empty when there is no version resource or no such field.
std::wstring FileVersionOf(const std::string& file,
                           const wchar_t* query = L"\\StringFileInfo\\041204b0\\FileVersion",
                           bool* hasResource = nullptr)
{
    const auto bytes = Exact(file);
    VersionNode root;
    const bool read = zhost::ReadVersionInfo(bytes.get(), file.size(), &root);
    // Set before the early return, because a file without a resource and a resource without the
    // field both come back as an empty string; only this flag tells them apart.
    if (hasResource) *hasResource = read;
    if (!read) return std::wstring();
    const size_t size = zhost::VersionBlockSize(root);
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    // A text no test expects, so a block that fails to write shows up in a failed comparison
    // instead of passing for a missing field.
    if (!zhost::WriteVersionBlock(root, block.get(), size)) return L"<block not written>";
    const void* value = nullptr;
    uint32_t length = 0;
    if (!zhost::QueryVersionBlock(block.get(), query, &value, &length)) return std::wstring();
    std::wstring text(static_cast<const wchar_t*>(value), length);
    return text.substr(0, text.find(L'\0'));
}

bool HasVersion(const std::string& file)
{
    // Only the flag counts; the text found is dropped. A file whose resource reads but lacks a
    // FileVersion string therefore still has a version.
    bool has = false;
    FileVersionOf(file, L"\\", &has);
    return has;
}

// The file's bytes together with the offsets at which the writer put each structure, so that a
// test can overwrite one field without searching for it.
struct Built {
    std::string file;
    pe_writer::PeLayout layout;
};

// The well-formed sample that most tests here start from: one translation, one string table and
// two strings. With the default arguments it is a PE32 file for ARM.
Built KoreanPe(bool pe32Plus = false, uint16_t machine = pe_writer::kMachineArm)
{
    pe_writer::PeFile wanted;
    wanted.machine = machine;
    wanted.pe32Plus = pe32Plus;
    // Language 0x0412 and code page 0x04B0, written as hex digits one after the other, give the
    // key "041204b0" of the string table below. Both must change together.
    wanted.version.translations = {{0x0412, 0x04B0}};
    pe_writer::ParseVersionNumber("1.0.0.3", wanted.version.fileVersion);
    // Strings go in as UTF-8 and are read back as UTF-16: the bytes ED 8E 8C must return as the
    // single unit D38C, so the writer's conversion is exercised as well.
    wanted.version.tables = {
        {"041204b0",
         {{"FileVersion", "1.0.0.3"},
          {"ProductVersion", "\xED\x8E\x8C\xEC\x9B\xA8\xEC\x96\xB4 2.0"}}}}; // 펌웨어 2.0
    Built built;
    std::string error;
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
    // ADD_FAILURE marks the test failed and lets it go on.
    if (!pe_writer::BuildPe(wanted, &built.file, &error, &built.layout)) ADD_FAILURE() << error;
    return built;
}

// Writes the low 16 bits of v, low byte first, and drops the rest. An offset past the end fails
// the test and leaves the string as it was, since the assertion returns from this helper only.
void Put16(std::string* s, size_t at, uint32_t v)
{
    ASSERT_LE(at + 2, s->size());
    (*s)[at] = static_cast<char>(v & 0xff);
    (*s)[at + 1] = static_cast<char>((v >> 8) & 0xff);
}
// The low half goes first, as the format is little-endian: 0x80000018 becomes the bytes 18 00 00
// 80. Each half has its own range check in Put16.
void Put32(std::string* s, size_t at, uint32_t v)
{
    Put16(s, at, v & 0xffff);
    Put16(s, at + 2, v >> 16);
}
// Has no range check of its own, unlike Put16: the caller must pass an offset with four bytes
// behind it.
uint32_t Get32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    // Goes from the highest byte down, shifting the earlier ones up. The cast to uint8_t matters
    // where char is signed: a byte such as 0xF0 would otherwise be extended with ones and
    // overwrite the upper bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// One VS_VERSIONINFO node, for trees the writer would never produce. `length` overrides wLength.
std::string Node(const std::u16string& key, uint16_t type, const std::string& value, uint16_t valueLength,
                 const std::vector<std::string>& children = {}, int length = -1)
{
    // Room for the three 16-bit header fields. They are filled in at the end, because the node's
    // length is known only once its value and children are in place.
    std::string node(6, '\0');
    // The NUL is added to the key itself, so the same loop writes it as two zero bytes.
    for (char16_t c : key + u'\0') {
        node.push_back(static_cast<char>(c & 0xff));
        node.push_back(static_cast<char>(c >> 8));
    }
    // The value starts at a multiple of 4 counted from the start of the node. For "FileVersion"
    // that is 6 + 24 = 30 bytes, padded to 32. Children are placed at multiples of 4 too, so this
    // alignment also holds inside the parent.
    while (node.size() % 4)
        node.push_back('\0');
    node += value;
    for (const std::string& child : children) {
        // Padding goes before a child and never after the last one, so a node's own length may be
        // odd while its next sibling still starts aligned.
        while (node.size() % 4)
            node.push_back('\0');
        node += child;
    }
    // Any length from 0 up replaces the real one, which is how the cases below make nodes that lie
    // about their size; -1 means the true size.
    Put16(&node, 0, length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(node.size()));
    // Taken as given and never compared with the value, so a case can claim more or fewer than are
    // there.
    Put16(&node, 2, valueLength);
    Put16(&node, 4, type);
    return node;
}

// Adds no terminator. Callers that want one append two zero bytes themselves, and some cases leave
// it out on purpose.
std::string Utf16Bytes(const std::u16string& text)
{
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xff));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

// A file whose version resource holds exactly `tree`.
std::string PeWithTree(const std::string& tree)
{
    pe_writer::PeFile wanted;
    // The tree goes through a complete file, so the malformed trees are read by the same path as
    // every other input, directories and section included.
    wanted.rawVersion = tree;
    std::string file, error;
    if (!pe_writer::BuildPe(wanted, &file, &error)) ADD_FAILURE() << error;
    return file;
}

// Both sides of a comparison pass through here, so a failure prints readable UTF-8, and the quotes
// make empty text visible.
std::string Show(const std::wstring& text)
{
    return "\"" + WideToUtf8(text) + "\"";
}

TEST(PeParser, ReadsFilesOfEveryMachineAndBothHeaderKinds)
{
    // The machine does not settle the header kind, as ARM appears here with both, and 0x1234 must
    // read like the others: the reader cannot depend on a list of known machines.
    struct Case {
        const char* name;
        uint16_t machine;
        bool pe32Plus;
    } cases[] = {
        {"ARM", 0x01C0, false},  {"Thumb", 0x01C2, false},           {"ARMv7", 0x01C4, false},
        {"i386", 0x014C, false}, {"ARM PE32+", 0x01C0, true},        {"AMD64", 0x8664, true},
        {"ARM64", 0xAA64, true}, {"unknown machine", 0x1234, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = KoreanPe(c.pe32Plus, c.machine);
        const auto bytes = Exact(built.file);
        VersionNode root;
        ASSERT_TRUE(zhost::ReadVersionInfo(bytes.get(), built.file.size(), &root));
        const zhost::VersionSummary summary = zhost::Summarize(root);
        EXPECT_TRUE(summary.hasFixed);
        EXPECT_EQ(0x00010000u, summary.fixed.fileVersionMS);
        EXPECT_EQ(0x00000003u, summary.fixed.fileVersionLS);
        // Fatal, because the next two lines index the first element.
        ASSERT_EQ(1u, summary.translations.size());
        EXPECT_EQ(0x0412, summary.translations[0].first);
        EXPECT_EQ(0x04B0, summary.translations[0].second);
        EXPECT_EQ(Show(L"1.0.0.3"), Show(FileVersionOf(built.file)));
        // The query spells the table key with a capital B while the file holds "041204b0", so this
        // also checks that keys are matched without regard to case.
        EXPECT_EQ(Show(L"\xD38C\xC6E8\xC5B4 2.0"),
                  Show(FileVersionOf(built.file, L"\\StringFileInfo\\041204B0\\ProductVersion")));
    }
}

// Whatever the cut, the resource is readable exactly when all of its bytes are still there.
TEST(PeParser, FileCutShortAnywhereHasNoVersion)
{
    for (bool plus : {false, true}) {
        const Built built = KoreanPe(plus);
        // The first byte behind the resource. Whatever follows it in the file may be missing
        // without harm, so a cut at exactly this length must still read.
        const size_t needed = built.layout.versionData + built.layout.versionLength;
        for (size_t length = 0; length < built.file.size(); ++length) {
            const bool has = HasVersion(built.file.substr(0, length));
            // Reports only the lengths that disagree, and names the cut, instead of running an
            // expectation for every length of the file.
            if (has != (length >= needed))
                ADD_FAILURE() << (plus ? "PE32+" : "PE32") << " cut at " << length << " of "
                              << built.file.size() << ": " << (has ? "has" : "has no") << " version resource";
        }
    }
}

TEST(PeParser, VersionTreeCutShortIsUnreadable)
{
    const Built built = KoreanPe();
    // The bare tree without the file around it, so the cuts reach the tree parser itself and are
    // not caught earlier by the checks on sections and directories.
    const std::string tree = built.file.substr(built.layout.versionData, built.layout.versionLength);
    for (size_t length = 0; length < tree.size(); ++length) {
        const auto bytes = Exact(tree.substr(0, length));
        VersionNode root;
        if (zhost::ParseVersionInfo(bytes.get(), length, &root))
            ADD_FAILURE() << "tree cut at " << length << " of " << tree.size() << " was read";
    }
    // The counterpart to the loop: a parser that refused everything would pass all the cuts, so
    // the whole tree must be readable.
    VersionNode root;
    const auto whole = Exact(tree);
    EXPECT_TRUE(zhost::ParseVersionInfo(whole.get(), tree.size(), &root));
}

// Headers, directories and entries that point outside the file or nowhere sensible.
TEST(PeParser, BrokenOffsetsLengthsAndCountsMeanNoVersion)
{
    // What a breaking function needs to find its field. The layout is a reference into the sample
    // of the current round, so a Where must not outlive it.
    struct Where {
        const pe_writer::PeLayout& at;
        bool plus;
        size_t size;
    };
    using Break = std::function<void(std::string*, const Where&)>;
    // Each case breaks a single thing in a valid file. The optional header's data directories
    // start at 96 in PE32 and at 112 in PE32+, with their count 4 bytes earlier. The resource
    // entry is the third of 8 bytes each, so its address is at +16 and its size at +20.
    struct Case {
        const char* name;
        Break apply;
    } cases[] = {
        {"no MZ", [](std::string* f, const Where&) { (*f)[0] = 'Z'; }},
        {"e_lfanew far outside", [](std::string* f, const Where&) { Put32(f, 0x3c, 0xFFFFFFF0u); }},
        {"e_lfanew at the last bytes",
         [](std::string* f, const Where& w) { Put32(f, 0x3c, uint32_t(w.size - 2)); }},
        {"no PE signature", [](std::string* f, const Where& w) { (*f)[w.at.peHeader + 1] = 'X'; }},
        {"unknown optional magic",
         [](std::string* f, const Where& w) { Put16(f, w.at.optionalHeader, 0x107); }},
        {"optional header ends before the resource entry",
         [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 20, w.plus ? 112 + 16 : 96 + 16); }},
        {"optional header ends inside the directory count",
         [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 20, w.plus ? 110 : 94); }},
        {"optional header size 0", [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 20, 0); }},
        {"optional header size 65535",
         [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 20, 0xFFFF); }},
        {"two data directories",
         [](std::string* f, const Where& w) { Put32(f, w.at.optionalHeader + (w.plus ? 108 : 92), 2); }},
        {"no sections", [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 6, 0); }},
        {"65535 sections", [](std::string* f, const Where& w) { Put16(f, w.at.peHeader + 6, 0xFFFF); }},
        {"section raw data outside",
         [](std::string* f, const Where& w) { Put32(f, w.at.sectionTable + 20, 0xFFFFFE00u); }},
        {"section raw size 0", [](std::string* f, const Where& w) { Put32(f, w.at.sectionTable + 16, 0); }},
        {"section at another address",
         [](std::string* f, const Where& w) { Put32(f, w.at.sectionTable + 12, 0x2000); }},
        {"section address near 4 GiB",
         [](std::string* f, const Where& w) { Put32(f, w.at.sectionTable + 12, 0xFFFFFF00u); }},
        {"resource directory address 0",
         [](std::string* f, const Where& w) { Put32(f, w.at.optionalHeader + (w.plus ? 112 : 96) + 16, 0); }},
        {"resource directory size 0",
         [](std::string* f, const Where& w) { Put32(f, w.at.optionalHeader + (w.plus ? 112 : 96) + 20, 0); }},
        {"resource directory outside every section",
         [](std::string* f, const Where& w) {
             Put32(f, w.at.optionalHeader + (w.plus ? 112 : 96) + 16, 0x7FFFFFF0u);
         }},
        {"resource directory at the section's last bytes",
         [](std::string* f, const Where& w) {
             // Taking 0x1000 as the section's address, this leaves 8 bytes before the section's
             // end, fewer than the 16 of a directory header.
             const uint32_t last = 0x1000 + Get32(*f, w.at.sectionTable + 16) - 8;
             Put32(f, w.at.optionalHeader + (w.plus ? 112 : 96) + 16, last);
         }},
        {"type entry points to data",
         [](std::string* f, const Where& w) { Put32(f, w.at.resourceDirectory + 20, 24); }},
        {"type subdirectory outside",
         [](std::string* f, const Where& w) { Put32(f, w.at.resourceDirectory + 20, 0xFFFFFFF0u); }},
        {"type subdirectory is the root (loop)",
         [](std::string* f, const Where& w) { Put32(f, w.at.resourceDirectory + 20, 0x80000000u); }},
        {"name subdirectory is itself (loop)",
         [](std::string* f, const Where& w) {
             // Each directory here is a 16-byte header and one 8-byte entry, so the three levels
             // lie at 0, 24 and 48, and an entry's offset field is at +20. The high bit marks a
             // subdirectory; this entry leads back to its own directory.
             Put32(f, w.at.resourceDirectory + 24 + 20, 0x80000000u | 24);
         }},
        {"language entry is a directory",
         [](std::string* f, const Where& w) {
             Put32(f, w.at.resourceDirectory + 48 + 20, 0x80000000u | 48);
         }},
        {"data entry outside",
         [](std::string* f, const Where& w) { Put32(f, w.at.resourceDirectory + 48 + 20, 0x7FFFFFF0u); }},
        {"data entry at the section's last bytes",
         [](std::string* f, const Where& w) {
             // The high bit is clear, so this is a data entry, but only 8 of its 16 bytes are left
             // in the section.
             Put32(f, w.at.resourceDirectory + 48 + 20, Get32(*f, w.at.sectionTable + 16) - 8);
         }},
        {"65535 named and 65535 id entries",
         [](std::string* f, const Where& w) { Put32(f, w.at.resourceDirectory + 12, 0xFFFFFFFFu); }},
        {"no entries", [](std::string* f, const Where& w) { Put16(f, w.at.resourceDirectory + 14, 0); }},
        {"only a named entry of type 16",
         [](std::string* f, const Where& w) {
             // The entry is now counted as named instead of numbered, and its high bit makes the
             // 16 an offset to a name. It must not be taken for the type with id 16.
             Put16(f, w.at.resourceDirectory + 12, 1);
             Put16(f, w.at.resourceDirectory + 14, 0);
             Put32(f, w.at.resourceDirectory + 16, 0x80000000u | 16);
         }},
        {"data address outside",
         [](std::string* f, const Where& w) { Put32(f, w.at.dataEntry, 0xFFFFFFF0u); }},
        {"data size 0", [](std::string* f, const Where& w) { Put32(f, w.at.dataEntry + 4, 0); }},
        {"data size beyond the section",
         [](std::string* f, const Where& w) { Put32(f, w.at.dataEntry + 4, 0x7FFFFFFFu); }},
        {"data address plus size wraps",
         [](std::string* f, const Where& w) {
             // In 32 bits the end would be 0xFFFFFF00 + 0x200 = 0x100, which looks small and
             // valid. A range check on the wrapped sum would let it through.
             Put32(f, w.at.dataEntry, 0xFFFFFF00u);
             Put32(f, w.at.dataEntry + 4, 0x200);
         }},
        {"root longer than the data",
         [](std::string* f, const Where& w) {
             // From here on the cases damage the version tree. The root's key is 15 characters, so
             // its header and key take 6 + 32 = 38 bytes, padded to 40. The 52 bytes of fixed
             // information follow, and the first child starts at 40 + 52.
             Put16(f, w.at.versionData, uint32_t(w.at.versionLength + 4));
         }},
        {"root shorter than its header",
         [](std::string* f, const Where& w) { Put16(f, w.at.versionData, 4); }},
        {"root length 0", [](std::string* f, const Where& w) { Put16(f, w.at.versionData, 0); }},
        {"root key without its NUL",
         [](std::string* f, const Where& w) { Put16(f, w.at.versionData, 6 + 30); }},
        {"first child longer than the root",
         [](std::string* f, const Where& w) { Put16(f, w.at.versionData + 40 + 52, 0xFFF0); }},
        {"first child of length 0",
         [](std::string* f, const Where& w) { Put16(f, w.at.versionData + 40 + 52, 0); }},
        {"first child of length 5",
         [](std::string* f, const Where& w) { Put16(f, w.at.versionData + 40 + 52, 5); }},
    };
    for (bool plus : {false, true}) {
        const Built built = KoreanPe(plus);
        // Shows that the untouched sample reads. Otherwise "no version" below could come from a
        // bad sample and not from the break.
        ASSERT_EQ(Show(L"1.0.0.3"), Show(FileVersionOf(built.file)));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(plus ? "PE32+: " : "PE32: ") + c.name);
            // A fresh copy for every case, so breaks do not add up.
            std::string file = built.file;
            c.apply(&file, Where{built.layout, plus, file.size()});
            // The text after << is evaluated only on failure, so the second read costs nothing
            // when the case passes.
            EXPECT_FALSE(HasVersion(file)) << "value read: " << Show(FileVersionOf(file));
        }
    }
}

TEST(PeParser, FileWithoutVersionResourceHasNone)
{
    pe_writer::PeFile wanted;
    wanted.withVersion = false;
    std::string file, error;
    ASSERT_TRUE(pe_writer::BuildPe(wanted, &file, &error)) << error;
    EXPECT_FALSE(HasVersion(file));
    // Three inputs that end the search early: no bytes at all, the two magic bytes with nothing
    // behind them, and a long run of zeros without the magic.
    EXPECT_FALSE(HasVersion(""));
    EXPECT_FALSE(HasVersion("MZ"));
    EXPECT_FALSE(HasVersion(std::string(4096, '\0')));
}

// Trees the writer never makes: whatever walks outside its node is unreadable; lengths of
// values that overrun their node are cut to it, as they are not structure.
TEST(PeParser, MalformedTrees)
{
    // A text value's length counts characters: "2.0" and its NUL make 4, although they take 8
    // bytes.
    const std::string fileVersion = Node(u"FileVersion", 1, Utf16Bytes(u"2.0") + std::string(2, '\0'), 4);
    // `tail`: bytes inside the table after its last string.
    auto wrap = [](const std::vector<std::string>& strings, const std::string& tail = "") {
        std::string table = Node(u"041204b0", 1, "", 0, strings);
        table += tail;
        // The tail was appended after Node had stored the length. Written again, the length puts
        // the tail inside the table, where the parser looks for another string.
        Put16(&table, 0, static_cast<uint32_t>(table.size()));
        // The bytes are 0x0412 and 0x04B0, low byte first. None of them is zero, so the literal
        // arrives whole as a std::string.
        const std::string translation = Node(u"Translation", 0, "\x12\x04\xB0\x04", 4);
        return Node(
            u"VS_VERSION_INFO", 0, "", 0,
            {Node(u"StringFileInfo", 1, "", 0, {table}), Node(u"VarFileInfo", 1, "", 0, {translation})});
    };
    // Twelve wrappers, with the string inside them and the root, StringFileInfo and the table
    // above, make 16 levels, every one of them well formed. Only a limit on depth can refuse this
    // tree.
    std::string deep = fileVersion;
    for (int level = 0; level < 12; ++level)
        deep = Node(u"x", 1, "", 0, {deep});

    // Value lengths are forgiving: 0xFFFF on a node with 6 value bytes is cut to those 6 and reads
    // "2.0". With value length 0 the same bytes are taken for a child, whose length field is the
    // character '2', 0x32 = 50, far more than the 6 bytes left.
    struct Case {
        const char* name;
        std::string tree;
        // For a table's tail, 3 bytes are too few for a 6-byte header and are ignored as padding,
        // while 8 zero bytes hold a header of length 0, which makes the tree unreadable.
        bool readable;
        const wchar_t* value; // FileVersion under 041204b0, when readable
    } cases[] = {
        {"as written", wrap({fileVersion}), true, L"2.0"},
        {"value length in bytes",
         wrap({Node(u"FileVersion", 1, Utf16Bytes(u"2.0") + std::string(2, '\0'), 8)}), true, L"2.0"},
        {"value length past the node", wrap({Node(u"FileVersion", 1, Utf16Bytes(u"2.0"), 0xFFFF)}), true,
         L"2.0"},
        {"value length 0", wrap({Node(u"FileVersion", 1, "", 0)}), true, L""},
        // The bytes after a value are its node's children; these ones overrun it.
        {"value bytes beyond value length 0", wrap({Node(u"FileVersion", 1, Utf16Bytes(u"2.0"), 0)}), false,
         nullptr},
        {"text stored as binary",
         wrap({Node(u"FileVersion", 0, Utf16Bytes(u"2.0") + std::string(2, '\0'), 8)}), true, L"2.0"},
        {"odd node length",
         wrap({Node(u"FileVersion", 1, Utf16Bytes(u"2.0") + std::string(3, '\0'), 4),
               Node(u"ProductVersion", 1, Utf16Bytes(u"3") + std::string(2, '\0'), 2)}),
         true, L"2.0"},
        {"string longer than its table", wrap({Node(u"FileVersion", 1, Utf16Bytes(u"2.0"), 3, {}, 200)}),
         false, nullptr},
        {"string key without NUL", wrap({Node(u"FileVersion", 1, "", 0, {}, 6 + 22)}), false, nullptr},
        {"string shorter than its header", wrap({fileVersion, Node(u"Comments", 1, "", 0, {}, 2)}), false,
         nullptr},
        {"table ends in fewer bytes than a header", wrap({fileVersion}, std::string("\x01\x00\x02", 3)), true,
         L"2.0"},
        {"table ends in a header of length 0", wrap({fileVersion}, std::string(8, '\0')), false, nullptr},
        {"nested deeper than any real resource", wrap({deep}), false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool has = false;
        const std::wstring value =
            FileVersionOf(PeWithTree(c.tree), L"\\StringFileInfo\\041204b0\\FileVersion", &has);
        EXPECT_EQ(c.readable, has);
        // Unreadable cases have a null value, which must not be turned into a std::wstring.
        if (c.readable) {
            EXPECT_EQ(Show(c.value), Show(value));
        }
    }
}

// The resource at an address that is not 4-byte aligned is read with its own alignment, as
// the system does (it copies the resource to the caller's buffer first).
TEST(PeParser, ResourceAtUnalignedAddress)
{
    for (uint32_t shift : {1u, 2u, 3u}) {
        SCOPED_TRACE(shift);
        const Built built = KoreanPe();
        std::string file = built.file;
        // Moves the tree off its alignment with filler bytes. The layout offsets used below were
        // taken before this, so they hold only for fields that lie in front of the tree.
        file.insert(built.layout.versionData, shift, '\xAA');
        // File and section must grow by the same 0x200, or the shifted end of the tree could fall
        // outside the section.
        file.resize(built.file.size() + 0x200, '\0');
        Put32(&file, built.layout.sectionTable + 16, Get32(file, built.layout.sectionTable + 16) + 0x200);
        // The data entry has to follow the move. Padding inside the tree is then right only when
        // counted from the tree's start and not from the file's.
        Put32(&file, built.layout.dataEntry, Get32(file, built.layout.dataEntry) + shift);
        EXPECT_EQ(Show(L"1.0.0.3"), Show(FileVersionOf(file)));
    }
}

// GetFileVersionInfoW copies what fits into the caller's buffer: queries into a block cut
// short find a value whole or not at all.
TEST(PeParser, BlockCutShortAnswersWholeValuesOrNothing)
{
    const Built built = KoreanPe();
    VersionNode root;
    ASSERT_TRUE(zhost::ReadVersionInfo(reinterpret_cast<const uint8_t*>(built.file.data()), built.file.size(),
                                       &root));
    const size_t size = zhost::VersionBlockSize(root);
    // Runs up to and including the full size, so the complete block is covered by the same loop.
    for (size_t capacity = 0; capacity <= size; ++capacity) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[capacity ? capacity : 1]);
        const bool written = zhost::WriteVersionBlock(root, block.get(), capacity);
        // Below the minimum nothing may be written, and from the minimum on a cut block must be.
        ASSERT_EQ(capacity >= zhost::kVersionBlockMinimum, written) << "capacity " << capacity;
        if (!written) continue;
        const void* value = nullptr;
        uint32_t length = 0;
        // The query gets no size, so it has to learn from the block itself how much is there. The
        // buffer is exactly as large as the capacity, which exposes a read past the cut.
        if (!zhost::QueryVersionBlock(block.get(), L"\\StringFileInfo\\041204b0\\FileVersion", &value,
                                      &length)) {
            // Not finding the value is acceptable only in a cut block; the full one must answer.
            EXPECT_LT(capacity, size);
            continue;
        }
        ASSERT_EQ(8u, length) << "capacity " << capacity;
        // The terminator is added by hand, because a std::wstring made from the literal stops
        // before it, while the value's 8 characters include it.
        EXPECT_EQ(Show(std::wstring(L"1.0.0.3") + L'\0'),
                  Show(std::wstring(static_cast<const wchar_t*>(value), length)));
    }
}

// Every file of the fuzz target's corpus: seeds, and the inputs of past findings.
TEST(PeParser, FuzzCorpusReplays)
{
    namespace fs = std::filesystem;
    const fs::path folder = ZORV_PE_CORPUS;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    // Name prefixes of seeds that must have no version. A file that starts with none of these nor
    // with "valid-" is still read, but its result is not judged.
    const char* broken[] = {"no-version", "cut-", "bad-", "loop-", "huge-", "zero-", "language-"};
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        std::ifstream in(entry.path(), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool has = false;
        FileVersionOf(bytes, L"\\StringFileInfo\\041204b0\\FileVersion", &has);
        if (name.rfind("valid-", 0) == 0) {
            EXPECT_TRUE(has);
        }
        for (const char* prefix : broken) {
            if (name.rfind(prefix, 0) == 0) {
                EXPECT_FALSE(has);
            }
        }
    }
    // An empty folder would otherwise pass without having tested anything.
    EXPECT_GT(files, 0u);
}

// The reader of files read piece by piece finds what the whole-buffer reader finds, and reads no
// more than the structures it walks: a file grown to 1 GiB costs no more reads than the file itself.
TEST(PeParser, FileReaderAgreesAndReadsOnlyWhatItWalks)
{
    namespace fs = std::filesystem;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(ZORV_PE_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each seed is read twice, once at its true size and once as if it were 1 GiB long.
        for (const uint64_t size : {uint64_t(bytes.size()), uint64_t(1) << 30}) {
            uint64_t read = 0;
            zhost::ByteSource source;
            source.size = size;
            source.read = [&](uint64_t offset, uint8_t* buffer, size_t length) {
                read += length;
                for (size_t i = 0; i < length; ++i)
                    buffer[i] = offset + i < bytes.size() ? static_cast<uint8_t>(bytes[offset + i]) : 0;
                return length;
            };
            VersionNode fromFile, whole;
            const bool found = zhost::ReadVersionInfo(source, &fromFile);
            // The whole-buffer reader is compared only at the true size; for the grown file just
            // the amount read is checked. The two trees are compared by the size of their blocks.
            if (size == bytes.size()) {
                const auto exact = Exact(bytes);
                EXPECT_EQ(zhost::ReadVersionInfo(exact.get(), bytes.size(), &whole), found);
                if (found) {
                    EXPECT_EQ(zhost::VersionBlockSize(whole), zhost::VersionBlockSize(fromFile));
                }
            }
            // 4 MiB is one 256th of the grown file, so a reader that loads everything, or scans
            // for the resource, fails here.
            EXPECT_LT(read, uint64_t(4) << 20);
        }
    }
    EXPECT_GT(files, 0u);
}

} // namespace
