// Conversions between UTF-8, UTF-16 and wide text (see text_encoding.h).
#include "text_encoding.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;
constexpr uint32_t kLastCodePoint = 0x10FFFF;
constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

bool IsSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

bool IsHighSurrogate(uint32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(uint32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

uint32_t JoinSurrogates(uint32_t high, uint32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends `c` (at most U+10FFFF) to UTF-16 or wide text: as a surrogate pair beyond U+FFFF where
// the units have 16 bits, else as one unit. Surrogates go in as they are.
template <typename Text> void AppendUnits(Text& out, uint32_t c)
{
    using Unit = typename Text::value_type;
    if (sizeof(Unit) == 2 && c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<Unit>(0xD800 + (c >> 10)));
        out.push_back(static_cast<Unit>(0xDC00 + (c & 0x3FF)));
    } else {
        out.push_back(static_cast<Unit>(c));
    }
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The character of wide text at text[*i], stepping past it: a high surrogate followed by a low
// one is one character, anything beyond U+10FFFF (a negative wchar_t too) is U+FFFD.
uint32_t NextCodePoint(const wchar_t* text, size_t length, size_t* i)
{
    uint32_t c = static_cast<uint32_t>(text[(*i)++]);
    if (IsHighSurrogate(c) && *i < length) {
        uint32_t low = static_cast<uint32_t>(text[*i]);
        if (IsLowSurrogate(low)) {
            ++*i;
            return JoinSurrogates(c, low);
        }
    }
    return c > kLastCodePoint ? kReplacement : c;
}

// One UTF-8 sequence as its lead byte announces it. The decoders differ only in what they do
// with the sequences that are not well-formed: refuse them, or put one U+FFFD in their place.
struct Sequence {
    size_t length = 0;    // bytes the lead byte announces; 0 when the byte starts no sequence
    size_t present = 1;   // the lead byte and the continuation bytes after it, at most `length`
    uint32_t value = 0;   // when complete: maybe overlong, a surrogate or beyond U+10FFFF
    uint32_t minimum = 0; // the least value that takes `length` bytes

    bool Complete() const { return length != 0 && present == length; }
    bool WellFormed() const
    {
        return Complete() && value >= minimum && value <= kLastCodePoint && !IsSurrogate(value);
    }
};

Sequence ReadSequence(const std::string& bytes, size_t at)
{
    Sequence s;
    const unsigned char lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
        s.length = 1;
        s.value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        s.length = 2;
        s.value = lead & 0x1F;
        s.minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        s.length = 3;
        s.value = lead & 0x0F;
        s.minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        s.length = 4;
        s.value = lead & 0x07;
        s.minimum = 0x10000;
    } else {
        return s;
    }
    while (s.present < s.length && at + s.present < bytes.size()) {
        const unsigned char next = static_cast<unsigned char>(bytes[at + s.present]);
        if ((next & 0xC0) != 0x80) break;
        s.value = (s.value << 6) | (next & 0x3F);
        ++s.present;
    }
    return s;
}

} // namespace

std::string WideToUtf8(const std::wstring& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = NextCodePoint(text.data(), text.size(), &i);
        AppendUtf8(out, IsSurrogate(c) ? kReplacement : c);
    }
    return out;
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        const Sequence s = ReadSequence(text, i);
        if (s.WellFormed()) {
            AppendUnits(out, s.value);
            i += s.length;
        } else {
            AppendUnits(out, kReplacement);
            i += s.present;
        }
    }
    return out;
}

bool Utf8ToWideStrict(const std::string& bytes, std::wstring* text)
{
    text->clear();
    for (size_t i = 0; i < bytes.size();) {
        const Sequence s = ReadSequence(bytes, i);
        if (!s.WellFormed()) return false;
        AppendUnits(*text, s.value);
        i += s.length;
    }
    return true;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    return WideToUtf16(Utf8ToWide(text));
}

std::u16string WideToUtf16(const wchar_t* text, size_t length)
{
    std::u16string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const uint32_t c = static_cast<uint32_t>(text[i]);
        if (kWideIsUtf16)
            out.push_back(static_cast<char16_t>(c));
        else
            AppendUnits(out, c > kLastCodePoint ? kReplacement : c);
    }
    return out;
}

std::wstring Utf16ToWide(const std::u16string& units, LoneSurrogates lone)
{
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t c = units[i];
        if (!kWideIsUtf16) {
            if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1]))
                c = JoinSurrogates(c, units[++i]);
            else if (IsSurrogate(c) && lone == LoneSurrogates::Replace)
                c = kReplacement;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

std::u32string WideToCodePoints(const wchar_t* text, size_t length)
{
    std::u32string out;
    out.reserve(length);
    for (size_t i = 0; i < length;)
        out.push_back(static_cast<char32_t>(NextCodePoint(text, length, &i)));
    return out;
}

std::vector<uint8_t> Utf16LeBytes(const std::u16string& units)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes.push_back(static_cast<uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<uint8_t>(u >> 8));
    }
    return bytes;
}

std::u16string Utf16LeUnits(const uint8_t* bytes, size_t size)
{
    std::u16string units;
    units.reserve(size / 2);
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return units;
}
