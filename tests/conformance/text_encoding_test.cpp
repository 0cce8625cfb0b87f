// The text conversions on either width of wchar_t. Wide literals with \U escapes are UTF-16 on
// Windows and code points on the host, so most rows hold for both builds.
#include "common/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr bool kWide32 = sizeof(wchar_t) == 4;

// A wide string of raw values, including ones a 16-bit wchar_t cannot hold.
std::wstring Raw(std::initializer_list<uint32_t> values)
{
    std::wstring text;
    for (uint32_t v : values)
        text.push_back(static_cast<wchar_t>(v));
    return text;
}

const std::string kReplacement = "\xEF\xBF\xBD";

} // namespace

TEST(TextEncoding, WideToUtf8)
{
    struct Case {
        std::wstring wide;
        std::string utf8;
    } cases[] = {
        {L"", ""},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {L"\x7F\x80", "\x7F\xC2\x80"},
        {L"\x7FF\x800", "\xDF\xBF\xE0\xA0\x80"},
        {L"\xD7FF\xE000\xFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {L"\xD55C", "\xED\x95\x9C"},
        {L"\U00010000\U0010FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {L"\xD83D\xDE00", "\xF0\x9F\x98\x80"}, // a pair, also where wchar_t has 32 bits
        {L"\xD83D", kReplacement},
        {L"\xDE00", kReplacement},
        {L"\xDE00\xD83D", kReplacement + kReplacement},
        {L"\xD83Dx", kReplacement + "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.utf8, WideToUtf8(c.wide)) << testing::PrintToString(c.utf8);
    if (kWide32) {
        EXPECT_EQ(kReplacement, WideToUtf8(Raw({0x110000})));
        EXPECT_EQ(kReplacement, WideToUtf8(Raw({0xFFFFFFFF})));
        // A high surrogate before U+1DC00 (low half 0xDC00) is still alone.
        EXPECT_EQ(kReplacement + "\xF0\x9D\xB0\x80", WideToUtf8(Raw({0xD800, 0x1DC00})));
    }
}

// Well-formed UTF-8 reads the same through every decoder.
TEST(TextEncoding, WellFormedUtf8)
{
    struct Case {
        std::string utf8;
        std::wstring wide;
        std::u16string utf16;
    } cases[] = {
        {"", L"", u""},
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\x7F\xC2\x80", L"\x7F\x80", u"\x7F\x80"},
        {"\xDF\xBF\xE0\xA0\x80", L"\x7FF\x800", u"\x7FF\x800"},
        {"\xED\x9F\xBF\xEE\x80\x80", L"\xD7FF\xE000", u"\xD7FF\xE000"},
        {"\xEF\xBB\xBFx", L"\xFEFFx", u"\xFEFFx"}, // a BOM is a character here
        {"\xF0\x90\x80\x80", L"\U00010000", u"\xD800\xDC00"},
        {"\xF0\x9F\x98\x80", L"\U0001F600", u"\xD83D\xDE00"},
        {"\xF4\x8F\xBF\xBF", L"\U0010FFFF", u"\xDBFF\xDFFF"},
    };
    for (const Case& c : cases) {
        std::wstring strict;
        EXPECT_TRUE(Utf8ToWideStrict(c.utf8, &strict)) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.wide, strict) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.wide, Utf8ToWide(c.utf8)) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.utf16, Utf8ToUtf16(c.utf8)) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.utf8, WideToUtf8(c.wide)) << testing::PrintToString(c.utf8);
    }
}

