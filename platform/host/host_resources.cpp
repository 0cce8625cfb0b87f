// Host build: the program's own resources and LoadBitmapW.
//
// The resources are compiled into the executable at build time (resources.cmake turns the
// program's .rc into a table that registers itself); the program's module handle names them.
// Bitmaps are stored as the .bmp files they come from and decoded on every load into the
// screen's 565 format, as the platform makes a device-dependent bitmap of them.
#include "host_api.h"
#include "host_errors.h"
#include "host_gdi_internal.h"

#include <cstring>
#include <deque>

struct HostResource {
    LPCWSTR type;
    WORD id;
    const unsigned char* data;
    size_t size;
};

namespace zhost {
namespace {

// The program's module: a fixed handle value that no other handle can take.
HMODULE OwnModule()
{
    static char marker;
    return reinterpret_cast<HMODULE>(&marker);
}

// A deque: handles given out stay valid when more tables register.
std::deque<HostResource>& Table()
{
    static std::deque<HostResource>* table = new std::deque<HostResource>;
    return *table;
}

bool SameType(LPCWSTR a, LPCWSTR b)
{
    if (IS_INTRESOURCE(a) || IS_INTRESOURCE(b)) return a == b;
    return lstrcmpiW(a, b) == 0;
}

HostResource* Find(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    if (module && module != OwnModule()) return nullptr;
    if (!name || !type || !IS_INTRESOURCE(name)) return nullptr; // the programs name resources by number
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    for (HostResource& entry : Table())
        if (entry.id == id && SameType(entry.type, type)) return &entry;
    return nullptr;
}

uint32_t U32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// One channel of a bit-field pixel, widened to 8 bits by repeating its high bits.
uint8_t Channel(uint32_t pixel, uint32_t mask)
{
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    int bits = 0;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1))
        ++bits;
    uint32_t value = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
    uint32_t wide = 0;
    for (int filled = 0; filled < 8; filled += bits)
        wide = (wide << bits) | value;
    int total = ((8 + bits - 1) / bits) * bits;
    return static_cast<uint8_t>(wide >> (total - 8));
}

} // namespace

// Decodes a BMP (file with "BM" header, or a bare DIB as resources hold it) into a new 565
// bitmap. Every offset and length is checked against the data; nullptr when it does not fit.
HBITMAP DecodeBmp(const unsigned char* data, size_t size)
{
    size_t dibOffset = 0, pixelOffset = 0;
    bool fileHeader = size >= 14 && data[0] == 'B' && data[1] == 'M';
    if (fileHeader) {
        dibOffset = 14;
        pixelOffset = U32(data + 10);
    }
    if (size < dibOffset + 40) return nullptr;
    const unsigned char* h = data + dibOffset;
    uint32_t headerSize = U32(h);
    if (headerSize < 40 || headerSize > size - dibOffset) return nullptr;
    int32_t width = static_cast<int32_t>(U32(h + 4));
    int32_t rawHeight = static_cast<int32_t>(U32(h + 8));
    uint16_t bits = U16(h + 14);
    uint32_t compression = U32(h + 16);
    uint32_t coloursUsed = U32(h + 32);
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 8192) return nullptr;
    bool topDown = rawHeight < 0;
    int32_t height = topDown ? -rawHeight : rawHeight;
    if (height > 8192) return nullptr;

    size_t afterHeader = dibOffset + headerSize;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0xFF00;
        masks[2] = 0xFF;
    }
    if (compression == BI_BITFIELDS) {
        if (bits != 16 && bits != 32) return nullptr;
        const unsigned char* m = headerSize >= 52 ? h + 40 : data + afterHeader;
        if (headerSize < 52) {
            if (size < afterHeader + 12) return nullptr;
            afterHeader += 12;
        }
        for (int i = 0; i < 3; ++i)
            masks[i] = U32(m + 4 * i);
    } else if (compression != BI_RGB) {
        return nullptr; // run-length and embedded formats are not used for resources
    }

    std::vector<COLORREF> palette;
    if (bits <= 8) {
        if (bits != 1 && bits != 4 && bits != 8) return nullptr;
        uint32_t entries = coloursUsed ? coloursUsed : (1u << bits);
        if (entries > 256 || size < afterHeader || (size - afterHeader) / 4 < entries) return nullptr;
        for (uint32_t i = 0; i < entries; ++i) {
            const unsigned char* q = data + afterHeader + 4 * i;
            palette.push_back(RGB(q[2], q[1], q[0]));
        }
        afterHeader += 4 * static_cast<size_t>(entries);
    } else if (bits != 16 && bits != 24 && bits != 32) {
        return nullptr;
    }
    if (!fileHeader) pixelOffset = afterHeader;
    size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
    if (pixelOffset > size || (size - pixelOffset) / stride < static_cast<size_t>(height)) return nullptr;

    HBITMAP bitmap = NewBitmap(width, height);
    if (!bitmap) return nullptr;
    for (int32_t row = 0; row < height; ++row) {
        const unsigned char* line =
            data + pixelOffset + stride * static_cast<size_t>(topDown ? row : height - 1 - row);
        for (int32_t x = 0; x < width; ++x) {
            COLORREF colour = 0;
            if (bits <= 8) {
                int perByte = 8 / bits;
                unsigned byte = line[x / perByte];
                unsigned index = (byte >> ((perByte - 1 - x % perByte) * bits)) & ((1u << bits) - 1);
                colour = index < palette.size() ? palette[index] : 0;
            } else if (bits == 16) {
                uint32_t pixel = U16(line + 2 * x);
                colour = RGB(Channel(pixel, masks[0]), Channel(pixel, masks[1]), Channel(pixel, masks[2]));
            } else if (bits == 24) {
                const unsigned char* p = line + 3 * x;
                colour = RGB(p[2], p[1], p[0]);
            } else {
                uint32_t pixel = U32(line + 4 * x);
                colour = RGB(Channel(pixel, masks[0]), Channel(pixel, masks[1]), Channel(pixel, masks[2]));
            }
            bitmap->At(x, row) = ColourTo565(colour);
        }
    }
    return bitmap;
}

void RegisterResources(const ResourceEntry* entries, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const ResourceEntry& e = entries[i];
        if (!e.data || e.end < e.data) continue;
        Table().push_back(HostResource{e.type, e.id, e.data, static_cast<size_t>(e.end - e.data)});
    }
}

} // namespace zhost

using namespace zhost;

HMODULE GetModuleHandleW(LPCWSTR name)
{
    return name ? nullptr : OwnModule();
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    HostResource* resource = Find(instance, name, RT_BITMAP);
    if (!resource) return zhost::Fail(ERROR_RESOURCE_DATA_NOT_FOUND, nullptr);
    return DecodeBmp(resource->data, resource->size);
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HostResource* resource = Find(module, name, type);
    if (!resource) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return resource;
}

namespace {
bool Registered(HRSRC resource)
{
    for (HostResource& entry : Table())
        if (&entry == resource) return true;
    return false;
}
} // namespace

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource && Registered(resource) ? static_cast<DWORD>(resource->size) : 0;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    if (!resource || !Registered(resource)) return nullptr;
    return const_cast<unsigned char*>(resource->data);
}

LPVOID LockResource(HGLOBAL data)
{
    return data;
}

BOOL FreeLibrary(HMODULE module)
{
    // The programs load no library on this build; their own module is never freed.
    if (!module) return zhost::Fail(ERROR_INVALID_HANDLE);
    return module == OwnModule() ? TRUE : FALSE;
}
