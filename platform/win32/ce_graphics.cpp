// Windows build: CE's TransparentImage over TransparentBlt, and the CE imaging factory over the
// Windows Imaging Component (desktop Windows has no CE imaging class ids).
#include "zplatform.h"

#include "../common/com_object.h"

#include <wincodec.h>

#include <cstring>
#include <vector>

#undef CoCreateInstance
#undef CreateCompatibleBitmap
#undef LoadBitmapW

// Carries the CE bitmap, transparency and imaging calls over to desktop GDI and the Windows
// Imaging Component. Bitmaps created or loaded for a 16-bit target become 5-6-5 DIB sections, and
// the plain GDI call takes over where that path does not apply or fails. A request for the CE
// imaging factory gets a local COM object instead, which decodes a picture from memory into
// premultiplied pixels and returns an image that draws itself; other class ids go on to COM
// unchanged. The #undef lines must stay above these bodies, which call the system functions by
// their plain names.
BOOL TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HDC source, LONG sourceX,
                      LONG sourceY, LONG sourceWidth, LONG sourceHeight, COLORREF key)
{
    return TransparentBlt(dest, x, y, width, height, source, sourceX, sourceY, sourceWidth, sourceHeight,
                          key);
}

namespace {

// A 16-bit target: a display DC of 16 bits, or a memory DC holding a 16-bit bitmap.
bool SixteenBit(HDC dc)
{
    // No DC counts as "not 16-bit", so CeCreateCompatibleBitmap passes a null DC on to GDI.
    if (!dc) return false;
    // The depth of a memory DC is that of its selected bitmap. A new memory DC holds a 1x1
    // monochrome one, so it answers false until a 16-bit bitmap is selected.
    if (GetObjectType(dc) == OBJ_MEMDC) {
        BITMAP selected = {};
        HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        return bitmap && GetObjectW(bitmap, sizeof(selected), &selected) && selected.bmBitsPixel == 16;
    }
    return GetDeviceCaps(dc, BITSPIXEL) == 16;
}

// BITMAPINFO has room for one colour entry, but BI_BITFIELDS needs three masks directly behind the
// header. This layout supplies them, and NewBitmap565 casts it to BITMAPINFO.
struct Bitmap565Info {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

// Returns null for an empty size or when GDI fails; otherwise the caller owns the bitmap and must
// delete it.
HBITMAP NewBitmap565(HDC dc, int width, int height)
{
    if (width <= 0 || height <= 0) return nullptr;
    Bitmap565Info info = {};
    info.header.biSize = sizeof(info.header);
    info.header.biWidth = width;
    info.header.biHeight = -height; // top-down, as the rows are on the screen
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    // Five bits of red, six of green, five of blue; together they fill 0xFFFF. Without the masks
    // (BI_RGB) GDI would take 16-bit pixels as 5-5-5.
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    return CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
}

} // namespace

// Sizes of zero or less go straight to GDI, so its own answer for them is kept.
HBITMAP CeCreateCompatibleBitmap(HDC dc, int width, int height)
{
    if (SixteenBit(dc) && width > 0 && height > 0) {
        HBITMAP bitmap = NewBitmap565(dc, width, height);
        if (bitmap) return bitmap;
    }
    return CreateCompatibleBitmap(dc, width, height);
}

// On a 16-bit screen this reads the bitmap resource itself and converts it to 5-6-5. A check or
// step that fails leaves result null, and LoadBitmapW then does the work.
HBITMAP CeLoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    // Null means the running program's own module, both for the resource lookup and for
    // LoadBitmapW at the end.
    if (!instance) instance = GetModuleHandleW(nullptr);
    HDC screen = GetDC(nullptr);
    const bool sixteen = GetDeviceCaps(screen, BITSPIXEL) == 16;
    HBITMAP result = nullptr;
    HRSRC resource = sixteen ? FindResourceW(instance, name, reinterpret_cast<LPCWSTR>(RT_BITMAP)) : nullptr;
    const BYTE* data =
        resource ? static_cast<const BYTE*>(LockResource(LoadResource(instance, resource))) : nullptr;
    const DWORD size = resource ? SizeofResource(instance, resource) : 0;
    if (data && size >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, data, sizeof(header));
        // The pixels follow the header, its masks (BI_BITFIELDS) and its colour table.
        size_t offset = header.biSize;
        // With the plain 40-byte header the three 4-byte masks come after it; longer headers
        // contain them.
        if (header.biCompression == BI_BITFIELDS && header.biSize == sizeof(BITMAPINFOHEADER)) offset += 12;
        // Each colour entry takes 4 bytes, and a count of 0 means a full table: 8 bits give 256
        // entries, so the pixels start at 40 + 1024 = 1064.
        if (header.biBitCount <= 8)
            offset += 4 * static_cast<size_t>(header.biClrUsed ? header.biClrUsed : 1u << header.biBitCount);
        const LONG height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words,
        // 12 bytes.
        const size_t stride = ((static_cast<size_t>(header.biWidth) * header.biBitCount + 31) / 32) * 4;
        // offset <= size has to be tested before the subtraction, which is unsigned and would
        // wrap. Shorter headers and run-length compressed bitmaps are left to LoadBitmapW.
        if (header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0 && height > 0 && offset <= size &&
            (size - offset) / stride >= static_cast<size_t>(height) &&
            (header.biCompression == BI_RGB || header.biCompression == BI_BITFIELDS)) {
            result = NewBitmap565(screen, header.biWidth, height);
            // SetDIBits returns the number of rows it set; a partly filled bitmap is deleted
            // rather than returned.
            if (result && SetDIBits(screen, result, 0, static_cast<UINT>(height), data + offset,
                                    reinterpret_cast<const BITMAPINFO*>(data), DIB_RGB_COLORS) != height) {
                DeleteObject(result);
                result = nullptr;
            }
        }
    }
    ReleaseDC(nullptr, screen);
    return result ? result : LoadBitmapW(instance, name);
}

