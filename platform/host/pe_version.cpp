// Host build: the version resource of a PE file (see pe_version.h).
#include "pe_version.h"

#include "../common/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "binary version values are handed out as stored (little-endian), as on the device"
#endif

namespace zhost {
namespace {

// ---- Bounded reads ----------------------------------------------------------------------

class Bytes {
  public:
    // A non-null `data` selects the in-memory mode in Get. With null, Get would go to `source_`,
    // which this constructor leaves null, so FindVersionResource turns null data away first.
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Keeps the address of `source`, not a copy, so the source must outlive this object and its
    // copies.
    explicit Bytes(const ByteSource& source) : size_(source.size), source_(&source) {}
    uint64_t size() const { return size_; }
    // True when [offset, offset + length) lies inside.
    bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // On failure `*value` is left as it was; callers preset 0 and some rely on that instead of
    // testing the result.
    bool U16(uint64_t offset, uint16_t* value) const
    {
        uint8_t b[2];
        if (!Has(offset, 2) || !Get(offset, b, 2)) return false;
        *value = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint64_t offset, uint32_t* value) const
    {
        uint8_t b[4];
        if (!Has(offset, 4) || !Get(offset, b, 4)) return false;
        *value = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                 (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }

  private:
    static constexpr uint64_t kPage = 4096;

    // Bytes inside the size; false when a file read comes up short (the file shrank).
    bool Get(uint64_t offset, uint8_t* out, size_t length) const
    {
        // No bounds check here: U16 and U32 have called Has already, and its comparison is written
        // so that a huge offset cannot wrap around.
        if (data_) {
            std::memcpy(out, data_ + offset, length);
            return true;
        }
        // Going byte by byte lets a value straddle two pages: a U16 at offset 4095 takes its low
        // byte from page 0 and its high byte from page 1.
        for (size_t i = 0; i < length; ++i) {
            const std::vector<uint8_t>& page = Page((offset + i) / kPage);
            const uint64_t at = (offset + i) % kPage;
            if (at >= page.size()) return false;
            out[i] = page[at];
        }
        return true;
    }

    // Only the pages the walk touches are read, so the cost follows the structure, not the file.
    const std::vector<uint8_t>& Page(uint64_t index) const
    {
        // The pointer stays good while other pages are added, because std::map never moves its
        // elements. A copied Bytes would still point into the original's map, so copies are made
        // before the first read, as Locate does when it builds its Image.
        if (lastPage_ && lastIndex_ == index) return *lastPage_;
        auto found = pages_.find(index);
        if (found == pages_.end()) {
            const uint64_t start = index * kPage;
            // The last page is cut to the size: with 5000 bytes, page 1 gets 904. The subtraction
            // cannot wrap, since the offset passed Has and `start` is therefore below `size_`.
            std::vector<uint8_t> page(static_cast<size_t>(std::min<uint64_t>(kPage, size_ - start)));
            // The count the source delivered becomes the page's size, which is how Get notices a
            // short read. The short page is cached too, so it is not read again.
            page.resize(source_->read(start, page.data(), page.size()));
            found = pages_.emplace(index, std::move(page)).first;
        }
        lastIndex_ = index;
        lastPage_ = &found->second;
        return found->second;
    }

    const uint8_t* data_ = nullptr;
    uint64_t size_ = 0;
    const ByteSource* source_ = nullptr;
    // Const reads fill this cache, so even read-only use of one object from several threads would
    // need a lock.
    mutable std::map<uint64_t, std::vector<uint8_t>> pages_;
    mutable uint64_t lastIndex_ = 0;
    mutable const std::vector<uint8_t>* lastPage_ = nullptr;
};

// ---- PE headers and sections --------------------------------------------------------------

constexpr uint16_t kOptionalMagicPe32 = 0x10b;
constexpr uint16_t kOptionalMagicPe32Plus = 0x20b;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionType = 16;
constexpr uint32_t kVersionName = 1;
// In a directory entry this bit has two meanings: in the first word the name is a string rather
// than an id, in the second the target is a subdirectory rather than data.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kDirectoryHeaderSize = 16;
constexpr size_t kDirectoryEntrySize = 8;

struct Section {
    uint32_t virtualAddress;
    uint32_t readable; // bytes of raw data that really lie in the file
    uint32_t rawPointer;
};

// ReadHeaders has to succeed before Map is of use: it fills `sections_`, and with no sections Map
// finds nothing.
class Image {
  public:
    explicit Image(Bytes bytes) : bytes_(bytes) {}

