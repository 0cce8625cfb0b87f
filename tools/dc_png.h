// Pictures of device contexts for people to look at: the pixels of a window or memory DC, for a
// PNG file (common/png_writer.h), on both builds (the same code reads back what the platform's
// GDI drew).
#pragma once

#include "zplatform.h"

#include <cstdint>
#include <vector>

namespace zpic {

// width x height pixels from (0, 0) of `dc` as RGB rows, top row first; false when the
// platform refuses the read.
bool ReadDcRgb(HDC dc, int width, int height, std::vector<uint8_t>& rgb);

} // namespace zpic
