// Host build: the handle table and CloseHandle.
#include "host_api.h"

#include "host_errors.h"
#include "host_handle.h"

#include <mutex>
#include <unordered_set>

namespace {

std::mutex& HandleLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<const void*>& LiveHandles()
{
    // Never destroyed: a handle may stay open until the process ends (the programs keep their
    // single-instance mutex that way), and it must still be reachable then.
    static auto* handles = new std::unordered_set<const void*>;
    return *handles;
}

// Only called with the lock held. Handles are compared as addresses before anything is read
// through them, so a foreign value is never dereferenced.
HostHandle* LiveObject(const void* handle, HostHandle::Kind kind)
{
    if (!handle || !LiveHandles().count(handle)) return nullptr;
    auto* object = static_cast<HostHandle*>(const_cast<void*>(handle));
    return object->kind == kind ? object : nullptr;
}

// The kinds that are kernel objects on Windows (a registry key is one too): CloseHandle takes
// them, and only them.
constexpr HostHandle::Kind kKernelKinds[] = {HostHandle::Kind::File,     HostHandle::Kind::Process,
                                             HostHandle::Kind::Thread,   HostHandle::Kind::Mutex,
                                             HostHandle::Kind::Snapshot, HostHandle::Kind::RegistryKey};

} // namespace

namespace zhost {

HANDLE RegisterHandle(HostHandle* object)
{
    std::lock_guard<std::mutex> guard(HandleLock());
    LiveHandles().insert(object);
    return object;
}

HostHandle* FindHandle(const void* handle, HostHandle::Kind kind)
{
    std::lock_guard<std::mutex> guard(HandleLock());
    return LiveObject(handle, kind);
}

bool ReleaseHandle(const void* handle, HostHandle::Kind kind)
{
    HostHandle* object = nullptr;
    {
        std::lock_guard<std::mutex> guard(HandleLock());
        object = LiveObject(handle, kind);
        if (!object) return false;
        LiveHandles().erase(handle);
    }
    delete object;
    return true;
}

} // namespace zhost

// INVALID_HANDLE_VALUE is the current process's pseudo handle on Windows: closing it succeeds.
BOOL CloseHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) return TRUE;
    for (HostHandle::Kind kind : kKernelKinds)
        if (zhost::ReleaseHandle(handle, kind)) return TRUE;
    return zhost::Fail(ERROR_INVALID_HANDLE);
}