    bool ReadHeaders(uint32_t* resourceRva)
    {
        uint16_t mz = 0;
        uint32_t lfanew = 0;
        // 0x5a4d is "MZ" read as little-endian; the word at 0x3c holds the file offset of the
        // "PE\0\0" signature checked next.
        if (!bytes_.U16(0, &mz) || mz != 0x5a4d || !bytes_.U32(0x3c, &lfanew)) return false;
        uint32_t signature = 0;
        if (!bytes_.U32(lfanew, &signature) || signature != 0x00004550) return false;
        // Widened to 64 bits so that an `lfanew` close to 4 GiB fails the bounds check instead of
        // wrapping to the start of the file.
        const uint64_t fileHeader = uint64_t(lfanew) + 4;
        uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
        if (!bytes_.U16(fileHeader + 2, &sectionCount) || !bytes_.U16(fileHeader + 16, &optionalSize))
            return false;
        const uint64_t optional = fileHeader + 20;
        if (!bytes_.U16(optional, &magic)) return false;
        // Both offsets count from the start of the optional header. They differ by 16 bytes
        // between the two formats because PE32+ has wider address fields ahead of them.
        uint64_t countField = 0, directories = 0;
        if (magic == kOptionalMagicPe32) {
            countField = 92;
            directories = 96;
        } else if (magic == kOptionalMagicPe32Plus) {
            countField = 108;
            directories = 112;
        } else {
            return false;
        }
        uint32_t directoryCount = 0;
        // The field must lie inside the declared optional header, not just inside the file: the
        // section table starts right after that header and would otherwise be read as directory
        // data.
        if (countField + 4 > optionalSize || !bytes_.U32(optional + countField, &directoryCount))
            return false;
        // Each directory is 8 bytes, an RVA and a size. For PE32 the resource entry is at 96 + 16
        // = 112, so the optional header must be at least 120 bytes; for PE32+ the numbers are 128
        // and 136.
        const uint64_t entry = directories + 8 * uint64_t(kResourceDirectoryIndex);
        if (directoryCount <= kResourceDirectoryIndex || entry + 8 > optionalSize) return false;
        uint32_t rva = 0, size = 0;
        if (!bytes_.U32(optional + entry, &rva) || !bytes_.U32(optional + entry + 4, &size)) return false;
        if (rva == 0 || size == 0) return false;

        const uint64_t table = optional + optionalSize;
        // Checks the whole table at once, which is why the reads in the loop ignore their results.
        if (!bytes_.Has(table, uint64_t(sectionCount) * kSectionHeaderSize)) return false;
        sections_.reserve(sectionCount);
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const uint64_t header = table + uint64_t(i) * kSectionHeaderSize;
            uint32_t virtualAddress = 0, rawSize = 0, rawPointer = 0;
            bytes_.U32(header + 12, &virtualAddress);
            bytes_.U32(header + 16, &rawSize);
            bytes_.U32(header + 20, &rawPointer);
            uint32_t readable = 0;
            // The raw size is cut to what the file holds: with a file of 10000 bytes, a section at
            // 9000 claiming 1536 gets 1000 readable. One that starts past the end keeps 0, and Map
            // passes over it.
            if (rawPointer < bytes_.size()) {
                const uint64_t inFile = bytes_.size() - rawPointer;
                readable = static_cast<uint32_t>(rawSize < inFile ? rawSize : inFile);
            }
            sections_.push_back({virtualAddress, readable, rawPointer});
        }
        *resourceRva = rva;
        return true;
    }

