// Host build internals: device paths and how they map onto the device folder.
// Not for the programs; the API functions in host_api.h are their only way in.
#pragma once

#include "host_device.h"
#include "../common/wide_format.h"

#include <string>
#include <vector>

namespace zhost {

const std::vector<VolumeMount>& Mounts();
bool DebugEchoEnabled();

// A volume name is one non-empty path component that could name a top-level folder:
// no separators, NUL or control characters, not "." or "..", and not ".state".
bool IsValidVolumeName(const std::wstring& name);

} // namespace zhost