// Ill-formed UTF-8: the strict decoder refuses it, the others put one U+FFFD in place of each
// ill-formed sequence and read on.
TEST(TextEncoding, IllFormedUtf8)
{
    struct Case {
        std::string utf8;
        std::u16string replaced;
    } cases[] = {
        {"\x80", u"\xFFFD"}, // a continuation byte alone
        {"\xBFx", u"\xFFFDx"},
        {"\xF8\x88\x80\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
        {"\xFE\xFF", u"\xFFFD\xFFFD"},
        {"\xC3x", u"\xFFFDx"}, // continuation missing
        {"x\xC3", u"x\xFFFD"}, // cut by the end
        {"\xEC\x97", u"\xFFFD"},
        {"\xE2\x82x", u"\xFFFDx"}, // cut inside a longer text: what follows stays
        {"\xF0\x9F\x98x", u"\xFFFDx"},
        {"\xE2\x41", u"\xFFFD\x41"},                   // "A" after a cut sequence
        {"\xED\xA0\x80", u"\xFFFD"},                   // surrogate D800
        {"\xED\xBF\xBFx", u"\xFFFDx"},                 // surrogate DFFF
        {"\xED\xA0\xBD\xED\xB8\x80", u"\xFFFD\xFFFD"}, // a pair encoded apart
        {"\xF4\x90\x80\x80", u"\xFFFD"},               // U+110000
        {"\xF7\xBF\xBF\xBF", u"\xFFFD"},
        // Overlong forms: never the character they spell ("/" for the first).
        {"\xC0\xAF", u"\xFFFD"},
        {"\xC1\xBF", u"\xFFFD"},
        {"\xE0\x80\xAF", u"\xFFFD"},
        {"\xE0\x9F\xBF", u"\xFFFD"},
        {"\xF0\x8F\xBF\xBF", u"\xFFFD"},
        {"a\xC0\xAF\x62", u"a\xFFFD\x62"},
    };
    for (const Case& c : cases) {
        std::wstring strict;
        EXPECT_FALSE(Utf8ToWideStrict(c.utf8, &strict)) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.replaced, Utf8ToUtf16(c.utf8)) << testing::PrintToString(c.utf8);
        EXPECT_EQ(c.replaced, WideToUtf16(Utf8ToWide(c.utf8))) << testing::PrintToString(c.utf8);
    }
}

TEST(TextEncoding, Utf16)
{
    struct Case {
        std::u16string units;
        std::wstring kept, replaced; // Utf16ToWide with LoneSurrogates::Keep / ::Replace
    } cases[] = {
        {u"", L"", L""},
        {u"A\xD55C\xFFFF", L"A\xD55C\xFFFF", L"A\xD55C\xFFFF"},
        {u"\xD83D\xDE00", L"\U0001F600", L"\U0001F600"},
        {u"\xDBFF\xDFFF", L"\U0010FFFF", L"\U0010FFFF"},
        // A lone surrogate has no character; where wchar_t has 16 bits the units are the text.
        {u"\xD83D", L"\xD83D", kWide32 ? L"\xFFFD" : L"\xD83D"},
        {u"\xDE00\xD83D", L"\xDE00\xD83D", kWide32 ? L"\xFFFD\xFFFD" : L"\xDE00\xD83D"},
        {u"\xD83Dx", L"\xD83Dx", kWide32 ? L"\xFFFDx" : L"\xD83Dx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.kept, Utf16ToWide(c.units, LoneSurrogates::Keep)) << testing::PrintToString(c.units);
        EXPECT_EQ(c.replaced, Utf16ToWide(c.units, LoneSurrogates::Replace))
            << testing::PrintToString(c.units);
        // What was kept goes back to the same units.
        EXPECT_EQ(c.units, WideToUtf16(c.kept)) << testing::PrintToString(c.units);
    }
    if (kWide32) {
        EXPECT_EQ(u"\xFFFD", WideToUtf16(Raw({0x110000})));
        EXPECT_EQ(u"\xFFFD", WideToUtf16(Raw({0xFFFFFFFF})));
    }
    // Little-endian bytes; a dangling odd byte is dropped.
    const uint8_t bytes[] = {0x41, 0x00, 0x3D, 0xD8, 0x5C, 0xD5, 0x7F};
    EXPECT_EQ(u"A\xD83D\xD55C", Utf16LeUnits(bytes, sizeof bytes));
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), Utf16LeBytes(u"A\xD83D\xD55C"));
    EXPECT_EQ(u"", Utf16LeUnits(bytes, 1));
}

TEST(TextEncoding, WideToCodePoints)
{
    struct Case {
        std::wstring wide;
        std::u32string characters;
    } cases[] = {
        {L"", U""},
        {L"A\xD55C", U"A\xD55C"},
        {L"\U0001F600\U0010FFFF", U"\U0001F600\U0010FFFF"},
        {L"\xD83D\xDE00", U"\U0001F600"}, // a pair, also where wchar_t has 32 bits
        {L"\xD83D", U"\xD83D"},           // lone surrogates stay
        {L"\xDE00\xD83D", U"\xDE00\xD83D"},
        {L"\xD83Dx", U"\xD83Dx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.characters, WideToCodePoints(c.wide.data(), c.wide.size()));
    if (kWide32) {
        const std::wstring beyond = Raw({0x110000, 0xFFFFFFFF});
        EXPECT_EQ(U"\xFFFD\xFFFD", WideToCodePoints(beyond.data(), beyond.size()));
    }
}
