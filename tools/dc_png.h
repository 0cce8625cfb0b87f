// Pictures of device contexts for people to look at: the pixels of a window or memory DC as a
// PNG file, on both builds (the same code reads back what the platform's GDI drew).
#pragma once

#include "zplatform.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zpic {

// width x height pixels from (0, 0) of `dc` as RGB rows, top row first; false when the
// platform refuses the read.
bool ReadDcRgb(HDC dc, int width, int height, std::vector<uint8_t>& rgb);

// A PNG (8-bit RGB, uncompressed deflate blocks) of RGB rows; false when it cannot be written
// (errno says why).
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace zpic
