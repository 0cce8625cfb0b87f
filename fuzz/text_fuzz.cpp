// libFuzzer target for the text conversions (platform/common/text_encoding.cpp): any bytes, read
// as UTF-8, as UTF-16LE and as wide text, as file names, registry files and session payloads
// bring them in.
//
// The strict UTF-8 reader accepts exactly the well-formed sequences of Unicode's table 3-7
// (written out below as its rows, not computed), and what it accepts goes back to the same
// bytes; the lenient reader agrees with it on well-formed text and otherwise puts one U+FFFD
// in place of each ill-formed sequence, as the header describes it. UTF-16 keeps its units
// through wide text when lone surrogates are kept; every UTF-8 written is well-formed.
#include "common/text_encoding.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using zfuzz::Check;

// Table 3-7, "Well-Formed UTF-8 Byte Sequences": the lead byte's range, then each following
// byte's.
struct Row {
    uint8_t lead[2];
    uint8_t next[3][2];
    size_t length;
};
constexpr Row kTable37[] = {
    {{0x00, 0x7F}, {}, 1},
    {{0xC2, 0xDF}, {{0x80, 0xBF}}, 2},
    {{0xE0, 0xE0}, {{0xA0, 0xBF}, {0x80, 0xBF}}, 3},
    {{0xE1, 0xEC}, {{0x80, 0xBF}, {0x80, 0xBF}}, 3},
    {{0xED, 0xED}, {{0x80, 0x9F}, {0x80, 0xBF}}, 3},
    {{0xEE, 0xEF}, {{0x80, 0xBF}, {0x80, 0xBF}}, 3},
    {{0xF0, 0xF0}, {{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
    {{0xF1, 0xF3}, {{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
    {{0xF4, 0xF4}, {{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}, 4},
};

uint8_t Byte(const std::string& s, size_t i)
{
    return static_cast<uint8_t>(s[i]);
}

// The length of the well-formed sequence at `at`, 0 when none starts there.
size_t WellFormedAt(const std::string& s, size_t at)
{
    for (const Row& row : kTable37) {
        if (Byte(s, at) < row.lead[0] || Byte(s, at) > row.lead[1]) continue;
        if (at + row.length > s.size()) return 0;
        for (size_t k = 1; k < row.length; ++k)
            if (Byte(s, at + k) < row.next[k - 1][0] || Byte(s, at + k) > row.next[k - 1][1]) return 0;
        return row.length;
    }
    return 0;
}

bool WellFormed(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        size_t n = WellFormedAt(s, i);
        if (!n) return false;
        i += n;
    }
    return true;
}

// The lenient reading as the header says it: a well-formed sequence is its character; else one
// U+FFFD for the byte that starts no sequence, or for a lead byte and the continuation bytes
// (10xxxxxx) that follow it, at most as many as it announces.
std::wstring Lenient(const std::string& s)
{
    std::wstring out;
    for (size_t i = 0; i < s.size();) {
        if (size_t n = WellFormedAt(s, i)) {
            std::wstring one;
            Check(Utf8ToWideStrict(s.substr(i, n), &one) && one.size() == 1, "one sequence is one character");
            out += one;
            i += n;
            continue;
        }
        const uint8_t lead = Byte(s, i);
        size_t announced = lead >= 0xF0 && lead <= 0xF7   ? 4
                           : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xC0 && lead <= 0xDF ? 2
                                                          : 1;
        size_t taken = 1;
        while (taken < announced && i + taken < s.size() && (Byte(s, i + taken) & 0xC0) == 0x80)
            ++taken;
        out.push_back(L'\xFFFD');
        i += taken;
    }
    return out;
}

bool IsScalar(uint32_t c)
{
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

} // namespace

ZORV_FUZZ_TARGET(Text)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // UTF-8.
    std::wstring strict;
    const bool accepted = Utf8ToWideStrict(bytes, &strict);
    Check(accepted == WellFormed(bytes), "strict UTF-8 accepts exactly table 3-7's sequences");
    const std::wstring lenient = Utf8ToWide(bytes);
    Check(lenient == Lenient(bytes), "each ill-formed sequence is one U+FFFD");
    Check(WellFormed(WideToUtf8(lenient)), "UTF-8 written is well-formed");
    if (accepted) {
        Check(lenient == strict, "both readers agree on well-formed text");
        Check(WideToUtf8(strict) == bytes, "well-formed UTF-8 goes back to its bytes");
        Check(Utf8ToUtf16(bytes) == WideToUtf16(strict), "UTF-16 of UTF-8 is that of its characters");
        for (wchar_t c : strict)
            Check(IsScalar(static_cast<uint32_t>(c)), "strict UTF-8 gives characters only");
    }

    // UTF-16LE.
    const std::u16string units = Utf16LeUnits(data, size);
    Check(Utf16LeBytes(units).size() == size / 2 * 2, "UTF-16LE keeps every whole unit");
    const std::wstring kept = Utf16ToWide(units, LoneSurrogates::Keep);
    Check(WideToUtf16(kept) == units, "UTF-16 keeps its units through wide text");
    const std::wstring replaced = Utf16ToWide(units, LoneSurrogates::Replace);
    Check(replaced.size() == kept.size(), "a lone surrogate is one character either way");
    for (wchar_t c : replaced)
        Check(IsScalar(static_cast<uint32_t>(c)), "replaced lone surrogates leave characters only");
    std::wstring back;
    Check(Utf8ToWideStrict(WideToUtf8(replaced), &back) && back == replaced,
          "characters go through UTF-8 and back");

    // Wide text of any values.
    std::wstring wide;
    for (size_t i = 0; i + 3 < size; i += 4)
        wide.push_back(static_cast<wchar_t>(data[i] | data[i + 1] << 8 | data[i + 2] << 16 |
                                            static_cast<uint32_t>(data[i + 3]) << 24));
    const std::string utf8 = WideToUtf8(wide);
    Check(WellFormed(utf8), "UTF-8 of any wide text is well-formed");
    const std::u32string points = WideToCodePoints(wide.data(), wide.size());
    bool scalars = true;
    for (wchar_t c : wide)
        scalars = scalars && IsScalar(static_cast<uint32_t>(c));
    if (scalars) {
        Check(Utf8ToWideStrict(utf8, &back) && back == wide, "characters go through UTF-8 and back");
        Check(points.size() == wide.size(), "characters are their own code points");
    }
    return 0;
}
