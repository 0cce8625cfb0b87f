// Host build: the head unit's pixel format, RGB 565, and COLORREF. The graphics layer stores
// its pixels in it, a session's screenshot comes in it, and tools show and save it.
#pragma once

#include "host_gdi.h"

#include <cstdint>
#include <vector>

namespace zhost {

// 888 to 565 keeps the high bits; 565 to 888 repeats the high bits in the low ones (bit
// replication), as the head unit's display driver does.
inline uint16_t ColourTo565(COLORREF c)
{
    return static_cast<uint16_t>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) |
                                 (GetBValue(c) >> 3));
}
inline COLORREF ColourFrom565(uint16_t p)
{
    unsigned r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}
// 565 pixels as 8-bit red, green, blue, for a PNG.
inline std::vector<uint8_t> RgbFrom565(const std::vector<uint16_t>& pixels)
{
    std::vector<uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (uint16_t pixel : pixels) {
        COLORREF colour = ColourFrom565(pixel);
        rgb.push_back(GetRValue(colour));
        rgb.push_back(GetGValue(colour));
        rgb.push_back(GetBValue(colour));
    }
    return rgb;
}

} // namespace zhost
