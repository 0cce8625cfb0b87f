// Host build internals of the graphics layer: the objects behind the GDI handles.
// Not for the programs; the API in host_gdi.h is their only way in.
#pragma once

#include "host_colour.h"
#include "host_gdi.h"
#include "host_handle.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Every GDI object the layer hands out lives in the handle table (host_handle.h), so a stale or
// foreign handle fails like on the platform instead of being dereferenced.
struct HostGdiObject : HostHandle {
    using HostHandle::HostHandle;
    bool stock = false;
    int selections = 0;         // DCs that have it selected
    bool deletePending = false; // DeleteObject while selected: freed when deselected
};

// Pixels are RGB 565, row after row, top row first.
struct HostBitmap : HostGdiObject {
    static constexpr Kind kKind = Kind::Bitmap;
    HostBitmap(int w, int h, int bits);
    int width;
    int height;
    int bitsPerPixel; // 16, or 1 for the monochrome bitmap of a fresh memory DC
    std::vector<uint16_t> pixels;
    uint16_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    uint16_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

struct HostFontFace; // host_font.cpp
struct HostFont : HostGdiObject {
    static constexpr Kind kKind = Kind::Font;
    explicit HostFont(const LOGFONTW& lf) : HostGdiObject(kKind), logFont(lf) {}
    LOGFONTW logFont;
};

struct HostDC : HostHandle {
    static constexpr Kind kKind = Kind::DC;
    enum class Target { Memory, Window };
    explicit HostDC(Target t) : HostHandle(kKind), target(t) {}
    const Target target;
    HWND window = nullptr;
    HostBitmap* bitmap = nullptr; // memory DC: the selected bitmap; window DC: the surface
    HostFont* font = nullptr;
    COLORREF textColour = 0x000000;
    COLORREF backColour = 0xFFFFFF;
    int backMode = OPAQUE;
};

namespace zhost {

// A pixel as a bitmap of the given depth stores it (monochrome: black or white).
uint16_t StorePixel(const HostBitmap& bitmap, uint16_t pixel);

// Handle checks: the object, or nullptr when the handle is not a live object of that kind.
HostDC* LookupDC(HDC dc);
HostBitmap* LookupBitmap(HGDIOBJ object);
HostFont* LookupFont(HGDIOBJ object);
// A bitmap or a font.
HostGdiObject* LookupGdiObject(HGDIOBJ object);
// Takes ownership of a new object and returns its handle.
HGDIOBJ RegisterObject(std::unique_ptr<HostGdiObject> object);
// The font in a DC; a DC starts with the stock system font.
HostFont* StockSystemFont();

// Creates a bitmap of the given size in 565 (nullptr when the size is unusable).
HBITMAP NewBitmap(int width, int height);

// Decodes a BMP file or bare DIB (1, 4, 8, 16, 24, 32 bits per pixel) into a new 565 bitmap;
// nullptr when the data is not a usable bitmap (host_resources.cpp).
HBITMAP DecodeBmp(const unsigned char* data, size_t size);

// Text (host_font.cpp).
int DrawTextOnDC(HostDC& dc, const std::u32string& text, RECT* rect, UINT format);
bool MeasureText(HostDC& dc, const std::u32string& text, int maxExtent, int* fit, int* dx, SIZE* size);

} // namespace zhost
