// Reads device contexts: the pixels of a window or memory DC as RGB, for a PNG picture of it
// (common/png_writer.h) or a test that checks them, on both builds (the same code reads back
// what the platform's GDI drew).
#pragma once

#include "zplatform.h"

#include <cstdint>
#include <vector>

namespace zpic {

// width x height pixels from (0, 0) of `dc` as RGB rows, top row first; false when the
// platform refuses the read.
bool ReadDcRgb(HDC dc, int width, int height, std::vector<uint8_t>& rgb);

} // namespace zpic
