// CIImage: decodes an image through the platform's imaging factory and blits it with key magenta.
#include "IImage.h"

// Decodes an image held in memory and draws it once through a temporary bitmap. The constructor
// sets up COM and the factory, which all objects share; LoadFromResource finds the bytes and
// passes them to LoadFromMemory, which stores the decoded image in m_pImage. Draw and DrawPart
// both end in DrawImpl, which uses the image up, so each draw needs a load before it.
IImagingFactory* CIImage::s_pFactory = nullptr;

namespace {
constexpr COLORREF kKeyMagenta = 0xFF00FF;
}

CIImage::CIImage() : m_pImage(nullptr)
{
    // A failure is only logged and construction goes on. If no factory results, the later load
    // reports it.
    if (FAILED(CoInitializeEx(nullptr, 0))) NKDbgPrintfW(L"VRIN = > CoInitialize Failed!\r\n");
    // Every construction creates the factory again; the earlier one is never released.
    CoCreateInstance(CLSID_ImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IImagingFactory,
                     reinterpret_cast<void**>(&s_pFactory));
}

CIImage::~CIImage() {}

int CIImage::LoadFromResource(HMODULE module, HRSRC resource)
{
    DWORD size = SizeofResource(module, resource);
    if (size == 0) {
        NKDbgPrintfW(L"SizeofResource error.\r\n");
        return 0;
    }
    // LockResource returns a pointer into the loaded module, so there is nothing to free, but the
    // module must stay loaded while the image is in use.
    const void* data = LockResource(LoadResource(module, resource));
    if (data == nullptr) {
        NKDbgPrintfW(L"LockResource error.\r\n");
        return 0;
    }
    if (!LoadFromMemory(nullptr, data, size)) {
        NKDbgPrintfW(L"ExtractResourceImages error.\r\n");
        return 0;
    }
    return 1;
}

int CIImage::LoadFromMemory(LPCWSTR path, const void* buffer, DWORD size)
{
    if (path != nullptr) {
        NKDbgPrintfW(L"CIImage::LoadImage()  AlpszPath = NULL\n");
        return 0;
    }
    IImage* image = nullptr;
    // This starting value sends a missing factory down the same failure path and into the same log
    // line as a failed decode.
    HRESULT result = E_POINTER;
    if (s_pFactory != nullptr)
        result = s_pFactory->CreateImageFromBuffer(buffer, size, BufferDisposalFlagNone, &image);
    if (SUCCEEDED(result) && image != nullptr) {
        m_pImage = image;
        return 1;
    }
    NKDbgPrintfW(L"CIImage::LoadImage()  ERROR   %X  %d  %X  %X\n",
                 static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(buffer)), static_cast<int>(size),
                 static_cast<unsigned>(result), static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(image)));
    return 0;
}

int CIImage::Draw(HDC dc, int x, int y)
{
    return DrawImpl(dc, x, y, 0, 0, 0, 0, true);
}

int CIImage::DrawPart(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height)
{
    return DrawImpl(dc, x, y, sourceX, sourceY, width, height, false);
}

int CIImage::DrawImpl(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, bool whole)
{
    // Also the result of a second draw without a new load.
    if (m_pImage == nullptr) return 0;
    ImageInfo info = {};
    m_pImage->GetImageInfo(&info);
    const int imageWidth = static_cast<int>(info.Width);
    const int imageHeight = static_cast<int>(info.Height);
    HDC memDC = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, imageWidth, imageHeight);
    HGDIOBJ old = SelectObject(memDC, bitmap);
    RECT all = {0, 0, imageWidth, imageHeight};
    m_pImage->Draw(memDC, &all, nullptr);
    // The pixels are in memDC by now, so the image can go before the blit. It is gone even if the
    // blit then fails.
    m_pImage->Release();
    m_pImage = nullptr;
    BOOL ok;
    // The whole-image case takes its size from the image and ignores the zeros Draw passes. The
    // part case uses one width and height for source and target, so nothing is scaled.
    if (whole)
        ok = TransparentImage(dc, x, y, imageWidth, imageHeight, memDC, 0, 0, imageWidth, imageHeight,
                              kKeyMagenta);
    else
        ok = TransparentImage(dc, x, y, width, height, memDC, sourceX, sourceY, width, height, kKeyMagenta);
    // The error code is read before the cleanup below, whose calls could replace it.
    if (!ok) NKDbgPrintfW(L"## TransparentBlt Error : 0x%08x \n", static_cast<unsigned>(GetLastError()));
    // The bitmap has to be out of the DC before DeleteObject can free it.
    SelectObject(memDC, old);
    DeleteDC(memDC);
    DeleteObject(bitmap);
    return ok ? 1 : 0;
}
