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
    size_t length = 0;
    if (text) {
        while (length < static_cast<size_t>(kLineLength - 1) && text[length]) ++length;
        for (size_t i = 0; i < length; ++i) line[i] = text[i];
    }
    line[length] = L'\0';
}
