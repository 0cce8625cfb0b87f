// Host build: device contexts, bitmaps, blits and window surfaces in RGB 565.
#include "host_api.h"
#include "host_errors.h"
#include "host_gdi_internal.h"
#include "host_session.h"
#include "host_window_internal.h"

#include "../common/ce_extras.h"
#include "../common/png_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

// Keeps device contexts, bitmaps and window pictures as arrays of 16-bit pixels and copies between
// them. Handles resolve to HostDC, HostBitmap and HostFont objects; a DC points to one bitmap and
// one font, and the selection counts on these decide when a deleted object is really freed. Window
// DCs draw straight onto one surface per window, held in process-wide state. BitBlt and ReleaseDC
// hand that surface to the window layer, while SetPixel and TransparentImage leave this to a later
// call. A DC from GetDC or BeginPaint therefore goes back through ReleaseDC or EndPaint, one from
// CreateCompatibleDC through DeleteDC.
HostBitmap::HostBitmap(int w, int h, int bits)
    : HostGdiObject(kKind), width(w), height(h), bitsPerPixel(bits),
      pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0)
{
}

namespace zhost {
namespace {

// Largest bitmap the layer creates: well above the screen, small enough never to exhaust memory.
constexpr int kMaxBitmapSide = 8192;
// Needed beside the side limit: 8192 x 8192 would pass that one with 67,108,864 pixels, twice what
// is allowed here. At two bytes a pixel this caps a bitmap at 64 MiB.
constexpr int64_t kMaxBitmapPixels = 32LL * 1024 * 1024;

struct GdiState {
    // Owns the surfaces. Entries are not erased, so the raw bitmap pointer in a window DC stays
    // valid for the DC's whole life.
    std::map<HWND, std::unique_ptr<HostBitmap>> surfaces;
    // Set by SetScreenSize (tests, tools); otherwise the device session's screen.
    bool screenFixed = false;
    int screenWidth = 800;
    int screenHeight = 480;
    HostBitmap* stockBitmap = nullptr;
};

GdiState& Gdi()
{
    static GdiState* state = new GdiState; // lives to the end of the process, like the handles
    return *state;
}

// Made on first use and then cached as a raw pointer. The pointer stays good because DeleteObject
// leaves objects marked stock alone.
HostBitmap* StockBitmap()
{
    GdiState& gdi = Gdi();
    if (!gdi.stockBitmap) {
        auto bitmap = std::make_unique<HostBitmap>(1, 1, 1);
        bitmap->stock = true;
        gdi.stockBitmap = bitmap.get();
        RegisterObject(std::move(bitmap));
    }
    return gdi.stockBitmap;
}

// The size is settled when the surface is first asked for; a later SetScreenSize does not resize a
// surface that exists.
HostBitmap* Surface(HWND window)
{
    GdiState& gdi = Gdi();
    auto& surface = gdi.surfaces[window];
    if (!surface) {
        // A real window's surface matches what it shares with the session; the screen DC and
        // made-up handles get one of the screen's size.
        int width = gdi.screenWidth, height = gdi.screenHeight;
        // Width and height go in holding the screen size, which is what remains if the call leaves
        // them unchanged.
        WindowSurfaceSize(window, &width, &height);
        surface = std::make_unique<HostBitmap>(width, height, 16);
    }
    return surface.get();
}

HDC NewWindowDC(HWND window)
{
    auto* dc = new HostDC(HostDC::Target::Window);
    dc->window = window;
    // The surface is not counted as selected: the map owns it, and FreeDC skips the bitmap of a
    // window DC to match.
    dc->bitmap = Surface(window);
    dc->font = StockSystemFont();
    RegisterHandle(dc);
    return dc;
}

// Drops one selection and carries out a DeleteObject that had to wait: with a count of 1 and
// deletePending set, the count reaches 0 and the object is released. Callers must not read the
// object afterwards.
void Deselect(HostGdiObject* object)
{
    if (!object || object->selections == 0) return;
    if (--object->selections == 0 && object->deletePending) ReleaseHandle(object, object->kind);
}

void Select(HostGdiObject* object)
{
    ++object->selections;
}

// The selections are given up first because the DC's own pointers are needed to find the bitmap
// and font.
bool FreeDC(HDC handle)
{
    HostDC* dc = LookupDC(handle);
    if (!dc) return false;
    if (dc->target == HostDC::Target::Memory) Deselect(dc->bitmap);
    Deselect(dc->font);
    return ReleaseHandle(dc, HostDC::kKind);
}

// Clips a copy of width x height from (sx, sy) of `source` to (x, y) of `dest` against both
// bitmaps; false when nothing is left.
bool ClipCopy(const HostBitmap& dest, const HostBitmap& source, int& x, int& y, int& sx, int& sy, int& width,
              int& height)
{
    // Cutting the left edge moves the source start by the same amount: x = -10, sx = 0, width = 50
    // becomes x = 0, sx = 10, width = 40.
    if (x < 0) {
        sx -= x;
        width += x;
        x = 0;
    }
    if (y < 0) {
        sy -= y;
        height += y;
        y = 0;
    }
    // A source start left of its bitmap pushes the destination right instead: sx = -5, x = 0,
    // width = 40 becomes x = 5, width = 35. The destination was made non-negative above and only
    // grows here, so it needs no second check.
    if (sx < 0) {
        x -= sx;
        width += sx;
        sx = 0;
    }
    if (sy < 0) {
        y -= sy;
        height += sy;
        sy = 0;
    }
    // A start beyond the right or bottom edge makes the limit negative, which the return value
    // reports as nothing left.
    width = std::min({width, dest.width - x, source.width - sx});
    height = std::min({height, dest.height - y, source.height - sy});
    return width > 0 && height > 0;
}

// Copies the pixels that are not the key, sixteen at a time (compare, then keep what lies under
// the key) without a branch a picture could mislead; AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void KeyedCopy(const uint16_t* from, uint16_t* into, int count, uint16_t keyPixel)
{
    using Lanes = uint16_t __attribute__((vector_size(32)));
    constexpr int kLanes = sizeof(Lanes) / sizeof(uint16_t);
    // Adding a scalar to a zero vector spreads the key over all lanes.
    const Lanes keyLanes = Lanes{} + keyPixel;
    int c = 0;
    for (; c + kLanes <= count; c += kLanes) {
        Lanes pixels, under;
        // memcpy loads and stores the lanes because a row can start at any pixel, so the addresses
        // need not be aligned to 32 bytes.
        std::memcpy(&pixels, from + c, sizeof pixels);
        std::memcpy(&under, into + c, sizeof under);
        // The comparison yields all ones in a lane that equals the key and all zeros elsewhere, so
        // it serves directly as a bit mask.
        const Lanes key = reinterpret_cast<Lanes>(pixels == keyLanes);
        under = (under & key) | (pixels & ~key);
        std::memcpy(into + c, &under, sizeof under);
    }
    // Handles what does not fill a whole vector: of 20 pixels, 16 go through the loop above and 4
    // through this one.
    for (; c < count; ++c)
        if (from[c] != keyPixel) into[c] = from[c];
}

} // namespace

// Gives the value a bitmap really keeps. A 1-bit bitmap still stores 16-bit words, but only black
// or white: full green has luminance 150 and turns white, full red has 76 and turns black.
uint16_t StorePixel(const HostBitmap& bitmap, uint16_t pixel)
{
    if (bitmap.bitsPerPixel != 1) return pixel;
    COLORREF c = ColourFrom565(pixel);
    int luminance = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
    return luminance >= 128 ? 0xFFFF : 0x0000;
}

HostDC* LookupDC(HDC dc)
{
    return Lookup<HostDC>(dc);
}

HostBitmap* LookupBitmap(HGDIOBJ object)
{
    return Lookup<HostBitmap>(object);
}

HostFont* LookupFont(HGDIOBJ object)
{
    return Lookup<HostFont>(object);
}

// Covers bitmaps and fonts only, so a DC handle passed to DeleteObject is refused as invalid.
HostGdiObject* LookupGdiObject(HGDIOBJ object)
{
    if (HostBitmap* bitmap = LookupBitmap(object)) return bitmap;
    return LookupFont(object);
}

// Ownership leaves the unique_ptr here. A caller that still needs the object takes the raw pointer
// beforehand, as NewBitmap and StockBitmap do.
HGDIOBJ RegisterObject(std::unique_ptr<HostGdiObject> object)
{
    return RegisterHandle(object.release());
}

HBITMAP NewBitmap(int width, int height)
{
    // The product is taken in 64 bits. 8192 x 4096 is exactly at the pixel limit and passes; 8192
    // x 8192 is refused.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        static_cast<int64_t>(width) * height > kMaxBitmapPixels) {
        return zhost::Fail(ERROR_INVALID_PARAMETER, nullptr);
    }
    auto bitmap = std::make_unique<HostBitmap>(width, height, 16);
    HostBitmap* raw = bitmap.get();
    RegisterObject(std::move(bitmap));
    return raw;
}