    // File offset of [rva, rva + length), when one section holds all of it in the file.
    bool Map(uint64_t rva, uint64_t length, uint64_t* offset) const
    {
        // The first section whose readable bytes contain `rva` decides. With virtualAddress 0x3000
        // and rawPointer 0x1200, rva 0x3010 maps to file offset 0x1210.
        for (const Section& section : sections_) {
            if (rva < section.virtualAddress) continue;
            const uint64_t into = rva - section.virtualAddress;
            if (into >= section.readable) continue;
            // A range that starts here but runs past the readable bytes fails outright, since its
            // continuation need not follow in the file. The subtraction cannot wrap, because
            // `into` is below `readable`.
            if (length > section.readable - into) return false;
            *offset = uint64_t(section.rawPointer) + into;
            return true;
        }
        return false;
    }

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    std::vector<Section> sections_;
};

// A resource directory: where its entries lie in the file and how many there are.
struct Directory {
    uint64_t entries = 0;
    uint32_t count = 0;
};

// `offset` counts from the resource root, as do the offsets stored in directory entries. On
// success the directory has at least one entry, and all its entries lie in one mapped range.
bool ReadDirectory(const Image& image, uint32_t root, uint32_t offset, Directory* directory)
{
    uint64_t header = 0;
    if (!image.Map(uint64_t(root) + offset, kDirectoryHeaderSize, &header)) return false;
    uint16_t named = 0, ids = 0;
    // Entries with string names are counted at 12 and those with ids at 14. They share one array,
    // so the sum is the number of entries.
    image.bytes().U16(header + 12, &named);
    image.bytes().U16(header + 14, &ids);
    const uint32_t count = uint32_t(named) + ids;
    // Refusing an empty directory lets Locate read entry 0 without a check of its own.
    if (count == 0) return false;
    uint64_t entries = 0;
    if (!image.Map(uint64_t(root) + offset + kDirectoryHeaderSize, uint64_t(count) * kDirectoryEntrySize,
                   &entries))
        return false;
    directory->entries = entries;
    directory->count = count;
    return true;
}

// `index` must be below `directory.count`; ReadDirectory has mapped exactly that many entries. The
// outputs should be preset, since a read that comes up short leaves them alone.
void ReadEntry(const Image& image, const Directory& directory, uint32_t index, uint32_t* name,
               uint32_t* target)
{
    const uint64_t entry = directory.entries + uint64_t(index) * kDirectoryEntrySize;
    image.bytes().U32(entry, name);
    image.bytes().U32(entry + 4, target);
}

// Index of the entry with the numeric id, or -1.
int64_t FindId(const Image& image, const Directory& directory, uint32_t id)
{
    // A linear search, so it does not depend on the entries being sorted; with duplicate ids the
    // first one wins.
    for (uint32_t i = 0; i < directory.count; ++i) {
        uint32_t name = 0, target = 0;
        ReadEntry(image, directory, i, &name, &target);
        if (!(name & kHighBit) && name == id) return i;
    }
    return -1;
}

// Offset of the subdirectory an entry points to; false when it points to data instead.
bool Subdirectory(const Image& image, const Directory& directory, uint32_t index, uint32_t* offset)
{
    uint32_t name = 0, target = 0;
    ReadEntry(image, directory, index, &name, &target);
    if (!(target & kHighBit)) return false;
    *offset = target & ~kHighBit;
    return true;
}

// ---- VS_VERSIONINFO -----------------------------------------------------------------------

constexpr int kMaxDepth = 8;          // the real tree is four levels deep
// The smallest node is 8 bytes, a header and the NUL of an empty key, so 65536 bytes hold at most
// 8192 nodes.
constexpr size_t kMaxNodes = 16384;   // more than a 64 KiB tree can hold
constexpr size_t kNodeHeaderSize = 6; // wLength, wValueLength, wType

// Rounds up to a multiple of 4: 10 becomes 12, and 12 stays 12.
uint64_t Align4(uint64_t value)
{
    return (value + 3) & ~uint64_t(3);
}

// Text is handed out as characters: a lone surrogate is U+FFFD where wchar_t has 32 bits.
std::wstring FromUtf16(const std::u16string& units)
{
    return Utf16ToWide(units, LoneSurrogates::Replace);
}

// Structure that cannot be walked inside its bounds makes the whole resource unreadable, as
// the system's reader would run off it; only value lengths are clamped to their node (some
// tools store text lengths in bytes, and the system's reader still shows those fields).
enum class NodeResult { Parsed, End, Malformed };

// `nodes_` counts over the whole recursion, so each tree needs a parser of its own.
class TreeParser {
  public:
    TreeParser(const uint8_t* data, size_t size) : data_(data), bytes_(data, size) {}

