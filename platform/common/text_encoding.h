// Text conversions at the edges: UTF-8 (host files and paths, the terminal, the session), UTF-16
// (the registry file, version resources) and wide strings. On Windows wchar_t has 16 bits and wide
// text is UTF-16; on the host it has 32 bits and each wchar_t is one code point. Both builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- UTF-8 --------------------------------------------------------------------------------

// UTF-8 of wide text. A surrogate pair is one character; a lone surrogate and a value beyond
// U+10FFFF become U+FFFD.
std::string WideToUtf8(const std::wstring& text);

// Wide text of UTF-8, never failing. Each ill-formed sequence (a byte that starts none, a lead
// byte and as many continuation bytes as follow it when they break off or end the text, an
// overlong form, an encoded surrogate, a value beyond U+10FFFF) becomes one U+FFFD; what follows
// it is read on.
std::wstring Utf8ToWide(const std::string& text);

// Wide text of UTF-8 that must be well-formed (host file names): false at the first byte that
// starts no sequence, cut or overlong sequence, encoded surrogate or value beyond U+10FFFF.
bool Utf8ToWideStrict(const std::string& bytes, std::wstring* text);

// UTF-16 of UTF-8 written for other readers (version resources), by the same rules.
std::u16string Utf8ToUtf16(const std::string& text);

// ---- UTF-16 and code points -----------------------------------------------------------------

// UTF-16 code units of wide text: where wchar_t has 16 bits, the text as it is; else characters
// beyond U+FFFF become surrogate pairs, values beyond U+10FFFF U+FFFD, and surrogates stay as
// they are.
std::u16string WideToUtf16(const wchar_t* text, size_t length);
inline std::u16string WideToUtf16(const std::wstring& text)
{
    return WideToUtf16(text.data(), text.size());
}

// What a surrogate without its partner becomes in wide text where wchar_t has 32 bits. Where it
// has 16 bits, UTF-16 is the wide text and is copied as it is.
enum class LoneSurrogates {
    Keep,    // its own value, so that the text goes back to the same units (registry data)
    Replace, // U+FFFD (text handed to callers as characters)
};
std::wstring Utf16ToWide(const std::u16string& units, LoneSurrogates lone);

// The characters of wide text: surrogate pairs joined (text built from UTF-16 units), lone
// surrogates kept, values beyond U+10FFFF as U+FFFD.
std::u32string WideToCodePoints(const wchar_t* text, size_t length);

// UTF-16LE: the units as bytes, and back (a dangling odd byte is dropped).
std::vector<uint8_t> Utf16LeBytes(const std::u16string& units);
std::u16string Utf16LeUnits(const uint8_t* bytes, size_t size);
