#include "ScreenTables.h"

// Writable and process-wide by design: the screens' state machine changes the images of rows 0
// to 3 as the popups come and go, and the changes last as long as the process.
// draw x, y, touch left, top, width, height, release image, id, press image, 0, flags, 0...
ZorvButton g_ZorvButtons[kZorvButtonCount] = {
    {239, 401, 239, 401, 153, 64, kImageUpgradeNormal, kIdUpgrade, kImageUpgradeHighlighted, 0, 0, {}},
    {431, 401, 431, 401, 153, 64, kImageCancelNormal, kIdCancel, kImageCancelHighlighted, 0, 0, {}},
    {276, 246, 276, 246, 118, 48, kImageNone, kIdPopupOk, kImageNone, 0, 0, {}},
    {407, 246, 407, 246, 118, 48, kImageNone, kIdPopupCancel, kImageNone, 0, 0, {}},
    {0, 425, 0, 425, 115, 55, 0, 1006, 0, 0, 0, {}},
    {120, 289, 120, 289, 90, 55, 0, 1007, 0, 0, 0, {}},
    {214, 289, 214, 289, 90, 55, 0, 1008, 0, 0, 0, {}},
    {308, 289, 308, 289, 90, 55, 0, 1009, 0, 0, 0, {}},
    {402, 289, 402, 289, 90, 55, 0, 1010, 0, 0, 0, {}},
    {496, 289, 496, 289, 90, 55, 0, 1011, 0, 0, 0, {}},
    {590, 289, 590, 289, 90, 55, 0, 1012, 0, 0, 0, {}},
    {160, 355, 160, 355, 136, 57, 0, 1013, 0, 0, 0, {}},
    {160, 412, 160, 412, 136, 57, 0, 1014, 0, 0, 0, {}},
    {8, 375, 8, 375, 52, 55, 0, 1015, 0, 0, 0, {}},
    {504, 355, 504, 355, 136, 57, 0, 1016, 0, 0, 0, {}},
    {504, 412, 504, 412, 136, 57, 0, 1017, 0, 0, 0, {}},
    {740, 375, 740, 375, 52, 55, 0, 1018, 0, 0, 0, {}},
    {685, 320, 685, 320, 115, 55, 0, 1019, 0, 0, 0, {}},
    {685, 425, 685, 425, 115, 55, 0, 1020, 0, 0, 0, {}},
    {712, 214, 712, 214, 88, 61, 0, 1021, 0, 0, 0, {}},
    {712, 151, 712, 151, 88, 61, 0, 1022, 0, 0, 0, {}},
    {335, 425, 335, 425, 136, 45, 0, 1023, 0, 0, 0, {}},
    {0, 88, 0, 88, 88, 61, 0, 1026, 0, 0, 0, {}},
    {0, 151, 0, 151, 88, 61, 0, 1027, 0, 0, 0, {}},
    {335, 355, 335, 355, 136, 45, 0, 1028, 0, 0, 0, {}},
};

namespace {
// Different ids may share a code: 1025 and 1030 both give 26. The 0xFFFF row must stay last, since
// the search has no other bound.
const ZorvKey kKeyTable[] = {
    {kIdRelease, kKeyRelease},
    {kIdCancel, kKeyCancel},
    {kIdPopupOk, kKeyPopupOk},
    {kIdPopupCancel, kKeyPopupCancel},
    {1005, 21},
    {kIdUpgrade, kKeyUpgrade},
    {1007, 6},
    {1008, 7},
    {1009, 8},
    {1010, 9},
    {1011, 10},
    {1012, 11},
    {1013, 12},
    {1014, 13},
    {1015, 1},
    {1016, 17},
    {1017, 18},
    {1018, 14},
    {1019, 23},
    {1020, 24},
    {1021, 19},
    {1050, 16},
    {1023, 20},
    {1025, 26},
    {1053, 2},
    {1027, 3},
    {1028, 15},
    {1030, 26},
    {1054, 33},
    {1055, 34},
    {0xFFFF, 255},
};

} // namespace

// Overlaps go to the lower row: (350, 290) lies in row 2 (276..394, 246..294) and in row 7, and
// gives 2. The index must stay below 255 to differ from kNoButton.
BYTE HitTest(const ZorvScreen* screen, WORD x, WORD y)
{
    for (int i = 0; i < screen->buttonCount; ++i) {
        const ZorvButton& b = screen->buttons[i];
        // A skipped row does not block the point; a later row under it can still match.
        if (b.flags & 0x1C) continue;
        if (x >= b.left && x <= b.left + b.width && y >= b.top && y <= b.top + b.height)
            return static_cast<BYTE>(i);
    }
    return kNoButton;
}

int FindKeyCode(WORD id)
{
    for (const ZorvKey* key = kKeyTable; key->id != 0xFFFF; ++key)
        if (key->id == id) return key->code;
    // Zero is a valid code (kKeyRelease), so a miss has to be negative.
    return -1;
}

const ZorvScreen g_ZorvScreen = {0, 0, 800, 480, kZorvButtonCount, g_ZorvButtons};

namespace {
// Position n holds 1000 + n for n = 1..15, matching ZorvImage; inserting an id in the middle would
// shift the images after it.
const WORD kZorvImageGroupIds[] = {0xFFFF, 1001, 1002, 1003, 1004, 1005, 1006,   1007,   1008, 1009,
                                   1010,   1011, 1012, 1013, 1014, 1015, 0xFFFF, 0xFFFF, 0};
} // namespace

const ImageGroupTable g_ZorvImageGroups = {kZorvImageGroupIds,
                                           sizeof(kZorvImageGroupIds) / sizeof(kZorvImageGroupIds[0])};
