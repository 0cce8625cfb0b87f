// libFuzzer target for the wide formatter (platform/common/wide_format.cpp): directives made from
// any bytes, as the programs' formats and the card's strings put them together.
//
// On what both define, the formatter agrees with the C library's snprintf: the conversions
// d i u x X o f F e E g G s c, every flag where the C standard gives it a meaning, widths and
// precisions up to 4096 (written or taken from the arguments, negative ones too), the length
// modifiers hh h l ll z, with plain text and "%%" around. Strings and characters are ASCII,
// where a wide and a narrow text are the same characters.
#include "common/wide_format.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

// The formats are made at run time, on purpose.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

// The input, read from the front; zeros once it runs out.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() { return size ? (--size, *data++) : 0; }
    uint64_t Bytes(int n)
    {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value = value << 8 | Byte();
        return value;
    }
};

std::wstring Widen(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Plain text of up to 7 printable characters, with "%%" among them now and then.
std::string Plain(Reader& in)
{
    std::string text;
    for (int n = in.Byte() % 8; n > 0; --n) {
        const uint8_t b = in.Byte();
        const char c = static_cast<char>(0x20 + b % 0x5F);
        text += b % 16 == 0 ? "%%" : c == '%' ? "q" : std::string(1, c);
    }
    return text;
}

// The formatter with `wide` last and the C library with `narrow` last give the same text.
template <typename Wide, typename Narrow, typename... Before>
void Agree(const std::string& format, Wide wide, Narrow narrow, Before... before)
{
    const std::wstring got = FormatWide(Widen(format).c_str(), before..., wide);
    const int size = std::snprintf(nullptr, 0, format.c_str(), before..., narrow);
    if (size < 0) return; // the C library refuses it too
    std::string expected(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(&expected[0], expected.size(), format.c_str(), before..., narrow);
    expected.pop_back();
    if (got != Widen(expected))
        zfuzz::Broken("\"" + format + "\" gives " + std::to_string(got.size()) +
                      " characters, the C library " + std::to_string(expected.size()));
}

// The directive's arguments before its value: a width and a precision taken from the list.
template <typename Wide, typename Narrow>
void WithStars(const std::string& format, int stars, int width, int precision, Wide wide, Narrow narrow)
{
    switch (stars) {
    case 0:
        return Agree(format, wide, narrow);
    case 1:
        return Agree(format, wide, narrow, width);
    case 2:
        return Agree(format, wide, narrow, precision);
    default:
        return Agree(format, wide, narrow, width, precision);
    }
}

template <typename T> void Number(const std::string& format, int stars, int width, int precision, T value)
{
    WithStars(format, stars, width, precision, value, value);
}

} // namespace

ZORV_FUZZ_TARGET(WideFormat)
{
    Reader in{data, size};
    const char conversion = "diuxXofFeEgGsc"[in.Byte() % 14];
    const bool isString = conversion == 's', isChar = conversion == 'c';
    const bool isFloat = std::strchr("fFeEgG", conversion) != nullptr;
    const bool isInteger = !isString && !isChar && !isFloat;

    // Flags: only '-' means something for strings and characters, '#' nothing for d, i and u.
    std::string directive = "%";
    const uint8_t flags = in.Byte();
    for (int i = 0; i < 5; ++i) {
        const char flag = "-+ #0"[i];
        if (!(flags & (1 << i))) continue;
        if ((isString || isChar) && flag != '-') continue;
        if (flag == '#' && std::strchr("diu", conversion)) continue;
        directive += flag;
    }
    int stars = 0;
    const uint8_t widthKind = in.Byte();
    const int width = static_cast<int>(in.Bytes(2) % 8193) - 4096; // -4096..4096
    if (widthKind % 3 == 1) {
        directive += std::to_string(width < 0 ? -width : width);
    } else if (widthKind % 3 == 2) {
        directive += '*';
        stars |= 1;
    }
    const uint8_t precisionKind = in.Byte();
    const int precision = static_cast<int>(in.Bytes(2) % 8193) - 4096;
    if (!isChar && precisionKind % 3 == 1) {
        directive += "." + std::to_string(precision < 0 ? -precision : precision);
    } else if (!isChar && precisionKind % 3 == 2) {
        directive += ".*";
        stars |= 2;
    }
    const int length = in.Byte() % 6; // none, hh, h, l, ll, z
    if (isInteger) directive += std::string("\0\0hhh\0l\0llz", 12).substr(length * 2, 2).c_str();
    directive += conversion;
    const std::string format = Plain(in) + directive + Plain(in);
    const uint64_t bits = in.Bytes(8);

    if (isString) {
        // A wide format's "%s" takes wide text, the C library's narrow text.
        std::string text;
        for (uint8_t n = in.Byte() % 32; n > 0; --n)
            text += static_cast<char>(0x20 + in.Byte() % 0x5F);
        const std::wstring wide = Widen(text);
        WithStars(format, stars, width, precision, wide.c_str(), text.c_str());
        return 0;
    }
    if (isChar) {
        Number(format, stars, width, precision, 0x20 + static_cast<int>(bits % 0x5F));
        return 0;
    }
    if (isFloat) {
        double value;
        std::memcpy(&value, &bits, sizeof value);
        Number(format, stars, width, precision, value);
        return 0;
    }
    const bool isSigned = conversion == 'd' || conversion == 'i';
    switch (length) {
    case 3:
        if (isSigned)
            Number(format, stars, width, precision, static_cast<long>(bits));
        else
            Number(format, stars, width, precision, static_cast<unsigned long>(bits));
        break;
    case 4:
        if (isSigned)
            Number(format, stars, width, precision, static_cast<long long>(bits));
        else
            Number(format, stars, width, precision, static_cast<unsigned long long>(bits));
        break;
    case 5:
        if (isSigned)
            Number(format, stars, width, precision, static_cast<ptrdiff_t>(bits));
        else
            Number(format, stars, width, precision, static_cast<size_t>(bits));
        break;
    default: // hh and h take an int, as the arguments are promoted
        if (isSigned)
            Number(format, stars, width, precision, static_cast<int>(bits));
        else
            Number(format, stars, width, precision, static_cast<unsigned>(bits));
        break;
    }
    return 0;
}
