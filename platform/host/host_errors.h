// Host build internals: failing a call the way the API does, by setting the thread's last
// error and returning the call's failure value (FALSE unless given).
#pragma once

#include "host_api.h"

namespace zhost {

template <typename Result = BOOL> Result Fail(DWORD error, Result failure = Result())
{
    SetLastError(error);
    return failure;
}

inline HANDLE FailHandle(DWORD error)
{
    return Fail(error, INVALID_HANDLE_VALUE);
}

} // namespace zhost
