#include "wide_format.h"

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cwchar>

namespace {

// Size prefix of a directive. Wide (the "w" prefix) matters to strings and characters; for a
// number it falls to the default case and reads a plain int, as Default does.
enum class Length { Default, Char, Short, Long, LongLong, Size, Wide };

// `width` is a minimum counted in wchar_t units: "abc" in width 5 gets 2 pad characters, and text
// longer than the width goes in uncut. `pad` is used on the left side; on the right the fill is
// spaces, since zeros there would change a number's value.
void AppendPadded(std::wstring& out, const std::wstring& text, int width, bool leftAlign, wchar_t pad = L' ')
{
    int padding = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
    if (!leftAlign) out.append(padding, pad);
    out += text;
    if (leftAlign) out.append(padding, L' ');
}

std::wstring Widen(const char* ascii)
{
    std::wstring wide;
    // The cast to unsigned char keeps a byte from 0x80 up from being sign-extended into a huge or
    // negative wchar_t.
    for (; *ascii; ++ascii)
        wide.push_back(static_cast<unsigned char>(*ascii));
    return wide;
}

// The C runtime's text of one number, however wide the directive makes it.
template <typename T> std::wstring Printed(const std::string& directive, T value)
{
    int size = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (size <= 0) return std::wstring();
    std::string text(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(&text[0], text.size(), directive.c_str(), value);
    text.pop_back();
    return Widen(text.c_str());
}

// Numbers are formatted by the narrow C runtime, which agrees on every platform.
std::wstring FormatNumber(const std::string& directive, va_list& args, wchar_t conversion, Length length)
{
    std::string narrowDirective = directive;
    bool isSigned = conversion == L'd' || conversion == L'i';
    bool isFloat = conversion == L'f' || conversion == L'F' || conversion == L'e' || conversion == L'E' ||
                   conversion == L'g' || conversion == L'G';
    if (isFloat) {
        narrowDirective += static_cast<char>(conversion);
        return Printed(narrowDirective, va_arg(args, double));
    }
    if (conversion == L'p') {
        return Printed("%0" + std::to_string(sizeof(void*) * 2) + "llX",
                       static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(va_arg(args, void*))));
    }
    narrowDirective += "ll";
    narrowDirective += static_cast<char>(conversion);
    if (isSigned) {
        long long value;
        switch (length) {
        case Length::Long:
            value = va_arg(args, long);
            break;
        case Length::LongLong:
            value = va_arg(args, long long);
            break;
        case Length::Size:
            value = static_cast<long long>(va_arg(args, ptrdiff_t));
            break;
        case Length::Short:
            value = static_cast<short>(va_arg(args, int));
            break;
        case Length::Char:
            value = static_cast<signed char>(va_arg(args, int));
            break;
        default:
            value = va_arg(args, int);
            break;
        }
        return Printed(narrowDirective, value);
    }
    unsigned long long value;
    switch (length) {
    case Length::Long:
        value = va_arg(args, unsigned long);
        break;
    case Length::LongLong:
        value = va_arg(args, unsigned long long);
        break;
    case Length::Size:
        value = va_arg(args, size_t);
        break;
    case Length::Short:
        value = static_cast<unsigned short>(va_arg(args, unsigned int));
        break;
    case Length::Char:
        value = static_cast<unsigned char>(va_arg(args, unsigned int));
        break;
    default:
        value = va_arg(args, unsigned int);
        break;
    }
    return Printed(narrowDirective, value);
}

} // namespace

std::wstring FormatWideV(const wchar_t* format, va_list incoming)
{
    std::wstring out;
    if (!format) return out;
    va_list args;
    va_copy(args, incoming);
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%') {
            out.push_back(*p);
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out.push_back(L'%');
            continue;
        }
        std::string directive = "%";
        bool leftAlign = false;
        while (*p && std::wcschr(L"-+ #0", *p)) {
            if (*p == L'-') leftAlign = true;
            directive.push_back(static_cast<char>(*p++));
        }
        int width = 0;
        if (*p == L'*') {
            width = va_arg(args, int);
            if (width < 0) {
                leftAlign = true;
                width = width < -4096 ? 4096 : -width; // -INT_MIN has no int
                directive.push_back('-');
            }
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9')
                width = width * 10 + (*p++ - L'0');
        }
        if (width > 4096) width = 4096;
        if (width) directive += std::to_string(width);
        int precision = -1;
        if (*p == L'.') {
            ++p;
            precision = 0;
            if (*p == L'*') {
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9')
                    precision = precision * 10 + (*p++ - L'0');
            }
            if (precision > 4096) precision = 4096;
            if (precision >= 0) directive += "." + std::to_string(precision);
        }
        Length length = Length::Default;
        if (p[0] == L'h' && p[1] == L'h')
            length = Length::Char, p += 2;
        else if (*p == L'h')
            length = Length::Short, ++p;
        else if (p[0] == L'l' && p[1] == L'l')
            length = Length::LongLong, p += 2;
        else if (*p == L'l' || *p == L'w')
            length = (*p == L'w') ? Length::Wide : Length::Long, ++p;
        else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4')
            length = Length::LongLong, p += 3;
        else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2')
            length = Length::Default, p += 3;
        else if (*p == L'z' || *p == L'I')
            length = Length::Size, ++p;

        wchar_t conversion = *p;
        switch (conversion) {
        case L's':
        case L'S': {
            // Windows: "%s" follows the function's width, "%S" the other one; h and l/w force it.
            bool wide = (conversion == L's');
            if (length == Length::Short) wide = false;
            if (length == Length::Long || length == Length::Wide) wide = true;
            std::wstring text;
            if (wide) {
                const wchar_t* s = va_arg(args, const wchar_t*);
                text = s ? s : L"(null)";
            } else {
                const char* s = va_arg(args, const char*);
                text = s ? Utf8ToWide(s) : L"(null)";
            }
            if (precision >= 0 && static_cast<size_t>(precision) < text.size()) text.resize(precision);
            AppendPadded(out, text, width, leftAlign);
            break;
        }
        case L'c':
        case L'C': {
            int value = va_arg(args, int);
            bool wide = (conversion == L'c');
            if (length == Length::Short) wide = false;
            if (length == Length::Long || length == Length::Wide) wide = true;
            std::wstring text(1, wide ? static_cast<wchar_t>(value) : static_cast<wchar_t>(value & 0xff));
            AppendPadded(out, text, width, leftAlign);
            break;
        }
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'p': {
            // Width, flags and precision are already in the narrow directive.
            out += FormatNumber(directive, args, conversion, length);
            break;
        }
        case L'\0':
            // A lone '%' at the end: copied as it stands.
            out.append(start, p);
            va_end(args);
            return out;
        default:
            out.append(start, p + 1);
            break;
        }
    }
    va_end(args);
    return out;
}

std::wstring FormatWide(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    return text;
}