    // Parses the node at `start`, which must end by `limit`. End: fewer bytes remain than a
    // node header, which is padding at the end of a list of children.
    NodeResult Parse(uint64_t start, uint64_t limit, int depth, VersionNode* node, uint64_t* advance)
    {
        uint16_t length = 0, valueLength = 0, type = 0;
        // Tested before the node is counted or its depth checked, so trailing padding uses up
        // neither limit. For the root, End is a failure too: ParseVersionInfo accepts only Parsed.
        if (start + kNodeHeaderSize > limit) return NodeResult::End;
        if (!bytes_.U16(start, &length) || !bytes_.U16(start + 2, &valueLength) ||
            !bytes_.U16(start + 4, &type))
            return NodeResult::Malformed;
        // The length covers header, key, value and children, so a child may not reach past its
        // parent. The lower bound also makes `*advance` at least 8, which keeps the loop over
        // children moving.
        if (length < kNodeHeaderSize || start + length > limit) return NodeResult::Malformed;
        if (depth > kMaxDepth || ++nodes_ > kMaxNodes) return NodeResult::Malformed;
        const uint64_t end = start + length;

        std::u16string units;
        uint64_t cursor = start + kNodeHeaderSize;
        for (;;) {
            uint16_t unit = 0;
            // The key has no stored length; only its NUL ends it, and that must come before the
            // node's own end.
            if (cursor + 2 > end || !bytes_.U16(cursor, &unit))
                return NodeResult::Malformed; // key without NUL
            cursor += 2;
            if (unit == 0) break;
            units.push_back(static_cast<char16_t>(unit));
        }
        node->key = FromUtf16(units);
        node->type = type;
        node->storedLength = valueLength;

        // Value and children are aligned relative to the node, as the system's reader does.
        const uint64_t valueStart = start + Align4(cursor - start);
        // The aligned start can lie past the end: a node with key "a" and no value is 6 + 4 = 10
        // bytes long, and its value would start at 12.
        const uint64_t available = valueStart < end ? end - valueStart : 0;
        // For text the stored length counts 16-bit units, for binary values it counts bytes.
        const uint64_t valueBytes = uint64_t(valueLength) * (type ? 2 : 1);
        if (type) {
            // Text whose length was stored in bytes is cut to its node: a length of 20 with 20
            // bytes available asks for 40 bytes, and 10 units are taken.
            const uint64_t count = valueBytes <= available ? valueLength : available / 2;
            units.clear();
            for (uint64_t i = 0; i < count; ++i) {
                uint16_t unit = 0;
                bytes_.U16(valueStart + 2 * i, &unit);
                units.push_back(static_cast<char16_t>(unit));
            }
            node->text = FromUtf16(units);
            // Counted after conversion, in wchar_t: where that has 32 bits, a surrogate pair
            // counts once. A NUL inside the stored length is counted as well.
            node->reportedLength = static_cast<uint32_t>(node->text.size());
        } else {
            const uint64_t count = valueBytes <= available ? valueBytes : available;
            node->bytes.assign(data_ + valueStart, data_ + valueStart + count);
            node->reportedLength = static_cast<uint32_t>(count);
        }

        // The declared value length, not the clamped one, places the first child. A value declared
        // longer than its node thus puts `child` at or past `end`, and the node has no children.
        for (uint64_t child = valueStart + Align4(valueBytes); child < end;) {
            VersionNode parsed;
            uint64_t step = 0;
            // This node's end is the child's limit, and `nodes_` is shared, so nesting and total
            // size stay bounded together.
            const NodeResult result = Parse(child, end, depth + 1, &parsed, &step);
            if (result == NodeResult::Malformed) return result;
            if (result == NodeResult::End) break;
            node->children.push_back(std::move(parsed));
            // The step is the child's length rounded up to 4. A last child of 38 bytes steps 40,
            // which may pass `end` and so ends the loop.
            child += step;
        }
        *advance = Align4(length);
        return NodeResult::Parsed;
    }

