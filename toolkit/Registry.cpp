// ReadRegValue over RegOpenKeyExW / RegQueryValueExW.
#include "Registry.h"

namespace {

// What the device would need in bytes for a value that takes `hostBytes` here: strings are
// UTF-16 there, whatever this build's wide characters are.
DWORD DeviceSize(DWORD type, DWORD hostBytes)
{
    if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) return hostBytes;
    return static_cast<DWORD>(hostBytes / sizeof(WCHAR) * 2);
}

} // namespace

int ReadRegValue(HKEY root, LPCWSTR subKey, DWORD* type, LPCWSTR valueName, void* buffer)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey, 0, 0, &key) != ERROR_SUCCESS) return 0;
    int result = 0;
    if (*type == REG_SZ || *type == REG_DWORD) {
        DWORD size = kRegValueCapacityChars * sizeof(WCHAR);
        if (sizeof(WCHAR) != 2) {
            // Wider characters than the device's: hold the value to the device's 200 bytes.
            DWORD actualType = 0;
            DWORD needed = 0;
            if (RegQueryValueExW(key, valueName, nullptr, &actualType, nullptr, &needed) == ERROR_SUCCESS &&
                DeviceSize(actualType, needed) > kRegValueCapacityBytes)
                size = 0;
        }
        if (size != 0 && RegQueryValueExW(key, valueName, nullptr, type, static_cast<LPBYTE>(buffer),
                                          &size) == ERROR_SUCCESS)
            result = 1;
    }
    RegCloseKey(key);
    return result;
}
