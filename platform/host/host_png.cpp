// Host build: PNG through libpng: the imaging component's factory and images (decoding) and the
// slice of COM that creates them.
#include "host_api.h"
#include "host_gdi_internal.h"

#include "../common/ce_extras.h"
#include "../common/com_object.h"

#include <png.h>

#include <algorithm>
#include <vector>

namespace zhost {
namespace {

constexpr uint32_t kMaxImageSide = 8192;
// Limits the decoded size beyond what the side limit does: 8192 x 4096 is exactly 33554432 pixels
// and passes, 8192 x 8192 does not. At four bytes per pixel the largest image takes 128 MiB.
constexpr uint64_t kMaxImagePixels = 32ull * 1024 * 1024;

// COM is initialised per thread, in one apartment model at a time.
thread_local int t_comInitialised = 0;
// Meaningful only while the count above is positive; the next first initialisation overwrites it.
thread_local DWORD t_comModel = COINIT_MULTITHREADED;

// A decoded image: RGBA rows, top row first.
class HostImage : public ComObject<IImage> {
  public:
    // `rgba` must hold width * height * 4 bytes without row padding, because Draw computes its
    // offsets from the width alone.
    HostImage(uint32_t width, uint32_t height, std::vector<uint8_t> rgba)
        : m_width(width), m_height(height), m_rgba(std::move(rgba))
    {
    }
    virtual ~HostImage() = default;

    HRESULT GetImageInfo(ImageInfo* info) override
    {
        if (!info) return E_POINTER;
        *info = ImageInfo{};
        info->Width = m_width;
        info->Height = m_height;
        info->Xdpi = info->Ydpi = 96.0;
        return S_OK;
    }

    // Scales (nearest pixel) the source part into the destination rectangle, blending by alpha.
    HRESULT Draw(HDC dc, const RECT* dstRect, const RECT* srcRect) override
    {
        HostDC* host = LookupDC(dc);
        if (!host || !dstRect) return E_INVALIDARG;
        // A DC without a bitmap has nothing to draw on, which counts as success.
        if (!host->bitmap) return S_OK;
        RECT source =
            srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(m_width), static_cast<LONG>(m_height)};
        LONG dw = dstRect->right - dstRect->left, dh = dstRect->bottom - dstRect->top;
        LONG sw = source.right - source.left, sh = source.bottom - source.top;
        if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return E_INVALIDARG;
        HostBitmap& target = *host->bitmap;
        for (LONG r = 0; r < dh; ++r) {
            LONG y = dstRect->top + r;
            // Multiplying before dividing keeps the fraction, and 64 bits keep the product from
            // overflowing. With 4 source rows drawn onto 8, row 5 reads source row 5 * 4 / 8 = 2.
            LONG sy = source.top + static_cast<LONG>(static_cast<int64_t>(r) * sh / dh);
            // Clipping skips pixels instead of shrinking the rectangles, so the scale stays the
            // same when part of the image lies outside the target or the source.
            if (y < 0 || y >= target.height || sy < 0 || sy >= static_cast<LONG>(m_height)) continue;
            for (LONG c = 0; c < dw; ++c) {
                LONG x = dstRect->left + c;
                LONG sx = source.left + static_cast<LONG>(static_cast<int64_t>(c) * sw / dw);
                if (x < 0 || x >= target.width || sx < 0 || sx >= static_cast<LONG>(m_width)) continue;
                const uint8_t* p = &m_rgba[(static_cast<size_t>(sy) * m_width + static_cast<size_t>(sx)) * 4];
                int a = p[3];
                if (a == 0) continue;
                COLORREF under = ColourFrom565(target.At(x, y));
                // Adding 127 rounds to the nearest value. Going from 100 to 200 at alpha 128 gives
                // (12700 + 25600 + 127) / 255 = 150, and alpha 255 gives exactly the source
                // colour.
                auto mix = [a](int from, int to) { return (from * (255 - a) + to * a + 127) / 255; };
                COLORREF out = RGB(mix(GetRValue(under), p[0]), mix(GetGValue(under), p[1]),
                                   mix(GetBValue(under), p[2]));
                target.At(x, y) = StorePixel(target, ColourTo565(out));
            }
        }
        return S_OK;
    }

  private:
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_rgba;
};

class HostImagingFactory : public ComObject<IImagingFactory> {
  public:
    HostImagingFactory() : ComObject(&IID_IImagingFactory) {}

    // The disposal flag is ignored. The data is decoded in full before returning, so the image
    // does not refer to the buffer afterwards.
    HRESULT CreateImageFromBuffer(const void* buffer, UINT size, BufferDisposalFlag, IImage** image) override
    {
        if (!image) return E_POINTER;
        *image = nullptr;
        if (!buffer || size == 0) return E_INVALIDARG;
        png_image decoder{};
        decoder.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&decoder, buffer, size)) return E_FAIL;
        // The header has been read but no pixels yet, so an oversized image is refused before its
        // memory is allocated. From here on the decoder holds memory that the early exits must
        // free.
        if (decoder.width == 0 || decoder.height == 0 || decoder.width > kMaxImageSide ||
            decoder.height > kMaxImageSide ||
            static_cast<uint64_t>(decoder.width) * decoder.height > kMaxImagePixels) {
            png_image_free(&decoder);
            return E_FAIL;
        }
        decoder.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(decoder));
        // The null background keeps the alpha channel, and the zero row stride means tightly
        // packed rows, as HostImage expects.
        if (!png_image_finish_read(&decoder, nullptr, rgba.data(), 0, nullptr)) {
            png_image_free(&decoder);
            return E_FAIL;
        }
        *image = new HostImage(decoder.width, decoder.height, std::move(rgba));
        return S_OK;
    }
};

} // namespace

} // namespace zhost

HRESULT CoInitializeEx(LPVOID, DWORD flags)
{
    const DWORD model = flags & COINIT_APARTMENTTHREADED;
    // Checked before counting, so a refused call must not be paired with CoUninitialize. A
    // repeated call in the same model returns S_FALSE but does count: two successful calls need
    // two CoUninitialize calls before the thread can change model.
    if (zhost::t_comInitialised > 0 && model != zhost::t_comModel) return RPC_E_CHANGED_MODE;
    if (zhost::t_comInitialised++ > 0) return S_FALSE;
    zhost::t_comModel = model;
    return S_OK;
}

void CoUninitialize()
{
    // Surplus calls stop at zero; a negative count would make a later first initialisation go
    // wrong.
    if (zhost::t_comInitialised > 0) --zhost::t_comInitialised;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is not supported, so a non-null `outer` is refused like an unknown class.
    if (clsid != CLSID_ImagingFactory || outer || !(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    // One factory for the process, as the component keeps it: callers that never release theirs
    // (the programs overwrite the pointer on every creation) leave it reachable, not leaked.
    static auto* factory = new zhost::HostImagingFactory;
    // An interface the factory does not offer is reported through QueryInterface's own result.
    return factory->QueryInterface(iid, object);
}
