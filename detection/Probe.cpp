/*
 * A directory search gives the answer, so a wildcard path matches as well.
 */
#include "Probe.h"

BOOL ProbeExists(const wchar_t* path)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return FALSE;
    FindClose(find);
    return TRUE;
}