namespace {

const CLSID kClsidWicFactory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const IID kIidWicFactory = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
const GUID kFormatPbgra = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// Bounds the pixel buffer: 8192 * 8192 * 4 is 268435456 bytes, so the row and buffer sizes fit the
// 32-bit UINT that CopyPixels takes.
constexpr UINT kMaxImageSide = 8192;

// A decoded image: premultiplied BGRA rows, top row first.
class WicImage : public ComObject<IImage> {
  public:
    // pixels must hold exactly width * height * 4 bytes, because Draw copies the whole vector into
    // a bitmap of that size.
    WicImage(UINT width, UINT height, std::vector<BYTE> pixels)
        : m_width(width), m_height(height), m_pixels(std::move(pixels))
    {
    }
    virtual ~WicImage() = default;

    HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* info) override
    {
        if (!info) return E_POINTER;
        std::memset(info, 0, sizeof(*info));
        info->Width = m_width;
        info->Height = m_height;
        // A fixed resolution; the one stored in the picture is not read.
        info->Xdpi = info->Ydpi = 96.0;
        return S_OK;
    }

    // Blends the image (or srcRect of it) into dstRect by its alpha.
    HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* dstRect, const RECT* srcRect) override
    {
        if (!dc || !dstRect) return E_INVALIDARG;
        RECT source =
            srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = static_cast<LONG>(m_width);
        info.bmiHeader.biHeight = -static_cast<LONG>(m_height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dib || !bits) return E_OUTOFMEMORY;
        // Rows of 32-bit pixels need no padding and both sides run top-down, so one copy moves the
        // whole image.
        std::memcpy(bits, m_pixels.data(), m_pixels.size());
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, dib);
        // The constant 255 adds no fading, so only the pixels' own alpha counts. AC_SRC_ALPHA
        // expects premultiplied colour: half-opaque red is stored as red 128, alpha 128.
        BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        BOOL ok = AlphaBlend(dc, dstRect->left, dstRect->top, dstRect->right - dstRect->left,
                             dstRect->bottom - dstRect->top, memory, source.left, source.top,
                             source.right - source.left, source.bottom - source.top, blend);
        // The bitmap must leave the DC first, as GDI does not delete one that is still selected.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(dib);
        return ok ? S_OK : E_FAIL;
    }

  private:
    UINT m_width;
    UINT m_height;
    std::vector<BYTE> m_pixels;
};

// Accepts null, so the cleanup can also name objects that were never created.
template <typename T> void SafeRelease(T*& p)
{
    if (p) p->Release();
    p = nullptr;
}

class WicImagingFactory : public ComObject<IImagingFactory> {
  public:
    WicImagingFactory() : ComObject(&IID_IImagingFactory) {}

    // Each step runs only if the ones before it succeeded, so a failure falls through to the
    // shared cleanup. The pixels are copied out before returning; the image does not refer to
    // buffer, which stays with the caller.
    HRESULT STDMETHODCALLTYPE CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag,
                                                    IImage** image) override
    {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer || size == 0) return E_INVALIDARG;
        IWICImagingFactory* wic = nullptr;
        IWICStream* stream = nullptr;
        IWICBitmapDecoder* decoder = nullptr;
        IWICBitmapFrameDecode* frame = nullptr;
        IWICFormatConverter* converter = nullptr;
        UINT width = 0, height = 0;
        std::vector<BYTE> pixels;
        // COM must already be initialised on this thread, otherwise the error is returned here.
        HRESULT hr = ::CoCreateInstance(kClsidWicFactory, nullptr, CLSCTX_INPROC_SERVER, kIidWicFactory,
                                        reinterpret_cast<void**>(&wic));
        if (SUCCEEDED(hr)) hr = wic->CreateStream(&stream);
        if (SUCCEEDED(hr))
            hr = stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(buffer)),
                                              static_cast<DWORD>(size));
        if (SUCCEEDED(hr))
            hr = wic->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
        // Only the first frame is used, so an animated picture becomes a still one.
        if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
        if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
        // The size comes from the picture's data, so it is checked before memory is reserved for
        // it.
        if (SUCCEEDED(hr) && (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide))
            hr = E_FAIL;
        if (SUCCEEDED(hr)) hr = wic->CreateFormatConverter(&converter);
        if (SUCCEEDED(hr))
            hr = converter->Initialize(frame, kFormatPbgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
        if (SUCCEEDED(hr)) {
            pixels.resize(static_cast<size_t>(width) * height * 4);
            hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data());
        }
        SafeRelease(converter);
        SafeRelease(frame);
        SafeRelease(decoder);
        SafeRelease(stream);
        SafeRelease(wic);
        if (FAILED(hr)) return hr;
        *image = new WicImage(width, height, std::move(pixels));
        return S_OK;
    }
};

} // namespace

HRESULT CeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (!IsEqualCLSID(clsid, CLSID_ImagingFactory))
        return ::CoCreateInstance(clsid, outer, context, iid, object);
    if (!object) return E_POINTER;
    *object = nullptr;
    // The local factory cannot be aggregated and lives in this process, so other requests are told
    // that the class is not registered.
    if (outer || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    auto* factory = new WicImagingFactory;
    HRESULT result = factory->QueryInterface(iid, object);
    // QueryInterface took the caller's reference; this gives up the one held since creation.
    factory->Release();
    return result;
}
