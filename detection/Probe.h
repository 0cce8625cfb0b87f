// How the upgrade tests that a file or folder exists; the detection probes the card with it and
// the engine checks its own work with it, so both agree on what is there.
#pragma once

#include "zplatform.h"

// FindFirstFileW finds it (the handle is closed at once). Any failure, whatever its cause, counts
// as absent.
BOOL ProbeExists(const wchar_t* path);