// Call it before windows get their surfaces, since existing ones keep their size. Values out of
// range are clamped, so zero or a negative size becomes 1.
void SetScreenSize(int width, int height)
{
    Gdi().screenFixed = true;
    Gdi().screenWidth = std::clamp(width, 1, kMaxBitmapSide);
    Gdi().screenHeight = std::clamp(height, 1, kMaxBitmapSide);
}

bool WindowSurfacePng(HWND window, const std::string& path)
{
    // Asking for the surface creates it if needed, so a window never drawn on gives an all-black
    // picture.
    const HostBitmap& surface = *Surface(window);
    return zpng::WriteRgb(path, surface.width, surface.height, RgbFrom565(surface.pixels));
}

} // namespace zhost

using namespace zhost;

// ---- Device contexts --------------------------------------------------------------------

HDC CreateCompatibleDC(HDC reference)
{
    // The reference is only checked; null is accepted, and the new DC is the same either way.
    if (reference && !LookupDC(reference)) return zhost::Fail(ERROR_INVALID_HANDLE, nullptr);
    auto* dc = new HostDC(HostDC::Target::Memory);
    dc->bitmap = StockBitmap();
    dc->font = StockSystemFont();
    // Counted here because FreeDC takes one selection off both the bitmap and the font of a memory
    // DC.
    ++dc->bitmap->selections;
    ++dc->font->selections;
    RegisterHandle(dc);
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!LookupDC(dc) || LookupDC(dc)->target != HostDC::Target::Memory)
        return zhost::Fail(ERROR_INVALID_HANDLE);
    return FreeDC(dc) ? TRUE : FALSE;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height)
{
    HostDC* host = LookupDC(dc);
    if (!host) return zhost::Fail(ERROR_INVALID_HANDLE, nullptr);
    // Only zero gets the shared stock bitmap; a negative size goes on to NewBitmap and fails
    // there.
    if (width == 0 || height == 0) return static_cast<HBITMAP>(StockBitmap());
    // A memory DC that still holds its initial bitmap is monochrome, and so is what it makes.
    if (host->target == HostDC::Target::Memory && host->bitmap == StockBitmap()) {
        HBITMAP bitmap = NewBitmap(width, height);
        // Only the depth changes. The pixel array keeps its 16-bit words, and StorePixel limits
        // what is written to them.
        if (bitmap) bitmap->bitsPerPixel = 1;
        return bitmap;
    }
    return NewBitmap(width, height);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    HostDC* host = LookupDC(dc);
    if (!host) return zhost::Fail(ERROR_INVALID_HANDLE, nullptr);
    if (HostBitmap* bitmap = LookupBitmap(object)) {
        // A window DC stays bound to its surface for life, so no bitmap can be selected into it.
        if (host->target != HostDC::Target::Memory) return nullptr;
        if (bitmap == host->bitmap) return bitmap;
        // A bitmap lives in one DC at a time (the stock bitmap in any number of them).
        if (bitmap->selections > 0 && !bitmap->stock) return nullptr;
        HostBitmap* previous = host->bitmap;
        Select(bitmap);
        host->bitmap = bitmap;
        Deselect(previous);
        return previous;
    }
    if (HostFont* font = LookupFont(object)) {
        HostFont* previous = host->font;
        // The new font is counted before the old one is dropped. Selecting the same font again
        // takes a count of 1 to 2 and back to 1; the other order would reach 0 and free a font
        // waiting for deletion while the DC still uses it.
        Select(font);
        host->font = font;
        Deselect(previous);
        return previous;
    }
    return zhost::Fail(ERROR_INVALID_HANDLE, nullptr);
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type)
{
    HostDC* host = LookupDC(dc);
    if (!host) return nullptr;
    // The surface of a window DC is not handed out, as it has no registered handle.
    if (type == OBJ_BITMAP) return host->target == HostDC::Target::Memory ? host->bitmap : nullptr;
    if (type == OBJ_FONT) return host->font;
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object)
{
    HostGdiObject* candidate = LookupGdiObject(object);
    if (!candidate) return zhost::Fail(ERROR_INVALID_HANDLE);
    // Reports success but keeps the object, which other DCs share.
    if (candidate->stock) return TRUE;
    if (candidate->selections > 0) {
        candidate->deletePending = true; // freed when the last DC lets go of it
        return TRUE;
    }
    ReleaseHandle(candidate, candidate->kind);
    return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, LPVOID buffer)
{
    if (HostBitmap* bitmap = LookupBitmap(object)) {
        // A null buffer asks for the size needed. For a bitmap the buffer must then hold the whole
        // structure, while a font's description may be cut short.
        if (!buffer) return static_cast<int>(sizeof(BITMAP));
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP info{};
        info.bmType = 0;
        info.bmWidth = bitmap->width;
        info.bmHeight = bitmap->height;
        // Rows are rounded up to 16 bits: 17 pixels at 1 bit give 4 bytes, 5 pixels at 16 bits
        // give 10. This describes the nominal format, not the array in memory.
        info.bmWidthBytes = ((bitmap->width * bitmap->bitsPerPixel + 15) / 16) * 2;
        info.bmPlanes = 1;
        info.bmBitsPixel = static_cast<WORD>(bitmap->bitsPerPixel);
        info.bmBits = nullptr;
        *static_cast<BITMAP*>(buffer) = info;
        return static_cast<int>(sizeof(BITMAP));
    }
    if (HostFont* font = LookupFont(object)) {
        if (!buffer) return static_cast<int>(sizeof(LOGFONTW));
        int copied = std::min(size, static_cast<int>(sizeof(LOGFONTW)));
        if (copied <= 0) return 0;
        std::memcpy(buffer, &font->logFont, static_cast<size_t>(copied));
        return copied;
    }
    return zhost::Fail(ERROR_INVALID_HANDLE, 0);
}

