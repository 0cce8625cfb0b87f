// Host build internals: what a HANDLE of this layer points to.
//
// Every object behind a HANDLE (open file, search, and any other kind the layer hands out)
// derives from HostHandle and is registered while it lives, so that a stale, doubly closed or
// foreign handle is refused with ERROR_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include "win_types.h"

struct HostHandle {
    enum class Kind { File, Find, Other };
    explicit HostHandle(Kind kind) : kind(kind) {}
    virtual ~HostHandle() = default;
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;

    const Kind kind;
};

namespace zhost {

// Takes ownership and returns the handle for it.
HANDLE RegisterHandle(HostHandle* object);
// The live object of that kind behind `handle`, or nullptr.
HostHandle* FindHandle(HANDLE handle, HostHandle::Kind kind);
// Unregisters and deletes the object; false when `handle` is not a live handle of that kind.
bool ReleaseHandle(HANDLE handle, HostHandle::Kind kind);

} // namespace zhost
