// screen_png: composes the upgrader's main screen as the dialog draws it at start-up (the
// background, the six version lines and "Ver:0.26") on the 800x480 canvas, copies it to the
// screen and writes a PNG of what the screen shows. With a popup name, that popup lies over it
// as the screen states draw it ("upgrading" with the progress fill at its third step).
//
//   screen_png OUTPUT.png [question|upgrading|completed|delete]
#include "zplatform.h"

#include "dc_png.h"
#include "toolkit/Canvas.h"
#include "toolkit/FontSet.h"
#include "toolkit/ImageRes.h"
#include "upgrader/ScreenTables.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    struct Popup {
        const char* name;
        int image;
    };
    const Popup popups[] = {{"question", 2}, {"upgrading", 3}, {"completed", 4}, {"delete", 15}};
    int popup = 0;
    for (const Popup& p : popups)
        if (argc == 3 && std::strcmp(argv[2], p.name) == 0) popup = p.image;
    static const char kUsage[] =
        "usage: screen_png OUTPUT.png [question|upgrading|completed|delete]\n"
        "Writes a PNG of the upgrader's main screen (background, six sample lines, \"Ver:0.26\"), with\n"
        "the named popup over it. Example: screen_png main.png question\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 2 || argc > 3 || (argc == 3 && popup == 0) || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CImageRes images;
    CFontSet fonts;
    HDC window = GetDC(nullptr);
    HDC canvas = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    if (!CreateCanvas(window, kCanvasWidth, kCanvasHeight, &canvas, &bitmap, &old)) {
        std::fprintf(stderr, "screen_png: no canvas\n");
        return 1;
    }
    const WORD* rows[kImageGroupRows];
    BuildImageGroupRows(g_ZorvImageGroups, rows);
    DrawGroupImage(images, canvas, 0, 0, g_ZorvImageGroups, rows, 1, 1);

    struct Line {
        RECT rect;
        const wchar_t* text;
    };
    // Sample lines: a package for a newer model on the card, an older one installed.
    const Line lines[] = {
        {{208, 274, 708, 324}, L"\uC2F8\uD0C0\uD398DM(3\uC138\uB300)"}, // 싼타페DM(3세대)
        {{208, 314, 708, 364}, L"1.0.3.2"},
        {{208, 354, 708, 404}, L"2.2.0.1"},
        {{208, 99, 708, 149}, L"K5(2\uC138\uB300)"}, // K5(2세대)
        {{208, 139, 708, 189}, L"1.0.2.7"},
        {{208, 179, 708, 229}, L"2.1.0.3"},
    };
    for (const Line& line : lines)
        fonts.DrawTextInRect(canvas, line.rect.left, line.rect.top, line.rect.right, line.rect.bottom,
                             0xFFFFFF, 4, line.text, DT_CENTER);
    fonts.DrawTextInRect(canvas, 0, 0, 200, 50, 0xFFFFFF, 2, L"Ver:0.26", DT_CENTER);

    if (popup != 0) DrawGroupImage(images, canvas, 200, 175, g_ZorvImageGroups, rows, 1, popup);
    if (popup == 3) DrawGroupImagePart(images, canvas, 238, 268, 0, 0, 107, 9, g_ZorvImageGroups, rows, 1, 5);

    CopyCanvasToWindow(window, canvas, 0, 0, kCanvasWidth, kCanvasHeight);
    bool ok = zpic::WriteDcPng(window, kCanvasWidth, kCanvasHeight, argv[1]);
    ReleaseDC(nullptr, window);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED to write", argv[1]);
    return ok ? 0 : 1;
}
