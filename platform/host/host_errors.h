// Host build internals: failing a call the way the API does, by setting the thread's last
// error and returning the call's failure value.
#pragma once

#include "host_api.h"

namespace zhost {

inline BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

inline HANDLE FailHandle(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace zhost
