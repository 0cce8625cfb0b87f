// Host build: the graphics slice of the API (GDI), the window surfaces, program resources,
// and the small part of COM behind the imaging component.
//
// Provides: device contexts and bitmaps in RGB 565 (the head unit's format; colours expand to
// 24 bits by bit replication), BitBlt SRCCOPY, TransparentImage (ce_extras.h), LoadBitmapW
// from the program's own bitmaps, fonts through FreeType and fontconfig, DrawTextW and text
// measurement, GetDC/BeginPaint for windows, GetSystemMetrics, FindResourceW and friends, and
// CoCreateInstance for the imaging factory (PNG through libpng). Leaves out: raster
// operations other than SRCCOPY, brushes, pens, regions, palettes and everything else the
// programs do not call.
#pragma once

#include "win_types.h"

#include <string>

typedef int INT;
typedef void* HGDIOBJ;
struct HostDC;
typedef HostDC* HDC;
struct HostBitmap;
typedef HostBitmap* HBITMAP;
struct HostFont;
typedef HostFont* HFONT;
struct HostResource;
typedef HostResource* HRSRC;
typedef void* HGLOBAL;
struct HostWindow;
typedef HostWindow* HWND;

#define RGB(r, g, b)                                                                                         \
    (static_cast<COLORREF>((static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8)) |         \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c)&0xff))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xff))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xff))
#define CLR_INVALID 0xFFFFFFFFu

struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};
typedef SIZE* LPSIZE;
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

// ---- Device contexts and bitmaps --------------------------------------------------------
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

#define SRCCOPY 0x00CC0020u
#define OBJ_FONT 6
#define OBJ_BITMAP 7

HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
BOOL DeleteObject(HGDIOBJ object);
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);

// Device-independent pixels out of a bitmap: BI_RGB at 24 or 32 bits per pixel only.
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0
struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
int GetDIBits(HDC dc, HBITMAP bitmap, UINT startLine, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);

// ---- Resources of the program -----------------------------------------------------------
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define RT_BITMAP MAKEINTRESOURCEW(2)

HMODULE GetModuleHandleW(LPCWSTR name);
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
BOOL FreeLibrary(HMODULE module);

// ---- Text -------------------------------------------------------------------------------
#define LF_FACESIZE 32
struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW* LPLOGFONTW;

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define HANGEUL_CHARSET 129
#define TRANSPARENT 1
#define OPAQUE 2

#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800

HFONT CreateFontIndirectW(const LOGFONTW* font);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR text, int length, int maxExtent, int* fit, int* dx, LPSIZE size);
int DrawTextW(HDC dc, LPCWSTR text, int length, LPRECT rect, UINT format);

// ---- Windows: surfaces and device contexts ----------------------------------------------
// Every window draws on a surface of the screen's size in RGB 565, created on first use; a
// headless window is enough for the programs and tests (zhost::WindowSurfacePng shows it).
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
int GetSystemMetrics(int index);

// ---- COM, as far as the imaging component needs it --------------------------------------
typedef LONG HRESULT;
#define S_OK (static_cast<HRESULT>(0))
#define S_FALSE (static_cast<HRESULT>(1))
#define E_FAIL (static_cast<HRESULT>(0x80004005u))
#define E_NOINTERFACE (static_cast<HRESULT>(0x80004002u))
#define E_POINTER (static_cast<HRESULT>(0x80004003u))
#define E_INVALIDARG (static_cast<HRESULT>(0x80070057u))
#define E_OUTOFMEMORY (static_cast<HRESULT>(0x8007000Eu))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define CLSCTX_INPROC_SERVER 0x1
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))
#define STDMETHODCALLTYPE

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    ~IUnknown() = default;
};

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);

// ---- Host-only controls -----------------------------------------------------------------
namespace zhost {

// The screen size that GetSystemMetrics reports and new window surfaces get (800x480).
void SetScreenSize(int width, int height);
// Pixels of a window's surface as a PNG (RGB, 8 bits per channel); false when it cannot be written.
bool WindowSurfacePng(HWND window, const std::string& path);

// A program's resources, compiled in at build time (resources.cmake); type is a
// MAKEINTRESOURCE value or a type name such as L"PNG".
struct ResourceEntry {
    LPCWSTR type;
    WORD id;
    const unsigned char* data;
    const unsigned char* end;
};
// Adds a table of resources to the program's own module (called by the generated table).
void RegisterResources(const ResourceEntry* entries, size_t count);

// A dialog template of the program, from its .rc (resources.cmake). Positions and sizes are
// in dialog units; styles are as the resource compiler makes them (defaults and NOT applied).
struct DialogControlEntry {
    LPCWSTR className;
    LPCWSTR text; // nullptr when the template names a resource by number (textId)
    WORD textId;
    WORD id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
};
struct DialogTemplateEntry {
    WORD id;
    DWORD style;
    DWORD exStyle;
    short x, y, cx, cy;
    LPCWSTR caption;
    LPCWSTR fontFace; // nullptr without a FONT statement
    WORD fontSize;
    const DialogControlEntry* controls;
    size_t controlCount;
};
// Adds the program's dialog templates (called by the generated table); CreateDialogParamW
// finds them by number in the program's own module.
void RegisterDialogTemplates(const DialogTemplateEntry* entries, size_t count);

} // namespace zhost
