// Host build internals: the one table of the handles this process hands out.
//
// Every object behind a handle (open file, search, process, mutex, registry key, bitmap, font,
// device context) derives from HostHandle and is registered while it lives, so that a stale,
// doubly closed, foreign or wrongly typed handle is refused instead of being dereferenced.
// Locking rule: the table's own lock guards only which handles are live; an object is used by
// the thread that holds its handle, as the programs do. Windows are not here: they belong to the
// device session, which every process of the device shares (host_window.h).
#pragma once

#include "win_types.h"


struct HostHandle {
    enum class Kind {
        File,
        Find,
        Process,
        Thread,
        Mutex,
        Snapshot,
        RegistryKey,
        Bitmap,
        Font,
        DC,
        CryptProvider,
        CryptHash,
        CryptKey
    };
    explicit HostHandle(Kind kind) : kind(kind) {}
    virtual ~HostHandle() = default;
    HostHandle(const HostHandle&) = delete;
    HostHandle& operator=(const HostHandle&) = delete;

    const Kind kind;
};

namespace zhost {

// Takes ownership and returns the handle for it.
HANDLE RegisterHandle(HostHandle* object);
// The live object of that kind behind `handle`, or nullptr. `handle` may be any of the API's
// handle types (HANDLE, HKEY, HGDIOBJ, HDC).
HostHandle* FindHandle(const void* handle, HostHandle::Kind kind);
// Unregisters and deletes the object; false when `handle` is not a live handle of that kind.
bool ReleaseHandle(const void* handle, HostHandle::Kind kind);

// The object behind a handle as its own type T (which names its kind as T::kKind).
template <typename T> T* Lookup(const void* handle)
{
    return static_cast<T*>(FindHandle(handle, T::kKind));
}

} // namespace zhost
