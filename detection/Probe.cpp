#include "ZorvPaths.h"

#include "upgrader/ZorvSetupDlg.h"

BOOL ProbeExists(const wchar_t* path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(find);
    return TRUE;
}

void SetLine(WCHAR* line, const wchar_t* text)
{
    // The device's line holds 259 UTF-16 units: a character beyond U+FFFF takes two (one wchar_t
    // where wchar_t has 32 bits), and a surrogate pair is kept whole or not at all.
    size_t length = 0, units = 0;
    if (text) {
        while (text[length]) {
            const unsigned long c = static_cast<unsigned long>(text[length]);
            size_t elements = 1, width = 1;
            if (c > 0xFFFF) {
                width = 2;
            } else if (c >= 0xD800 && c <= 0xDBFF) {
                const unsigned long next = static_cast<unsigned long>(text[length + 1]);
                if (next >= 0xDC00 && next <= 0xDFFF) elements = width = 2;
            }
            if (units + width > static_cast<size_t>(kLineLength - 1)) break;
            units += width;
            length += elements;
        }
        for (size_t i = 0; i < length; ++i)
            line[i] = text[i];
    }
    line[length] = L'\0';
}