  private:
    const uint8_t* data_;
    Bytes bytes_;
    size_t nodes_ = 0;
};

// ---- The block ------------------------------------------------------------------------------

constexpr uint64_t kMaxTreeBytes = 65536;
constexpr uint32_t kBlockMagic = 0x3149565a; // "ZVI1"

// A block is this header, then `nodeCount` records, then keys and values. Offsets count from the
// start of the block, so it holds no pointers and can be copied elsewhere as bytes.
struct BlockHeader {
    uint32_t magic;
    uint32_t validBytes; // bytes of the block actually written
    // Size of the complete block; larger than `validBytes` when the caller's buffer was too small.
    uint32_t totalBytes;
    uint32_t nodeCount;
};

struct BlockRecord {
    uint32_t keyOffset;
    uint32_t keyChars;
    uint32_t valueOffset;
    uint32_t valueBytes; // bytes the value occupies in the block (see ValueBytes)
    // The length QueryVersionBlock hands out: wide characters for text, bytes for binary values.
    // It does not include the extra room counted in `valueBytes`.
    uint32_t reportedLength;
    uint32_t type;
    // Index of a record, not an offset. A node without children has a number here too, so
    // `childCount` must be looked at first.
    uint32_t firstChild;
    uint32_t childCount;
};

// Nodes in breadth-first order, so that the children of each node are consecutive records.
std::vector<const VersionNode*> BreadthFirst(const VersionNode& root)
{
    // The list grows while it is walked, hence the index: push_back may move the array and would
    // invalidate iterators. The pointers lead into the tree, which must not change while the list
    // is in use.
    std::vector<const VersionNode*> order{&root};
    for (size_t i = 0; i < order.size(); ++i)
        for (const VersionNode& child : order[i]->children)
            order.push_back(&child);
    return order;
}

// Room a value takes in the block. Callers read string values as `length` wide characters
// whatever their type, so every value gets at least that much room (zero-filled) and a NUL.
size_t ValueBytes(const VersionNode& node)
{
    // A binary value of 52 bytes gets (52 + 1) * 4 = 212 bytes where wchar_t has 32 bits, and 106
    // where it has 16.
    const size_t asText = (size_t(node.reportedLength) + 1) * sizeof(wchar_t);
    const size_t stored = node.type ? (node.text.size() + 1) * sizeof(wchar_t) : node.bytes.size();
    return stored > asText ? stored : asText;
}

bool IsAsciiUpper(wchar_t c)
{
    return c >= L'A' && c <= L'Z';
}
// Only A to Z are folded, so key comparison does not depend on the locale and other letters must
// match exactly.
wchar_t FoldAscii(wchar_t c)
{
    return IsAsciiUpper(c) ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool SameKey(const std::wstring& key, const wchar_t* name)
{
    size_t i = 0;
    for (; i < key.size() && name[i]; ++i)
        if (FoldAscii(key[i]) != FoldAscii(name[i])) return false;
    // Both must end together, so a key that is only a prefix of the name, or the reverse, does not
    // match.
    return i == key.size() && !name[i];
}

bool ReadRecord(const uint8_t* block, uint32_t validBytes, uint32_t nodeCount, uint64_t index,
                BlockRecord* record)
{
    if (index >= nodeCount) return false;
    const uint64_t offset = sizeof(BlockHeader) + index * sizeof(BlockRecord);
    // In a block cut short by a small buffer, the records past `validBytes` were never written.
    if (offset + sizeof(BlockRecord) > validBytes) return false;
    std::memcpy(record, block + offset, sizeof(BlockRecord));
    return true;
}

// `name` is a piece of the query path and ends at a backslash or NUL, so its length is passed in
// and compared first.
bool KeyMatches(const uint8_t* block, uint32_t validBytes, const BlockRecord& record, const wchar_t* name,
                size_t length)
{
    if (record.keyChars != length) return false;
    if (uint64_t(record.keyOffset) + (uint64_t(record.keyChars) + 1) * sizeof(wchar_t) > validBytes)
        return false;
    for (size_t i = 0; i < length; ++i) {
        wchar_t c;
        // Copied out with memcpy because the caller's block need not be aligned for wchar_t.
        std::memcpy(&c, block + record.keyOffset + i * sizeof(wchar_t), sizeof(wchar_t));
        if (FoldAscii(c) != FoldAscii(name[i])) return false;
    }
    return true;
}

} // namespace

const size_t kVersionBlockMinimum = sizeof(BlockHeader);

namespace {

bool Locate(const Bytes& bytes, uint64_t* offset, uint64_t* length)
{
    Image image(bytes);
    uint32_t root = 0;
    if (!image.ReadHeaders(&root)) return false;

    // Type, then name, then language; each level a directory of its own.
    Directory types, names, languages;
    if (!ReadDirectory(image, root, 0, &types)) return false;
    const int64_t type = FindId(image, types, kVersionType);
    uint32_t next = 0;
    if (type < 0 || !Subdirectory(image, types, static_cast<uint32_t>(type), &next)) return false;
    if (!ReadDirectory(image, root, next, &names)) return false;
    int64_t name = FindId(image, names, kVersionName);
    // Without an entry named 1 the first one is taken; ReadDirectory has made sure there is one.
    if (name < 0) name = 0;
    if (!Subdirectory(image, names, static_cast<uint32_t>(name), &next)) return false;
    if (!ReadDirectory(image, root, next, &languages)) return false;
    uint32_t languageName = 0, dataEntry = 0;
    // The first language is used, whatever its id.
    ReadEntry(image, languages, 0, &languageName, &dataEntry);
    if (dataEntry & kHighBit) return false;

    uint64_t entry = 0;
    uint32_t dataRva = 0, dataSize = 0;
    // The data entry itself is found relative to the resource root, but the address it holds is an
    // RVA of the image, so the data is mapped below without adding `root`.
    if (!image.Map(uint64_t(root) + dataEntry, 16, &entry)) return false;
    image.bytes().U32(entry, &dataRva);
    image.bytes().U32(entry + 4, &dataSize);
    uint64_t dataOffset = 0;
    if (dataSize == 0 || !image.Map(dataRva, dataSize, &dataOffset)) return false;
    *offset = dataOffset;
    *length = dataSize;
    return true;
}

} // namespace

bool FindVersionResource(const uint8_t* data, size_t size, size_t* offset, size_t* length)
{
    if (!data) return false;
    uint64_t at = 0, bytes = 0;
    if (!Locate(Bytes(data, size), &at, &bytes)) return false;
    *offset = static_cast<size_t>(at);
    *length = static_cast<size_t>(bytes);
    return true;
}

bool FindVersionResource(const ByteSource& source, uint64_t* offset, uint64_t* length)
{
    if (!source.read) return false;
    return Locate(Bytes(source), offset, length);
}

namespace {

// Some tools store string values with wType 0. The system hands them out as they are, and
// callers read them as UTF-16 text; here text is wchar_t, so they become text.
void StringsAsText(VersionNode* root)
{
    for (VersionNode& block : root->children) {
        if (!SameKey(block.key, L"StringFileInfo")) continue;
        for (VersionNode& table : block.children)
            for (VersionNode& string : table.children) {
                if (string.type) continue;
                string.type = 1;
                // The text has to be made before the bytes are cleared. The reported length
                // changes its unit as well: "1.0.0" stored as 10 bytes becomes 5 characters.
                string.text = FromUtf16(Utf16LeUnits(string.bytes.data(), string.bytes.size()));
                string.bytes.clear();
                string.reportedLength = static_cast<uint32_t>(string.text.size());
            }
    }
}

} // namespace

bool ParseVersionInfo(const uint8_t* data, size_t size, VersionNode* root)
{
    if (!data) return false;
    TreeParser parser(data, size);
    // Parsed into a local so that `*root` keeps its old contents on failure.
    VersionNode parsed;
    uint64_t advance = 0;
    if (parser.Parse(0, size, 0, &parsed, &advance) != NodeResult::Parsed) return false;
    StringsAsText(&parsed);
    *root = std::move(parsed);
    return true;
}

bool ReadVersionInfo(const uint8_t* data, size_t size, VersionNode* root)
{
    size_t offset = 0, length = 0;
    if (!FindVersionResource(data, size, &offset, &length)) return false;
    return ParseVersionInfo(data + offset, length, root);
}

bool ReadVersionInfo(const ByteSource& source, VersionNode* root)
{
    uint64_t offset = 0, length = 0;
    if (!FindVersionResource(source, &offset, &length)) return false;
    // The root node's 16-bit length bounds the tree: bytes past it are never looked at.
    std::vector<uint8_t> resource(static_cast<size_t>(std::min<uint64_t>(length, kMaxTreeBytes)));
    // After a short read the buffer shrinks to what arrived, and Parse then rejects a root whose
    // length reaches past it.
    resource.resize(source.read(offset, resource.data(), resource.size()));
    return ParseVersionInfo(resource.data(), resource.size(), root);
}

// Adds up the same pieces with the same rounding as WriteVersionBlock, which allocates by this
// total and copies without further checks. The two must be changed together.
size_t VersionBlockSize(const VersionNode& root)
{
    const std::vector<const VersionNode*> order = BreadthFirst(root);
    size_t total = sizeof(BlockHeader) + order.size() * sizeof(BlockRecord);
    for (const VersionNode* node : order) {
        total += Align4((node->key.size() + 1) * sizeof(wchar_t));
        total += Align4(ValueBytes(*node));
    }
    return total;
}

bool WriteVersionBlock(const VersionNode& root, void* buffer, size_t capacity)
{
    if (!buffer || capacity < sizeof(BlockHeader)) return false;
    const std::vector<const VersionNode*> order = BreadthFirst(root);
    const size_t total = VersionBlockSize(root);
    // The offsets in the records have 32 bits.
    if (total > UINT32_MAX) return false;

    // Build it whole, then hand out what fits.
    std::vector<uint8_t> block(total, 0);
    const BlockHeader header{kBlockMagic, static_cast<uint32_t>(capacity < total ? capacity : total),
                             static_cast<uint32_t>(total), static_cast<uint32_t>(order.size())};
    std::memcpy(block.data(), &header, sizeof(header));
    size_t data = sizeof(BlockHeader) + order.size() * sizeof(BlockRecord);
    // Record 0 is the root, so children start at 1. If the root has two children and the first of
    // these has three, the root gets firstChild 1, the first child 3 and the second 6. This works
    // only because BreadthFirst appends children in the same order.
    uint32_t nextChild = 1;
    for (size_t i = 0; i < order.size(); ++i) {
        const VersionNode& node = *order[i];
        BlockRecord record{};
        record.keyOffset = static_cast<uint32_t>(data);
        record.keyChars = static_cast<uint32_t>(node.key.size());
        std::memcpy(block.data() + data, node.key.c_str(), (node.key.size() + 1) * sizeof(wchar_t));
        data += Align4((node.key.size() + 1) * sizeof(wchar_t));
        record.valueOffset = static_cast<uint32_t>(data);
        record.valueBytes = static_cast<uint32_t>(ValueBytes(node));
        if (node.type)
            std::memcpy(block.data() + data, node.text.c_str(), (node.text.size() + 1) * sizeof(wchar_t));
        else if (!node.bytes.empty())
            std::memcpy(block.data() + data, node.bytes.data(), node.bytes.size());
        // The bytes skipped by rounding, and the room beyond a short value, stay zero from the
        // allocation; this is what ends a binary value with a NUL when it is read as text.
        data += Align4(record.valueBytes);
        record.reportedLength = node.reportedLength;
        record.type = node.type;
        record.firstChild = nextChild;
        record.childCount = static_cast<uint32_t>(node.children.size());
        nextChild += record.childCount;
        std::memcpy(block.data() + sizeof(BlockHeader) + i * sizeof(BlockRecord), &record, sizeof(record));
    }
    // With a small buffer this is a truncated block, not a failure. Its `validBytes` lets
    // QueryVersionBlock refuse whatever was cut off.
    std::memcpy(buffer, block.data(), header.validBytes);
    return true;
}

bool QueryVersionBlock(const void* block, const wchar_t* subBlock, const void** value, uint32_t* length)
{
    if (!block) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    BlockHeader header;
    // Reads the header before anything can be checked, so `block` must point to at least
    // kVersionBlockMinimum bytes.
    std::memcpy(&header, bytes, sizeof(header));
    if (header.magic != kBlockMagic || header.validBytes < sizeof(BlockHeader)) return false;

    BlockRecord node;
    if (!ReadRecord(bytes, header.validBytes, header.nodeCount, 0, &node)) return false;
    // A null or empty path, or one of backslashes only, selects the root's value.
    const wchar_t* cursor = subBlock ? subBlock : L"";
    while (*cursor) {
        // Backslashes are skipped one at a time, so leading, doubled and trailing ones make no
        // difference.
        if (*cursor == L'\\') {
            ++cursor;
            continue;
        }
        const wchar_t* end = cursor;
        while (*end && *end != L'\\')
            ++end;
        const size_t componentLength = static_cast<size_t>(end - cursor);
        bool found = false;
        BlockRecord child;
        for (uint64_t i = 0; i < node.childCount && !found; ++i) {
            // An unreadable record ends the search, so neither a truncated block nor a large
            // `childCount` leads past the valid bytes. The 64-bit sum cannot wrap back to a low
            // index.
            if (!ReadRecord(bytes, header.validBytes, header.nodeCount, uint64_t(node.firstChild) + i,
                            &child))
                break;
            found = KeyMatches(bytes, header.validBytes, child, cursor, componentLength);
        }
        if (!found) return false;
        node = child;
        cursor = end;
    }
    // A value that was cut off is refused as a whole, not shortened. The pointer handed out leads
    // into the caller's block and lasts only as long as that does.
    if (uint64_t(node.valueOffset) + node.valueBytes > header.validBytes) return false;
    *value = bytes + node.valueOffset;
    *length = node.reportedLength;
    return true;
}

VersionSummary Summarize(const VersionNode& root)
{
    // Does no bounds check; the test for 52 bytes below must come before its first use.
    auto le32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
               (uint32_t(b[at + 3]) << 24);
    };
    VersionSummary summary;
    // 52 bytes is the size of VS_FIXEDFILEINFO, and 0xfeef04bd is the signature it starts with.
    if (root.type == 0 && root.bytes.size() >= 52 && le32(root.bytes, 0) == 0xfeef04bdu) {
        summary.hasFixed = true;
        // Each word packs two version numbers, the higher-ranking one in the upper half:
        // 0x00010002 stands for 1.2.
        summary.fixed.fileVersionMS = le32(root.bytes, 8);
        summary.fixed.fileVersionLS = le32(root.bytes, 12);
        summary.fixed.productVersionMS = le32(root.bytes, 16);
        summary.fixed.productVersionLS = le32(root.bytes, 20);
    }
    for (const VersionNode& block : root.children) {
        if (SameKey(block.key, L"StringFileInfo")) {
            for (const VersionNode& table : block.children) {
                VersionSummary::Table out;
                out.key = table.key;
                for (const VersionNode& string : table.children) {
                    // A value still marked as binary is listed with empty text, so its key is not
                    // lost.
                    std::wstring text = string.type ? string.text : std::wstring();
                    // Cuts at the first NUL, since the stored length may include the terminator.
                    // Without one, find returns npos and the whole text stays.
                    text = text.substr(0, text.find(L'\0'));
                    out.strings.emplace_back(string.key, text);
                }
                summary.tables.push_back(std::move(out));
            }
        } else if (SameKey(block.key, L"VarFileInfo")) {
            for (const VersionNode& var : block.children) {
                if (!SameKey(var.key, L"Translation") || var.type != 0) continue;
                // Each group of 4 bytes is a language and a code page: 09 04 b0 04 gives 0x0409
                // and 0x04b0. A remainder of fewer than 4 bytes is ignored.
                for (size_t i = 0; i + 4 <= var.bytes.size(); i += 4)
                    summary.translations.emplace_back(uint16_t(var.bytes[i] | (var.bytes[i + 1] << 8)),
                                                      uint16_t(var.bytes[i + 2] | (var.bytes[i + 3] << 8)));
            }
        }
    }
    return summary;
}

} // namespace zhost
