// screen_png: composes the upgrader's main screen as the dialog draws it at start-up (the
// background, the six version lines and "Ver:0.26") on the 800x480 canvas, copies it to the
// screen and writes a PNG of what the screen shows. With a popup name, that popup lies over it
// as the screen states draw it ("upgrading" with the progress fill at its third step).
//
//   screen_png OUTPUT.png [question|upgrading|completed|delete]
#include "zplatform.h"

#include "common/command_line.h"
#include "common/png_writer.h"
#include "dc_reader.h"
#include "toolkit/Canvas.h"
#include "toolkit/FontSet.h"
#include "toolkit/ImageRes.h"
#include "upgrader/ScreenTables.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    struct Popup {
        const char* name;
        int image;
    };
    const Popup popups[] = {{"question", 2}, {"upgrading", 3}, {"completed", 4}, {"delete", 15}};
    static const char kHelp[] =
        "usage: screen_png OUTPUT.png [question|upgrading|completed|delete]\n"
        "       screen_png --help | --version\n\n"
        "Writes a PNG of the upgrader's main screen (background, six sample lines, \"Ver:0.26\"), with\n"
        "the named popup over it. Example: screen_png main.png question\n"
        "Exit status: 0 written, 1 not written (the reason on stderr), 2 usage error.\n";
    std::vector<std::string> arguments;
    if (int status = cli::TakeArguments("screen_png", kHelp, argc, argv, 1, 2, &arguments);
        status != cli::kGoOn)
        return status;
    int popup = 0;
    for (const Popup& p : popups)
        if (arguments.size() == 2 && arguments[1] == p.name) popup = p.image;
    if (arguments.size() == 2 && popup == 0)
        return cli::UsageError("screen_png", "unknown popup \"" + arguments[1] +
                                                 "\" (question, upgrading, completed or delete)");
    const std::string& output = arguments[0];
    CImageRes images;
    CFontSet fonts;
    HDC window = GetDC(nullptr);
    HDC canvas = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    if (!CreateCanvas(window, kCanvasWidth, kCanvasHeight, &canvas, &bitmap, &old)) {
        std::fprintf(stderr, "screen_png: cannot make the %dx%d canvas: error %lu\n", kCanvasWidth,
                     kCanvasHeight, static_cast<unsigned long>(GetLastError()));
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
    std::vector<uint8_t> rgb;
    bool read = zpic::ReadDcRgb(window, kCanvasWidth, kCanvasHeight, rgb);
    ReleaseDC(nullptr, window);
    if (!read) {
        std::fprintf(stderr, "screen_png: cannot read the screen's pixels back\n");
        return 1;
    }
    errno = 0;
    if (!zpng::WriteRgb(output, kCanvasWidth, kCanvasHeight, rgb)) {
        std::fprintf(stderr, "screen_png: cannot write %s: %s\n", output.c_str(),
                     errno ? std::strerror(errno) : "write error");
        return 1;
    }
    std::printf("wrote %s\n", output.c_str());
    return 0;
}
