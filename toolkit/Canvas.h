// The offscreen canvas and the image group table, shared by both programs' dialogs.
//
// An image group table lists 16-bit bitmap resource ids in groups, each group closed by
// kImageGroupEnd, the whole table closed by 0. A dialog keeps four group rows (pointers to the
// start of groups 0 to 3); image index n (from 1) of group g is the n-th id from the start of
// that group, so index 0 names the separator in front of it and draws nothing.
//
// The dialogs' OnInitDC, BuildImageGroups, DrawImage and DrawImagePart are thin members over
// these functions.
#pragma once

#include "zplatform.h"

#include "ImageRes.h"

#include <cstddef>

constexpr WORD kImageGroupEnd = 0xFFFF;
constexpr int kImageGroupRows = 4;
constexpr int kCanvasWidth = 800;
constexpr int kCanvasHeight = 480;

// A table with its length (entries, the closing 0 included), so that lookups stay inside it.
struct ImageGroupTable {
    const WORD* ids;
    size_t length;
};

// Fills the four group rows: group 0 starts at the table's start, each next group after the
// previous group's separator; rows with no group in the table are NULL. At most four groups.
void BuildImageGroupRows(const ImageGroupTable& table, const WORD* rows[kImageGroupRows]);

// The bitmap id of (group, index), or kImageGroupEnd when the row is missing or the position
// falls outside the table.
WORD ImageGroupId(const ImageGroupTable& table, const WORD* const rows[kImageGroupRows], BYTE group,
                  int index);

// Creates the canvas compatible with `windowDC`: a memory DC with a width x height bitmap
// selected. Returns 1 when it exists, 0 otherwise.
// Upgrader: on a bitmap failure the DC is deleted and its handle cleared, so that later draws
// and copies on the missing canvas show nothing; a canvas bitmap that exists is deleted.
int CreateCanvas(HDC windowDC, int width, int height, HDC* canvasDC, HBITMAP* canvasBitmap,
                 HGDIOBJ* oldBitmap);
// Installer: a bitmap failure deletes the DC and leaves both handles NULL; nothing else is freed.
int CreateInstallerCanvas(HDC windowDC, int width, int height, HDC* canvasDC, HBITMAP* canvasBitmap,
                          HGDIOBJ* oldBitmap);

// Whole image of (group, index) at x, y, key magenta; 1, or -1 when no bitmap is drawn.
// `module` NULL: the holder's own module (upgrader); the installer passes its instance.
int DrawGroupImage(CImageRes& images, HDC dc, int x, int y, const ImageGroupTable& table,
                   const WORD* const rows[kImageGroupRows], BYTE group, int index,
                   HINSTANCE module = nullptr);
// Part of the image: width x height from the source point to x, y, key green.
int DrawGroupImagePart(CImageRes& images, HDC dc, int x, int y, int sourceX, int sourceY, int width,
                       int height, const ImageGroupTable& table, const WORD* const rows[kImageGroupRows],
                       BYTE group, int index, HINSTANCE module = nullptr);

// Copies a rectangle of the canvas to the window's DC (same place on both).
BOOL CopyCanvasToWindow(HDC windowDC, HDC canvasDC, int x, int y, int width, int height);
