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

// The pictures are group 1 of the image group table; an index n there is bitmap 1000 + n, named
// as in resources/upgrader.rc.
constexpr BYTE kPictureGroup = 1;
enum ZorvImage : int16_t {
    kImageNone = 0,
    kImageBackground = 1,
    kImageUpgradeQuestion = 2,
    kImageUpgrading = 3,
    kImageCompleted = 4,
    kImageProgressFill = 5,
    kImageUpgradeNormal = 6,
    kImageUpgradeHighlighted = 7,
    kImageCancelNormal = 8,
    kImageCancelHighlighted = 9,
    kImagePopupCancelNormal = 10,
    kImagePopupCancelHighlighted = 11,
    kImagePopupOkNormal = 12,
    kImagePopupOkHighlighted = 13,
    kImagePopupBlank = 14,
    kImageDeleteQuestion = 15,
};

// The rows of the button table whose pictures the screens change.
enum ZorvButtonRow : BYTE { kRowUpgrade = 0, kRowCancel = 1, kRowPopupOk = 2, kRowPopupCancel = 3 };
constexpr BYTE kNoButton = 255;

// The button ids the touch handling knows, and the id every touch-up is handled as.
constexpr WORD kIdRelease = 1000;
constexpr WORD kIdCancel = 1001;
constexpr WORD kIdUpgrade = 1006;
constexpr WORD kIdPopupCancel = 1051;
constexpr WORD kIdPopupOk = 1052;

// The action codes of the key table that the screens answer; kKeyRelease carries out the code
// of the touch-down before it.
enum ZorvKeyCode : BYTE {
    kKeyRelease = 0,
    kKeyPopupOk = 4,
    kKeyPopupCancel = 5,
    kKeyUpgrade = 22,
    kKeyCancel = 25
};

// Index of the first active button whose touch rectangle holds x, y (edges included), or kNoButton.
BYTE HitTest(const ZorvScreen* screen, WORD x, WORD y);
// Action code of a button id from the key table, or -1 when the id is not in it.
int FindKeyCode(WORD id);

constexpr int kZorvButtonCount = 25;
extern ZorvButton g_ZorvButtons[kZorvButtonCount];
extern const ZorvScreen g_ZorvScreen;

// The upgrader's image group table: group 1 holds the bitmaps 1001..1015, so image index n of
// group 1 is bitmap 1000 + n; groups 0, 2 and 3 are empty.
extern const ImageGroupTable g_ZorvImageGroups;
