// CImageRes: draws the program's own image resources onto a device context with a transparent
// key colour, loading each resource for one draw and freeing it afterwards. CMemBitmap is the
// temporary holder of one loaded bitmap during such a draw.
#pragma once

#include "zplatform.h"

#include "IImage.h"

// Transparent key colours: magenta for whole images, green for parts of bitmaps.
constexpr COLORREF kKeyWholeImage = 0xFF00FF;
constexpr COLORREF kKeyImagePart = 0x00FF00;

class CMemBitmap {
  public:
    CMemBitmap();
    virtual ~CMemBitmap();
    CMemBitmap(const CMemBitmap&) = delete;
    CMemBitmap& operator=(const CMemBitmap&) = delete;

    // Takes over a loaded bitmap: selects it into a new memory DC and reads its size.
    // Returns 0 for a null handle.
    int Attach(HBITMAP bitmap);
    // Whole bitmap, or a part of it, to x, y of `dc`, leaving pixels of colour `key` out.
    int Draw(HDC dc, int x, int y, COLORREF key);
    int DrawPart(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, COLORREF key);
    // Selects the previous object back and frees the DC and the bitmap.
    void Release();

    HDC m_hdcMem;
    HBITMAP m_hBitmap;
    HGDIOBJ m_hOldObject;
    int m_nWidth;
    int m_nHeight;
};

class CImageRes {
  public:
    enum : BYTE { kKindBitmap = 0, kKindPng = 1 };

    CImageRes();
    virtual ~CImageRes();
    CImageRes(const CImageRes&) = delete;
    CImageRes& operator=(const CImageRes&) = delete;

    // Whole image with key magenta. Returns 1, or -1 when the bitmap resource is missing.
    int DrawResImage(WORD x, WORD y, WORD id, HDC dc, BYTE kind);
    // Part of an image: width x height from the source point, key green for bitmaps.
    int DrawResImagePart(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id, HDC dc,
                         BYTE kind);

    // The installer's build: bitmaps load from the module that the caller passes with each draw.
    int DrawResImage(WORD x, WORD y, WORD id, HDC dc, BYTE kind, HINSTANCE module);
    int DrawResImagePart(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id, HDC dc,
                         BYTE kind, HINSTANCE module);

  private:
    int DrawBitmap(HMODULE module, WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id,
                   HDC dc, bool whole);
    int DrawPng(WORD x, WORD y, WORD sourceX, WORD sourceY, int width, int height, WORD id, HDC dc,
                bool whole);

    HMODULE m_hResModule;
    CIImage m_image;
};
