// PNG files of RGB pixels, written the same way on both builds: the session's screenshots, the
// pictures the tools draw. Self-contained (no zlib, which the Windows build does not have): each
// row takes the filter that suits it best and the rows are deflated with the fixed code, which is
// enough for pictures of a user interface (flat areas, gradients, text).
// Leaves out: reading PNG (the imaging component does), other pixel formats, metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zpng {

// The file's bytes: width x height pixels of 8-bit RGB rows, top row first. Empty when the size is
// not positive or `rgb` holds fewer pixels.
std::vector<uint8_t> EncodeRgb(int width, int height, const std::vector<uint8_t>& rgb);

// EncodeRgb written to `path` (UTF-8 on the host, the ANSI code page on Windows); false when it
// cannot be (errno says why).
bool WriteRgb(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);

} // namespace zpng
