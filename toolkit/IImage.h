// CIImage: the wrapper around the platform's imaging component, which decodes the PNG kind of
// resource images (CImageRes kind 1). Nothing in the programs draws that kind; it is kept for
// the image holder's interface.
#pragma once

#include "zplatform.h"

class CIImage {
  public:
    // Initialises COM and creates the process-wide imaging factory.
    CIImage();
    ~CIImage();
    CIImage(const CIImage&) = delete;
    CIImage& operator=(const CIImage&) = delete;

    // Loads a resource found with FindResourceW: 1 when an image was decoded, 0 otherwise.
    int LoadFromResource(HMODULE module, HRSRC resource);
    // Decodes an image held in memory; `path` must be NULL (files are not supported). 1 or 0.
    int LoadFromMemory(LPCWSTR path, const void* buffer, DWORD size);
    // Draws the loaded image at x, y with key magenta, then releases it. 1 on success, 0 when
    // nothing is loaded or the blit fails.
    int Draw(HDC dc, int x, int y);
    int DrawPart(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height);

    static IImagingFactory* Factory() { return s_pFactory; }

  private:
    int DrawImpl(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height, bool whole);

    IImage* m_pImage;
    static IImagingFactory* s_pFactory;
};
