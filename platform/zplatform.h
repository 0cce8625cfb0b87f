// The one header through which the programs reach their platform.
//
// Windows build: MinGW's real API headers plus the few calls only Windows CE has (win32/).
// Host build: our own implementation of the same slice over a device folder (host/).
#pragma once

#ifdef _WIN32
#include "win32/win32_api.h"
#else
#include "host/host_api.h"
#endif

#include "common/ce_extras.h"