// ---- Pixels and blits -------------------------------------------------------------------

COLORREF GetPixel(HDC dc, int x, int y)
{
    HostDC* host = LookupDC(dc);
    if (!host || !host->bitmap || x < 0 || y < 0 || x >= host->bitmap->width || y >= host->bitmap->height)
        return CLR_INVALID;
    return ColourFrom565(host->bitmap->At(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour)
{
    HostDC* host = LookupDC(dc);
    if (!host || !host->bitmap || x < 0 || y < 0 || x >= host->bitmap->width || y >= host->bitmap->height)
        return CLR_INVALID;
    uint16_t stored = StorePixel(*host->bitmap, ColourTo565(colour));
    host->bitmap->At(x, y) = stored;
    // Returns the colour as stored, which can differ from the one asked for after reduction to 565
    // or to black and white.
    return ColourFrom565(stored);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    HostDC* to = LookupDC(dest);
    HostDC* from = LookupDC(source);
    if (!to || !from || rop != SRCCOPY) return zhost::Fail(ERROR_INVALID_PARAMETER);
    // A negative size counts from the other edge, as the platform treats it.
    if (width < 0) {
        // x = 100 with width = -30 becomes x = 70 with width = 30, and the source start moves by
        // the same 30. The picture is not mirrored.
        x += width;
        sourceX += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        sourceY += height;
        height = -height;
    }
    if (!to->bitmap || !from->bitmap) return TRUE;
    HostBitmap& d = *to->bitmap;
    const HostBitmap& s = *from->bitmap;
    // A copy that falls wholly outside either bitmap counts as success.
    if (!ClipCopy(d, s, x, y, sourceX, sourceY, width, height)) return TRUE;
    // Rows may overlap when source and destination are the same bitmap.
    if (d.bitsPerPixel != 1) {
        // Pixels keep their value: whole rows move at memory speed, a full frame in one move.
        if (x == 0 && sourceX == 0 && width == d.width && width == s.width) {
            // Rows follow each other without gaps, so a full 800 x 480 frame is one move of
            // 768,000 bytes. memmove is needed because both sides may be the same bitmap.
            std::memmove(&d.At(0, y), &s.pixels[static_cast<size_t>(sourceY) * s.width],
                         static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint16_t));
            // Skips the row loop yet still reaches the window update below.
            height = 0;
        }
        for (int r = 0; r < height; ++r) {
            int sr = sourceY + r, dr = y + r;
            // Moving down within one bitmap runs from the last row up. Copying rows 0 to 2 onto 1
            // to 3 does 2 to 3, 1 to 2, then 0 to 1; top-down order would overwrite row 1 before
            // it was read.
            if (&d == &s && sourceY < y) {
                sr = sourceY + height - 1 - r;
                dr = y + height - 1 - r;
            }
            std::memmove(&d.At(x, dr), &s.pixels[static_cast<size_t>(sr) * s.width + sourceX],
                         static_cast<size_t>(width) * sizeof(uint16_t));
        }
        if (to->target == HostDC::Target::Window)
            WindowSurfaceDrawn(to->window, d.pixels.data(), d.width, d.height);
        return TRUE;
    }
    // Holds a copy of the source row, since pixels are converted one by one and could otherwise
    // overwrite source pixels not yet read in the same row.
    std::vector<uint16_t> row(static_cast<size_t>(width));
    for (int r = 0; r < height; ++r) {
        int sr = sourceY + r, dr = y + r;
        if (&d == &s && sourceY < y) {
            sr = sourceY + height - 1 - r;
            dr = y + height - 1 - r;
        }
        std::copy_n(s.pixels.begin() + static_cast<std::ptrdiff_t>(sr) * s.width + sourceX, width,
                    row.begin());
        for (int c = 0; c < width; ++c)
            d.At(x + c, dr) = StorePixel(d, row[static_cast<size_t>(c)]);
    }
    // A copy to a window shows at once, as on the device: the upgrader keeps one window DC
    // through its whole progress display and releases it only at the end.
    if (to->target == HostDC::Target::Window)
        WindowSurfaceDrawn(to->window, d.pixels.data(), d.width, d.height);
    return TRUE;
}

BOOL TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HDC source, LONG sourceX,
                      LONG sourceY, LONG sourceWidth, LONG sourceHeight, COLORREF key)
{
    HostDC* to = LookupDC(dest);
    HostDC* from = LookupDC(source);
    // Unlike BitBlt, negative sizes are refused here.
    if (!to || !from || width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0)
        return zhost::Fail(ERROR_INVALID_PARAMETER);
    if (!to->bitmap || !from->bitmap || width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return TRUE;
    HostBitmap& d = *to->bitmap;
    const HostBitmap& s = *from->bitmap;
    // The key gets the same reduction as the source's pixels, so that they compare equal. Colours
    // that share one 565 value with the key are therefore transparent too.
    const uint16_t keyPixel = StorePixel(s, ColourTo565(key));
    // Equal sizes copy pixel for pixel; otherwise the source is stretched (nearest pixel).
    if (width == sourceWidth && height == sourceHeight && d.bitsPerPixel != 1 && &d != &s) {
        int dx = x, dy = y, sx = sourceX, sy = sourceY, w = width, h = height;
        if (!ClipCopy(d, s, dx, dy, sx, sy, w, h)) return TRUE;
        // Whole rows lie back to back: the frame is one run.
        if (dx == 0 && sx == 0 && w == d.width && w == s.width) {
            // Treating the frame as a single row lets KeyedCopy run its vectors across row ends,
            // leaving at most one remainder.
            w *= h;
            h = 1;
        }
        for (int r = 0; r < h; ++r)
            KeyedCopy(&s.pixels[static_cast<size_t>(sy + r) * s.width + sx], &d.At(dx, dy + r), w, keyPixel);
        return TRUE;
    }
    for (LONG r = 0; r < height; ++r) {
        LONG dy = y + r;
        if (dy < 0 || dy >= d.height) continue;
        // Scales the row number down to the source; the product is taken in 64 bits so that large
        // sizes do not overflow. Stretching 4 rows to 8 maps r = 5 to 5 * 4 / 8 = 2. Columns work
        // the same way.
        LONG sy = sourceY + static_cast<LONG>(static_cast<int64_t>(r) * sourceHeight / height);
        if (sy < 0 || sy >= s.height) continue;
        for (LONG c = 0; c < width; ++c) {
            LONG dx = x + c;
            if (dx < 0 || dx >= d.width) continue;
            LONG sx = sourceX + static_cast<LONG>(static_cast<int64_t>(c) * sourceWidth / width);
            if (sx < 0 || sx >= s.width) continue;
            uint16_t pixel = s.At(sx, sy);
            if (pixel == keyPixel) continue;
            d.At(dx, dy) = StorePixel(d, pixel);
        }
    }
    return TRUE;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT startLine, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage)
{
    HostBitmap* b = LookupBitmap(bitmap);
    if (!LookupDC(dc) || !b || !info || usage != DIB_RGB_COLORS)
        return zhost::Fail(ERROR_INVALID_PARAMETER, 0);
    BITMAPINFOHEADER& header = info->bmiHeader;
    // Without a buffer only the header is filled in. The caller must then set BI_RGB and 24 or 32
    // bits itself, because the 16-bit format reported here is refused when copying.
    if (!bits) { // describe the bitmap
        header.biWidth = b->width;
        header.biHeight = b->height;
        header.biPlanes = 1;
        header.biBitCount = 16;
        header.biCompression = BI_BITFIELDS;
        // Rows are padded to 4 bytes: a width of 5 takes 10 bytes, rounded up to 12.
        header.biSizeImage = static_cast<DWORD>(((b->width * 2 + 3) & ~3) * b->height);
        return b->height;
    }
    if (header.biCompression != BI_RGB || (header.biBitCount != 24 && header.biBitCount != 32) ||
        header.biWidth != b->width || header.biHeight == 0) {
        return zhost::Fail(ERROR_INVALID_PARAMETER, 0);
    }
    // A negative height in the header asks for the top row first.
    const bool topDown = header.biHeight < 0;
    const int height = std::min(topDown ? -header.biHeight : header.biHeight, b->height);
    const int bytes = header.biBitCount / 8;
    // At 24 bits a width of 5 takes 15 bytes, rounded up to 16. The padding bytes in the caller's
    // buffer are not written.
    const size_t stride = (static_cast<size_t>(b->width) * bytes + 3) & ~static_cast<size_t>(3);
    int copied = 0;
    for (UINT line = startLine; line < startLine + lines && static_cast<int>(line) < height; ++line) {
        // Line numbers count from the bottom of the picture in a bottom-up DIB.
        int sourceRow = topDown ? static_cast<int>(line) : height - 1 - static_cast<int>(line);
        auto* out = static_cast<uint8_t*>(bits) + static_cast<size_t>(line - startLine) * stride;
        for (int c = 0; c < b->width; ++c) {
            COLORREF colour = ColourFrom565(b->At(c, sourceRow));
            // Bytes go out in blue, green, red order, as a DIB stores them.
            out[c * bytes + 0] = GetBValue(colour);
            out[c * bytes + 1] = GetGValue(colour);
            out[c * bytes + 2] = GetRValue(colour);
            if (bytes == 4) out[c * bytes + 3] = 0;
        }
        ++copied;
    }
    return copied;
}

// ---- Windows ----------------------------------------------------------------------------

HDC GetDC(HWND window)
{
    // Each call makes a new DC, but all DCs of one window share its surface and see each other's
    // drawing.
    return NewWindowDC(window);
}

int ReleaseDC(HWND, HDC dc)
{
    // The window argument is ignored; the DC remembers its own window. The surface is passed on
    // before FreeDC, after which the DC can no longer be read.
    HostDC* host = LookupDC(dc);
    if (!host || host->target != HostDC::Target::Window) return 0;
    // What was drawn reaches the screen when the DC goes back, as the programs release theirs
    // right after each copy.
    if (host->bitmap)
        WindowSurfaceDrawn(host->window, host->bitmap->pixels.data(), host->bitmap->width,
                           host->bitmap->height);
    return FreeDC(dc) ? 1 : 0;
}

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint)
{
    RECT area;
    BOOL erase = WindowBeginPaint(window, &area) ? TRUE : FALSE;
    HDC dc = NewWindowDC(window);
    // With a null paint the DC is still created and returned, and the caller has to release it
    // through ReleaseDC, since EndPaint finds the DC only in the structure.
    if (paint) {
        *paint = PAINTSTRUCT{};
        paint->hdc = dc;
        paint->fErase = erase;
        paint->rcPaint = area;
    }
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint)
{
    if (paint) ReleaseDC(window, paint->hdc);
    return TRUE;
}

int GetSystemMetrics(int index)
{
    const GdiState& gdi = Gdi();
    switch (index) {
    case SM_CXSCREEN:
        // A size set by SetScreenSize wins over the session's. Other metrics than these two report
        // 0.
        return gdi.screenFixed ? gdi.screenWidth : SessionScreenWidth();
    case SM_CYSCREEN:
        return gdi.screenFixed ? gdi.screenHeight : SessionScreenHeight();
    default:
        return 0;
    }
}
