// ReadRegValue: reads one registry value into a caller's fixed buffer.
#pragma once

#include "zplatform.h"

// Capacity handed to the platform: 200 bytes on the device, that is 100 UTF-16 units.
constexpr DWORD kRegValueCapacityBytes = 200;
constexpr int kRegValueCapacityChars = 100;

// Reads value `valueName` of key `subKey` under `root` into `buffer`, which holds at least
// kRegValueCapacityChars wide characters. `*type` is the expected type: only REG_SZ (1) and
// REG_DWORD (4) are read; on return it holds the value's own type, which is not compared with
// the expected one. Returns 1 when read, 0 otherwise (missing key or value, too large, other
// expected type). Nothing is logged.
int ReadRegValue(HKEY root, LPCWSTR subKey, DWORD* type, LPCWSTR valueName, void* buffer);
