// Calls that only Windows CE has, declared the same way for both builds.
#pragma once

#ifdef _WIN32
#include <objbase.h>
#endif

// Debug output: formatted as the platform does ("%s" is a wide string) and appended to the
// device's debug log ("\.state\debug.log" on the device drive, UTF-8).
void NKDbgPrintfW(const wchar_t* format, ...);

// Copies a source rectangle of a device context to the destination, leaving every destination
// pixel whose source pixel equals `key` unchanged; clipped to the destination. CE takes the
// source as a HANDLE (a DC or a bitmap); the programs always pass a DC. The Windows build
// forwards to TransparentBlt.
BOOL TransparentImage(HDC dest, LONG x, LONG y, LONG width, LONG height, HDC source, LONG sourceX,
                      LONG sourceY, LONG sourceWidth, LONG sourceHeight, COLORREF key);

// The platform's imaging component, as far as the programs use it: a factory that decodes an
// image held in memory, and the decoded image, which reports its size and draws into a DC.
// Host build: PNG through libpng; Windows build: the Windows Imaging Component (desktop
// Windows has no CE imaging classes, so CoCreateInstance is shimmed for this one class id).
enum BufferDisposalFlag {
    BufferDisposalFlagNone,
    BufferDisposalFlagGlobalFree,
    BufferDisposalFlagCoTaskMemFree,
    BufferDisposalFlagUnmapView
};

struct ImageInfo {
    GUID RawDataFormat;
    INT PixelFormat;
    UINT Width;
    UINT Height;
    UINT TileWidth;
    UINT TileHeight;
    double Xdpi;
    double Ydpi;
    UINT Flags;
};

struct IImage : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* info) = 0;
    // Scales the image (or the part srcRect, NULL = all) into dstRect of the DC.
    virtual HRESULT STDMETHODCALLTYPE Draw(HDC dc, const RECT* dstRect, const RECT* srcRect) = 0;
};

struct IImagingFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateImageFromBuffer(const void* buffer, UINT size,
                                                            BufferDisposalFlag disposalFlag,
                                                            IImage** image) = 0;
};

// {327ABDA8-072B-11D3-9D7B-0000F81EF32E} and {327ABDA7-072B-11D3-9D7B-0000F81EF32E}
extern const CLSID CLSID_ImagingFactory;
extern const IID IID_IImagingFactory;

#ifdef _WIN32
// Knows the CE imaging factory's class id; every other class goes to the real CoCreateInstance.
HRESULT CeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
#define CoCreateInstance CeCoCreateInstance

// The head unit draws in RGB 565. Wine makes the bitmaps of a 16-bit display 555, so on a
// 16-bit display these make 565 DIB sections instead (exact colours, exact key matches);
// anything else goes to the real calls.
HBITMAP CeCreateCompatibleBitmap(HDC dc, int width, int height);
// As on CE, a NULL instance names the program's own bitmaps (desktop Windows would load
// system bitmaps); on a 16-bit display the bitmap comes as a 565 DIB section.
HBITMAP CeLoadBitmapW(HINSTANCE instance, LPCWSTR name);
#define CreateCompatibleBitmap CeCreateCompatibleBitmap
#define LoadBitmapW CeLoadBitmapW
#endif

// CE closes a process snapshot with its own call; the Windows build forwards to CloseHandle.
BOOL CloseToolhelp32Snapshot(HANDLE snapshot);
