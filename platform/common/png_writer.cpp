/*
 * Encodes packed 8-bit RGB pixels as a PNG using only the standard library. EncodeRgb drives the
 * work: the rows are filtered, compressed into a zlib stream, replaced by stored blocks if
 * compression made them larger, and closed with a checksum of the filtered rows. The stream is
 * then wrapped in chunks, each with its own CRC. Stages pass byte vectors along and append to
 * them, so the order of calls is the order of bytes in the file. WriteRgb saves the finished
 * bytes.
 */
#include "png_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

namespace zpng {
namespace {

// Table-driven CRC-32, low bit first. The value is inverted on entry and exit, so passing an
// earlier result as `crc` continues it over more data; 0 starts afresh.
uint32_t Crc(const uint8_t* data, size_t size, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Most significant byte first, as PNG and the zlib checksum need: 800 is written as 00 00 03 20.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body)
{
    PutU32(out, static_cast<uint32_t>(body.size()));
    // An index rather than a pointer, since the inserts may reallocate `out`. The CRC covers type
    // and body but not the length, so it starts here.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    PutU32(out, Crc(&out[start], out.size() - start, 0));
}

uint8_t Paeth(int a, int b, int c)
{
    // Picks the neighbour closest to a + b - c, with ties going to a, then b, as decoders do. For
    // 10, 20, 15 the estimate is 15, so c wins.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The rows, each behind the filter byte that makes it smallest by the usual measure (the sum of
// the filtered bytes taken as signed).
std::vector<uint8_t> FilteredRows(int width, int height, const std::vector<uint8_t>& rgb)
{
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> out, candidate(stride), best(stride);
    out.reserve((stride + 1) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &rgb[y * stride];
        const uint8_t* above = y > 0 ? row - stride : nullptr;
        uint8_t bestFilter = 0;
        long bestCost = -1;
        for (uint8_t filter = 0; filter < 5; ++filter) {
            long cost = 0;
            for (size_t i = 0; i < stride; ++i) {
                // Three bytes back is the same colour channel of the pixel to the left. Neighbours
                // outside the image count as 0.
                int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0,
                    c = above && i >= 3 ? above[i - 3] : 0;
                int predicted = filter == 0   ? 0
                                : filter == 1 ? a
                                : filter == 2 ? b
                                : filter == 3 ? (a + b) / 2
                                              : Paeth(a, b, c);
                // The difference wraps modulo 256 and the decoder adds it back: 10 predicted as 12
                // is stored as 254 and costs 2.
                candidate[i] = static_cast<uint8_t>(row[i] - predicted);
                cost += candidate[i] < 128 ? candidate[i] : 256 - candidate[i];
            }
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestFilter = filter;
                // The old best becomes scratch space, which the next filter overwrites completely.
                best.swap(candidate);
            }
        }
        out.push_back(bestFilter);
        out.insert(out.end(), best.begin(), best.end());
    }
    return out;
}

// Deflate's bit order: values from the least significant bit, Huffman codes from the most.
class BitWriter {
  public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Fewer than 8 bits are pending between calls, so the counts used here fit in 32 bits. `value`
    // must have no bits set above `count`.
    void Bits(uint32_t value, int count)
    {
        bits_ |= value << count_;
        count_ += count;
        while (count_ >= 8) {
            out_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Reverses the code so that its top bit goes out first: 0x30 in 8 bits becomes 0x0C.
    void Code(uint32_t code, int length)
    {
        uint32_t reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1) << (length - 1 - i);
        Bits(reversed, length);
    }
    // Pads the last byte with zero bits; without this call the pending bits would be lost.
    void Finish()
    {
        if (count_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
        bits_ = 0;
        count_ = 0;
    }

  private:
    std::vector<uint8_t>& out_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

// The fixed literal/length code.
void Symbol(BitWriter& bits, int symbol)
{
    if (symbol < 144)
        bits.Code(0x30 + symbol, 8);
    else if (symbol < 256)
        bits.Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        bits.Code(symbol - 256, 7);
    else
        bits.Code(0xC0 + symbol - 280, 8);
}

// Entry l belongs to symbol 257 + l; the extra bits hold the distance above the base.
constexpr int kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                 33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs a length of 3 to 258 and a distance of 1 to 32768, or the searches leave the tables.
// Length 20 takes base 19: symbol 269, then 1 in two bits. Distance 100 takes base 97: code 13,
// then 3 in five bits.
void Match(BitWriter& bits, int length, int distance)
{
    int l = 28;
    while (kLengthBase[l] > length)
        --l;
    Symbol(bits, 257 + l);
    bits.Bits(length - kLengthBase[l], kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance)
        --d;
    bits.Code(d, 5);
    bits.Bits(distance - kDistanceBase[d], kDistanceExtra[d]);
}

// One final block with the fixed code; repeats found through chains of three-byte hashes in the
// 32 KiB window, the longest of the first 64 candidates taken.
void Deflate(const std::vector<uint8_t>& data, std::vector<uint8_t>& out)
{
    constexpr size_t kWindow = 32768, kMaxLength = 258;
    constexpr int kHashBits = 15, kMaxCandidates = 64;
    const size_t n = data.size();
    // `head` holds the latest position for each hash, `previous` the one before it with the same
    // hash; -1 ends a chain.
    std::vector<int64_t> head(size_t{1} << kHashBits, -1), previous(kWindow, -1);
    auto hash = [&](size_t at) {
        uint32_t v = data[at] | data[at + 1] << 8 | data[at + 2] << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t at) {
        if (at + 3 > n) return;
        uint32_t h = hash(at);
        previous[at % kWindow] = head[h];
        head[h] = static_cast<int64_t>(at);
    };
    BitWriter bits(out);
    bits.Bits(1, 1); // final block
    bits.Bits(1, 2); // fixed code
    size_t at = 0;
    while (at < n) {
        size_t bestLength = 0, bestDistance = 0;
        if (at + 3 <= n) {
            const size_t limit = std::min(kMaxLength, n - at);
            int64_t candidate = head[hash(at)];
            // The distance test also stops the walk before it reaches slots of `previous` reused
            // by newer positions.
            for (int tries = 0; candidate >= 0 && at - candidate <= kWindow && tries < kMaxCandidates;
                 ++tries) {
                size_t length = 0;
                // The match may run past `at` into the bytes it produces: ten equal bytes become
                // one literal and a match of length 9 at distance 1.
                while (length < limit && data[candidate + length] == data[at + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = at - candidate;
                    if (length == limit) break;
                }
                candidate = previous[candidate % kWindow];
            }
        }
        if (bestLength >= 3) {
            Match(bits, static_cast<int>(bestLength), static_cast<int>(bestDistance));
            // Every covered position is indexed, so later matches can start inside this one.
            for (size_t k = 0; k < bestLength; ++k)
                insert(at + k);
            at += bestLength;
        } else {
            Symbol(bits, data[at]);
            insert(at);
            ++at;
        }
    }
    Symbol(bits, 256);
    bits.Finish();
}

// Noise does not shrink: then the rows go in stored blocks, a few bytes more than they are.
void Store(const std::vector<uint8_t>& data, std::vector<uint8_t>& zlib)
{
    zlib.resize(2); // the zlib header stays; the fixed-code attempt goes
    for (size_t at = 0; at < data.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, data.size() - at);
        // The previous block ends on a byte boundary, so the final flag and block type 0 fill a
        // whole byte. 70000 bytes make blocks of 65535 and 4465, the second one final.
        zlib.push_back(at + n >= data.size() ? 1 : 0);
        zlib.insert(zlib.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                 static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)});
        zlib.insert(zlib.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
}

} // namespace

std::vector<uint8_t> EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb)
{
    // Dividing instead of multiplying avoids overflow for huge sizes. Surplus bytes are ignored;
    // too few give an empty result.
    if (width <= 0 || height <= 0 || rgb.size() / 3 / width < static_cast<size_t>(height)) return {};
    const std::vector<uint8_t> rows = FilteredRows(width, height, rgb);
    std::vector<uint8_t> zlib = {0x78, 0x01};
    Deflate(rows, zlib);
    // The limit is the stored size: 2 header bytes plus 5 per block, so 70000 bytes allow 70012.
    if (zlib.size() > rows.size() + rows.size() / 65535 * 5 + 7) Store(rows, zlib);
    // Adler-32 of the uncompressed rows, so it holds for either way of packing them.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : rows) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutU32(zlib, (b << 16) | a);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutU32(header, static_cast<uint32_t>(width));
    PutU32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, adaptive filters, no interlace
    Chunk(out, "IHDR", header);
    Chunk(out, "IDAT", zlib);
    Chunk(out, "IEND", {});
    return out;
}

bool WriteRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb)
{
    const std::vector<uint8_t> bytes = EncodeRgb(width, height, rgb);
    if (bytes.empty()) return false;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a short write, and its result counts because buffered bytes may reach
    // the disk only then.
    return std::fclose(file) == 0 && ok;
}

} // namespace zpng
