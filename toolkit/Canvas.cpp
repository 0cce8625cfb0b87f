// The offscreen canvas, the image group rows and the image draws on top of CImageRes.
#include "Canvas.h"

// Splits a flat id table into row pointers, resolves (group, index) pairs through them and hands
// the id to CImageRes. The rows must be built before a lookup or draw and used with the same
// table, because they point into its array. No state is kept here: handles, rows and the image
// holder belong to the caller. Images are drawn into the DC given, and CopyCanvasToWindow then
// brings a rectangle of the canvas to the window.
void BuildImageGroupRows(const ImageGroupTable& table, const WORD* rows[kImageGroupRows])
{
    for (int g = 0; g < kImageGroupRows; ++g)
        rows[g] = nullptr;
    if (table.ids == nullptr || table.length == 0) return;
    int group = 0;
    size_t groupStart = 0;
    // For {10, 11, 0xFFFF, 20, 0xFFFF, 0} with length 6, the rows become ids+0, ids+3 and ids+5
    // (the closing 0), and the fourth stays null. `group` keeps counting past four, so later
    // groups are dropped.
    for (size_t i = 0; i < table.length && table.ids[i] != 0; ++i) {
        if (table.ids[i] != kImageGroupEnd) continue;
        if (group < kImageGroupRows) rows[group] = table.ids + groupStart;
        ++group;
        groupStart = i + 1;
    }
    // The group after the last separator starts there, even when that is the closing 0.
    if (group < kImageGroupRows && groupStart < table.length) rows[group] = table.ids + groupStart;
}

WORD ImageGroupId(const ImageGroupTable& table, const WORD* const rows[kImageGroupRows], BYTE group,
                  int index)
{
    if (group >= kImageGroupRows || rows[group] == nullptr) return kImageGroupEnd;
    // The offset is signed so that index 0 of group 0 gives -1 and is caught below. The limits are
    // the table's, not the group's: in the table above, index 4 of group 0 is position 3, which is
    // id 20 of group 1.
    const long position = static_cast<long>(rows[group] - table.ids) + index - 1;
    if (position < 0 || static_cast<size_t>(position) >= table.length) return kImageGroupEnd;
    return table.ids[position];
}

int CreateCanvas(HDC windowDC, int width, int height, HDC* canvasDC, HBITMAP* canvasBitmap,
                 HGDIOBJ* oldBitmap)
{
    *canvasDC = CreateCompatibleDC(windowDC);
    if (*canvasDC != nullptr) {
        *canvasBitmap = CreateCompatibleBitmap(windowDC, width, height);
        if (*canvasBitmap != nullptr) {
            *oldBitmap = SelectObject(*canvasDC, *canvasBitmap);
            return 1;
        }
        DeleteDC(*canvasDC);
        // A deleted DC's handle can be handed out again; later draws must find no canvas.
        *canvasDC = nullptr;
    }
    // With no DC, this is still the handle the caller passed in, so it must be null or a bitmap
    // that may be deleted. After a failed bitmap creation it is already null.
    if (*canvasBitmap != nullptr) {
        DeleteObject(*canvasBitmap);
        *canvasBitmap = nullptr;
    }
    return 0;
}

int CreateInstallerCanvas(HDC windowDC, int width, int height, HDC* canvasDC, HBITMAP* canvasBitmap,
                          HGDIOBJ* oldBitmap)
{
    *canvasDC = CreateCompatibleDC(windowDC);
    // Returns with the bitmap and old-bitmap outputs as the caller left them.
    if (*canvasDC == nullptr) return 0;
    *canvasBitmap = CreateCompatibleBitmap(windowDC, width, height);
    if (*canvasBitmap == nullptr) {
        DeleteDC(*canvasDC);
        *canvasDC = nullptr;
        *canvasBitmap = nullptr;
        return 0;
    }
    *oldBitmap = SelectObject(*canvasDC, *canvasBitmap);
    return 1;
}

int DrawGroupImage(CImageRes& images, HDC dc, int x, int y, const ImageGroupTable& table,
                   const WORD* const rows[kImageGroupRows], BYTE group, int index, HINSTANCE module)
{
    const WORD id = ImageGroupId(table, rows, group, index);
    // Without a module the argument is left out, so that DrawResImage applies its own default. A
    // failed lookup is not filtered here; kImageGroupEnd is passed on as the id.
    if (module != nullptr)
        return images.DrawResImage(static_cast<WORD>(x), static_cast<WORD>(y), id, dc, CImageRes::kKindBitmap,
                                   module);
    return images.DrawResImage(static_cast<WORD>(x), static_cast<WORD>(y), id, dc, CImageRes::kKindBitmap);
}

int DrawGroupImagePart(CImageRes& images, HDC dc, int x, int y, int sourceX, int sourceY, int width,
                       int height, const ImageGroupTable& table, const WORD* const rows[kImageGroupRows],
                       BYTE group, int index, HINSTANCE module)
{
    const WORD id = ImageGroupId(table, rows, group, index);
    if (module != nullptr)
        return images.DrawResImagePart(static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(sourceX),
                                       static_cast<WORD>(sourceY), width, height, id, dc,
                                       CImageRes::kKindBitmap, module);
    return images.DrawResImagePart(static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(sourceX),
                                   static_cast<WORD>(sourceY), width, height, id, dc, CImageRes::kKindBitmap);
}

BOOL CopyCanvasToWindow(HDC windowDC, HDC canvasDC, int x, int y, int width, int height)
{
    return BitBlt(windowDC, x, y, width, height, canvasDC, x, y, SRCCOPY);
}
