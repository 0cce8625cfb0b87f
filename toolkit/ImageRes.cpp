// CImageRes and CMemBitmap: each draw loads its resource, blits it with a key colour and frees it.
#include "ImageRes.h"

// The public draw calls of CImageRes branch on the image kind to DrawBitmap or DrawPng. DrawBitmap
// fills a local CMemBitmap through Attach, blits from its memory DC and empties it with Release;
// DrawPng works through the m_image member, which is reloaded for each draw. Attach has to come
// before Draw or DrawPart, since these use the memory DC and the size that it sets.
CMemBitmap::CMemBitmap()
    : m_hdcMem(nullptr), m_hBitmap(nullptr), m_hOldObject(nullptr), m_nWidth(0), m_nHeight(0)
{
}

CMemBitmap::~CMemBitmap()
{
    // Frees the handles when nobody called Release; after an explicit Release they are null and
    // this does nothing.
    Release();
}

int CMemBitmap::Attach(HBITMAP bitmap)
{
    if (bitmap == nullptr) return 0;
    // From here on the holder owns the bitmap. Former handles are overwritten without being freed,
    // so a holder in use needs Release before a second Attach.
    m_hBitmap = bitmap;
    m_hdcMem = CreateCompatibleDC(nullptr);
    // The object that the DC held before is kept, because Release has to select it back.
    if (m_hdcMem != nullptr) m_hOldObject = SelectObject(m_hdcMem, m_hBitmap);
    BITMAP info = {};
    if (GetObjectW(m_hBitmap, sizeof(info), &info) != 0) {
        m_nWidth = info.bmWidth;
        m_nHeight = info.bmHeight;
    }
    return 1;
}

int CMemBitmap::Draw(HDC dc, int x, int y, COLORREF key)
{
    return DrawPart(dc, x, y, 0, 0, m_nWidth, m_nHeight, key);
}

int CMemBitmap::DrawPart(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, COLORREF key)
{
    if (m_hdcMem == nullptr) {
        NKDbgPrintfW(L"VRIN: => IMAGE m_hdcMem ERROR \r\n");
        return 0;
    }
    // The result is not used by the callers; a failed blit simply draws nothing.
    TransparentImage(dc, x, y, width, height, m_hdcMem, sourceX, sourceY, width, height, key);
    return 1;
}

void CMemBitmap::Release()
{
    if (m_hdcMem != nullptr) {
        // GDI does not delete a bitmap that is selected into a DC, so the old object goes back in
        // before DeleteObject runs.
        SelectObject(m_hdcMem, m_hOldObject);
        DeleteDC(m_hdcMem);
    }
    if (m_hBitmap != nullptr) DeleteObject(m_hBitmap);
    m_hdcMem = nullptr;
    m_hBitmap = nullptr;
    m_hOldObject = nullptr;
}

CImageRes::CImageRes() : m_hResModule(nullptr) {}

CImageRes::~CImageRes()
{
    if (m_hResModule != nullptr) FreeLibrary(m_hResModule);
    CoUninitialize();
}

int CImageRes::DrawResImage(WORD x, WORD y, WORD id, HDC dc, BYTE kind)
{
    // The four zeros are only fillers: with `whole` true the source point and the size are not
    // read.
    if (kind == kKindBitmap) return DrawBitmap(m_hResModule, x, y, 0, 0, 0, 0, id, dc, true);
    return DrawPng(x, y, 0, 0, 0, 0, id, dc, true);
}

int CImageRes::DrawResImagePart(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id,
                                HDC dc, BYTE kind)
{
    if (kind == kKindBitmap)
        return DrawBitmap(m_hResModule, x, y, sourceX, sourceY, width, height, id, dc, false);
    return DrawPng(x, y, sourceX, sourceY, width, height, id, dc, false);
}

int CImageRes::DrawResImage(WORD x, WORD y, WORD id, HDC dc, BYTE kind, HINSTANCE module)
{
    if (kind == kKindBitmap) return DrawBitmap(module, x, y, 0, 0, 0, 0, id, dc, true);
    return DrawPng(x, y, 0, 0, 0, 0, id, dc, true);
}

int CImageRes::DrawResImagePart(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id,
                                HDC dc, BYTE kind, HINSTANCE module)
{
    if (kind == kKindBitmap) return DrawBitmap(module, x, y, sourceX, sourceY, width, height, id, dc, false);
    return DrawPng(x, y, sourceX, sourceY, width, height, id, dc, false);
}

int CImageRes::DrawBitmap(HMODULE module, WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height,
                          WORD id, HDC dc, bool whole)
{
    CMemBitmap bitmap;
    // LoadBitmapW gives null for a missing resource, Attach turns that into 0, and the caller gets
    // -1.
    if (!bitmap.Attach(LoadBitmapW(module, MAKEINTRESOURCEW(id)))) return -1;
    if (whole)
        bitmap.Draw(dc, x, y, kKeyWholeImage);
    else
        bitmap.DrawPart(dc, x, y, sourceX, sourceY, width, height, kKeyImagePart);
    bitmap.Release();
    return 1;
}

int CImageRes::DrawPng(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id, HDC dc,
                       bool whole)
{
    HRSRC resource = FindResourceW(m_hResModule, MAKEINTRESOURCEW(id), L"PNG");
    m_image.LoadFromResource(m_hResModule, resource);
    if (whole)
        m_image.Draw(dc, x, y);
    else
        m_image.DrawPart(dc, x, y, sourceX, sourceY, width, height);
    return 1;
}
