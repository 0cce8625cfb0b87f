// The upgrader's screen geometry: the screen record and the button table.
//
// The button table is writable on purpose: the screen states change the image fields of
// rows 0 to 3 (the two buttons of the background and the two of the question popups).
#pragma once

#include "zplatform.h"

#include "toolkit/Canvas.h"

#include <cstdint>

struct ZorvButton {
    int16_t drawX, drawY;
    int16_t left, top;     // touch rectangle's corner (equal to the draw point)
    int16_t width, height; // touch rectangle's size
    int16_t releaseImage;  // image index in group 1 drawn on release; 0 = none
    uint16_t id;           // looked up in the key table
    int16_t pressImage;    // image index in group 1 drawn on touch; 0 = none
    int16_t reserved0;
    uint32_t flags; // any of 0x1C: inactive
    uint8_t reserved1[8];
};

struct ZorvScreen {
    int16_t x, y, width, height;
    uint8_t buttonCount;
    ZorvButton* buttons;
};

// Canvas rectangle of the dialog: x, y, width, height.
struct ZorvRect16 {
    int16_t x, y, width, height;
};

// Key table entry: button id and action code; the table ends with id 0xFFFF.
struct ZorvKey {
    uint16_t id;
    uint8_t code;
};
extern const ZorvKey* const g_ZorvKeys;

// Index of the first active button whose touch rectangle holds x, y (edges included), or 255.
BYTE HitTest(const ZorvScreen* screen, WORD x, WORD y);
// Action code of a button id from the key table, or -1 when the id is not in it.
int FindKeyCode(WORD id);

constexpr int kZorvButtonCount = 25;
extern ZorvButton g_ZorvButtons[kZorvButtonCount];
extern const ZorvScreen g_ZorvScreen;

// The upgrader's image group table: group 1 holds the bitmaps 1001..1015, so image index n of
// group 1 is bitmap 1000 + n; groups 0, 2 and 3 are empty.
extern const ImageGroupTable g_ZorvImageGroups;
