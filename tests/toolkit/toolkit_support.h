// Helpers of the toolkit tests: an 800x480 canvas compatible with the screen (RGB 565 on both
// builds: the Wine runs use a 16-bit display), pixel snapshots and ink bounds.
#pragma once

#include "toolkit/Canvas.h"

#include "dc_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

// Exact in 565 (0x2A4F widened): marks pixels a drawing must leave unchanged.
constexpr uint32_t kSentinel = 0x29497b;
// The bitmaps' key colours.
constexpr uint32_t kMagentaRgb = 0xFF00FF, kGreenRgb = 0x00FF00;

// Pixels of a DC region as 0xRRGGBB values, row after row.
struct Snapshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Snapshot Snap(HDC dc, int width, int height)
{
    Snapshot s;
    std::vector<uint8_t> rgb;
    if (!zpic::ReadDcRgb(dc, width, height, rgb)) return s;
    s.width = width;
    s.height = height;
    s.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < s.pixels.size(); ++i)
        s.pixels[i] = (uint32_t(rgb[i * 3]) << 16) | (uint32_t(rgb[i * 3 + 1]) << 8) | rgb[i * 3 + 2];
    return s;
}

// 0xRRGGBB of a 565 pixel, widened by bit replication.
inline uint32_t Rgb565(uint16_t p)
{
    uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

inline COLORREF ToColorref(uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Fills a rectangle pixel by pixel (the platform slice has no brushes).
inline void FillPixels(HDC dc, int left, int top, int right, int bottom, uint32_t rgb)
{
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            SetPixel(dc, x, y, ToColorref(rgb));
}

// A bitmap resource's pixels, read back from a memory DC.
inline Snapshot ResourcePixels(WORD id)
{
    Snapshot s;
    HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    if (!bitmap) return s;
    BITMAP info = {};
    GetObjectW(bitmap, sizeof(info), &info);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    s = Snap(dc, info.bmWidth, info.bmHeight);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    return s;
}

// The canvas of the programs: created as OnInitDC creates it, on a DC of the screen.
class CanvasTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        screen_ = GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
        ASSERT_EQ(1, CreateCanvas(screen_, kCanvasWidth, kCanvasHeight, &dc_, &bitmap_, &old_));
        BITMAP info = {};
        GetObjectW(bitmap_, sizeof(info), &info);
        ASSERT_EQ(16, info.bmBitsPixel) << "the canvas must be RGB 565 (run Wine on a 16-bit display)";
    }
    void TearDown() override
    {
        if (dc_) {
            SelectObject(dc_, old_);
            DeleteDC(dc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
        if (screen_) ReleaseDC(nullptr, screen_);
    }
    Snapshot Canvas() const { return Snap(dc_, kCanvasWidth, kCanvasHeight); }

    HDC screen_ = nullptr;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Pixels that differ between two snapshots of the same size, as a bounding box.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // right/bottom inclusive
    bool Empty() const { return right < 0; }
    void Add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

inline Box Changed(const Snapshot& before, const Snapshot& after)
{
    Box box;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (before.At(x, y) != after.At(x, y)) box.Add(x, y);
    return box;
}
