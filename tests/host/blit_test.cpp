// The host's fast blits (whole rows, whole frames, sixteen pixels at a time) give the pixels the
// plain per-pixel rule gives: every size, offset, clip and overlap.
#include "zplatform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr COLORREF kKey = RGB(255, 0, 255);

struct Picture {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    int width = 0, height = 0;

    Picture(HDC screen, int w, int h, unsigned seed) : width(w), height(h)
    {
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bitmap);
        // Runs of key and of colours, as pictures have, and single key pixels.
        const COLORREF colours[] = {kKey, RGB(8, 16, 24), RGB(200, 100, 50), RGB(255, 255, 255)};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int pick = (x / 7 + y) % 5 == 0 ? 0 : static_cast<int>((seed >> 16) % 4);
                SetPixel(dc, x, y, colours[pick]);
            }
    }
    ~Picture()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<COLORREF> Pixels() const
    {
        std::vector<COLORREF> out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.push_back(GetPixel(dc, x, y));
        return out;
    }
};

struct Copy {
    int x, y, width, height, sourceX, sourceY;
};

const Copy kCopies[] = {
    {0, 0, 67, 41, 0, 0},   // the whole frame, rows back to back
    {3, 5, 10, 7, 2, 1},    // inside
    {0, 2, 67, 30, 0, 4},   // full rows at other heights
    {-3, -2, 40, 20, 0, 0}, // clipped left and top
    {50, 30, 40, 20, 1, 1}, // clipped right and bottom
    {5, 5, 33, 3, -4, -1},  // source clipped
    {1, 0, 17, 41, 0, 0},   // a width past one group of sixteen
};

// The plain rule: inside the copied rectangle, where the source has a pixel (and, with a key,
// one that is not the key), the target takes it; everything else stays.
void ExpectCopied(const Copy& copy, const std::vector<COLORREF>& before, const std::vector<COLORREF>& from,
                  const std::vector<COLORREF>& after, bool keyed)
{
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 67; ++x) {
            COLORREF expected = before[y * 67 + x];
            const int sx = copy.sourceX + x - copy.x, sy = copy.sourceY + y - copy.y;
            if (x >= copy.x && x < copy.x + copy.width && y >= copy.y && y < copy.y + copy.height &&
                sx >= 0 && sx < 67 && sy >= 0 && sy < 41 && !(keyed && from[sy * 67 + sx] == kKey))
                expected = from[sy * 67 + sx];
            ASSERT_EQ(expected, after[y * 67 + x]) << "pixel " << x << "," << y;
        }
}

TEST(Blits, TransparentImageSkipsTheKeyExactlyAsPixelByPixel)
{
    HDC screen = GetDC(nullptr);
    for (const Copy& copy : kCopies) {
        SCOPED_TRACE(copy.x * 1000 + copy.y);
        Picture source(screen, 67, 41, 1), target(screen, 67, 41, 2);
        const std::vector<COLORREF> before = target.Pixels(), from = source.Pixels();
        ASSERT_TRUE(TransparentImage(target.dc, copy.x, copy.y, copy.width, copy.height, source.dc,
                                     copy.sourceX, copy.sourceY, copy.width, copy.height, kKey));
        ExpectCopied(copy, before, from, target.Pixels(), true);
    }
    ReleaseDC(nullptr, screen);
}

TEST(Blits, BitBltCopiesRowsAndFramesIncludingOverlaps)
{
    HDC screen = GetDC(nullptr);
    for (const Copy& copy : kCopies) {
        for (bool same : {false, true}) {
            SCOPED_TRACE(copy.x * 1000 + copy.y + (same ? 1 : 0));
            Picture source(screen, 67, 41, 3), target(screen, 67, 41, 4);
            Picture& from = same ? target : source;
            const std::vector<COLORREF> before = target.Pixels(), pixels = from.Pixels();
            ASSERT_TRUE(BitBlt(target.dc, copy.x, copy.y, copy.width, copy.height, from.dc, copy.sourceX,
                               copy.sourceY, SRCCOPY));
            ExpectCopied(copy, before, pixels, target.Pixels(), false);
        }
    }
    ReleaseDC(nullptr, screen);
}

} // namespace
