// CFontSet and DrawTextInRect: the font table, and text as measured ink on a 565 canvas.
#include "toolkit_support.h"

#include "toolkit/FontSet.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace {

constexpr uint32_t kBack = 0x000084; // 565 0x0010 widened
const wchar_t kGulimche[] = L"\uAD74\uB9BC\uCCB4";

// Ink: pixels of a region that differ from the background colour.
Box InkIn(const Snapshot& s, int left, int top, int right, int bottom)
{
    Box box;
    for (int y = std::max(0, top); y < std::min(s.height, bottom); ++y)
        for (int x = std::max(0, left); x < std::min(s.width, right); ++x)
            if (s.At(x, y) != kBack) box.Add(x, y);
    return box;
}

std::wstring Face(const LOGFONTW& lf)
{
    return std::wstring(lf.lfFaceName);
}

LOGFONTW FontOf(HFONT font)
{
    LOGFONTW lf;
    std::memset(&lf, 0, sizeof(lf));
    GetObjectW(font, sizeof(lf), &lf);
    return lf;
}

TEST(FontSet, TenFontsAsTheTableSays)
{
    struct Case {
        int index;
        LONG height, weight;
        int size;
        bool secondFace;
    };
    const Case cases[] = {{2, 12, 600, 12, false},  {3, 15, 800, 14, false},  {4, 17, 1000, 16, false},
                          {5, 20, 1200, 20, false}, {6, 22, 1400, 22, false}, {7, 24, 900, 24, false},
                          {8, 28, 400, 26, true},   {9, 30, 900, 30, false},  {10, 40, 900, 40, true},
                          {11, 60, 900, 60, true}};
    CFontSet upgrader;
    CFontSet installer(CFontSet::Faces::GulimOnly);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        for (const CFontSet* set : {&upgrader, &installer}) {
            const FontEntry& entry = set->Entry(c.index);
            ASSERT_NE(entry.hFont, nullptr);
            EXPECT_EQ(c.size, entry.nSize);
            EXPECT_EQ(c.height, entry.nHeight);
            LOGFONTW lf = FontOf(entry.hFont);
            EXPECT_EQ(c.height, lf.lfHeight);
            EXPECT_EQ(c.weight, lf.lfWeight) << "weights above 1000 are passed as they are";
            EXPECT_EQ(HANGEUL_CHARSET, lf.lfCharSet);
            EXPECT_EQ(0, lf.lfWidth);
            EXPECT_EQ(0, lf.lfEscapement);
            EXPECT_EQ(0, lf.lfOrientation);
            EXPECT_EQ(0, lf.lfItalic);
            EXPECT_EQ(0, lf.lfUnderline);
            EXPECT_EQ(0, lf.lfStrikeOut);
            EXPECT_EQ(0, lf.lfOutPrecision);
            EXPECT_EQ(0, lf.lfClipPrecision);
            EXPECT_EQ(0, lf.lfQuality);
            EXPECT_EQ(0, lf.lfPitchAndFamily);
            const bool gulimche = set == &upgrader && c.secondFace;
            EXPECT_EQ(gulimche ? std::wstring(kGulimche) : std::wstring(L"Gulim"), Face(lf));
        }
    }
    // The template ends with the face of the last font made.
    EXPECT_EQ(std::wstring(kGulimche), Face(upgrader.Template()));
    EXPECT_EQ(std::wstring(L"Gulim"), Face(installer.Template()));
}

// Index 10 is a 40-pixel "굴림체": a fixed-pitch face with a 40-pixel cell, unlike "Gulim".
TEST_F(CanvasTest, IndexTenIsAFortyPixelGulimche)
{
    CFontSet fonts;
    CFontSet installer(CFontSet::Faces::GulimOnly);
    fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), 10, L"ZORV", DT_LEFT);
    EXPECT_EQ(40, fonts.ExtentHeight());
    EXPECT_EQ(40, fonts.Current().nHeight);
    SIZE narrow = {}, wide = {};
    SelectObject(dc_, fonts.Entry(10).hFont);
    GetTextExtentExPointW(dc_, L"iiii", 4, 0, nullptr, nullptr, &narrow);
    GetTextExtentExPointW(dc_, L"WWWW", 4, 0, nullptr, nullptr, &wide);
    EXPECT_EQ(40, narrow.cy);
    EXPECT_EQ(narrow.cx, wide.cx) << "index 10 is not fixed-pitch: not \"굴림체\"";
    // The installer's index 10 is "Gulim", proportional.
    SelectObject(dc_, installer.Entry(10).hFont);
    GetTextExtentExPointW(dc_, L"iiii", 4, 0, nullptr, nullptr, &narrow);
    GetTextExtentExPointW(dc_, L"WWWW", 4, 0, nullptr, nullptr, &wide);
    EXPECT_EQ(40, narrow.cy);
    EXPECT_LT(narrow.cx, wide.cx);
}

TEST_F(CanvasTest, HeightsAreCharacterCellsInPixels)
{
    CFontSet fonts;
    for (int index = CFontSet::kFirstIndex; index <= CFontSet::kLastIndex; ++index) {
        fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), index, L"\uAC00A", DT_LEFT);
        // Wine rounds some cells a pixel short (12 -> 11); the host makes them exact.
        EXPECT_NEAR(fonts.Entry(index).nHeight, fonts.ExtentHeight(), 1) << "index " << index;
        EXPECT_GT(fonts.ExtentWidth(), 0);
    }
}

TEST_F(CanvasTest, IndexOutsideTwoToElevenKeepsThePreviousFont)
{
    CFontSet fonts;
    fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), 10, L"A", DT_LEFT);
    for (int index : {0, 1, 12, -3, 255}) {
        fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), index, L"A", DT_LEFT);
        EXPECT_EQ(fonts.Entry(10).hFont, fonts.Current().hFont) << index;
        EXPECT_EQ(40, fonts.ExtentHeight()) << index;
    }
    // A fresh set has no current font yet: the DC keeps the one it has.
    CFontSet fresh;
    SelectObject(dc_, fonts.Entry(5).hFont);
    fresh.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), 0, L"A", DT_LEFT);
    EXPECT_EQ(20, fresh.ExtentHeight());
}

TEST_F(CanvasTest, FontStaysSelectedAndLengthIsKept)
{
    CFontSet fonts;
    fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), 7, L"\uC870\uB974\uBE0C", DT_CENTER);
    EXPECT_EQ(static_cast<HGDIOBJ>(fonts.Entry(7).hFont), GetCurrentObject(dc_, OBJ_FONT));
    EXPECT_EQ(3, g_nTextLength);
    EXPECT_EQ(TRANSPARENT, GetBkMode(dc_));
    fonts.DrawTextInRect(dc_, 0, 0, 800, 100, RGB(255, 255, 255), 7, L"", DT_CENTER);
    EXPECT_EQ(0, g_nTextLength);
}

TEST_F(CanvasTest, RectangleIsCutTo16Bits)
{
    struct Case {
        int in;
        LONG stored;
    };
    const Case cases[] = {{50, 50}, {0x10064, 100}, {0xFFFF, -1}, {0x18000, -32768}, {-70000, -4464}};
    CFontSet fonts;
    for (const Case& c : cases) {
        fonts.DrawTextInRect(dc_, c.in, c.in, c.in, c.in, RGB(255, 255, 255), 4, L"", DT_LEFT);
        EXPECT_EQ(c.stored, fonts.TextRect().left) << c.in;
        EXPECT_EQ(c.stored, fonts.TextRect().bottom) << c.in;
    }
    // Drawn where the cut rectangle lies: 0x10064 is x 100.
    FillPixels(dc_, 0, 0, 300, 40, kBack);
    fonts.DrawTextInRect(dc_, 0x10064, 0, 0x1012C, 40, RGB(255, 255, 255), 4, L"\uAC00\uAC00", DT_LEFT);
    Box ink = InkIn(Canvas(), 0, 0, 300, 40);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.left, 103);
}

// Transparent background: a second string in the same rectangle lies over the first, which
// stays where the second has no ink; no background box is painted.
TEST_F(CanvasTest, SecondStringOverlaysTheFirst)
{
    CFontSet fonts;
    const wchar_t first[] = L"\uAC00\uAC00\uAC00 ZORV";
    const wchar_t second[] = L"\uB098  \uB098  \uB098";
    const COLORREF firstColour = RGB(255, 255, 255), secondColour = RGB(255, 255, 0);
    FillPixels(dc_, 80, 20, 420, 200, kBack);
    SetBkMode(dc_, OPAQUE); // DrawTextInRect must make it transparent itself
    SetBkColor(dc_, RGB(255, 0, 0));
    fonts.DrawTextInRect(dc_, 100, 30, 400, 80, firstColour, 4, first, DT_LEFT);    // first alone
    fonts.DrawTextInRect(dc_, 100, 80, 400, 130, secondColour, 4, second, DT_LEFT); // second alone
    fonts.DrawTextInRect(dc_, 100, 130, 400, 180, firstColour, 4, first, DT_LEFT);  // both
    fonts.DrawTextInRect(dc_, 100, 130, 400, 180, secondColour, 4, second, DT_LEFT);
    Snapshot s = Canvas();
    int firstOnly = 0, secondFull = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 80; x < 420; ++x) {
            uint32_t a = s.At(x, 30 + y), b = s.At(x, 80 + y), both = s.At(x, 130 + y);
            if (a == kBack && b == kBack) {
                ASSERT_EQ(kBack, both) << "background painted at " << x << "," << 130 + y;
            } else if (b == kBack) {
                ASSERT_EQ(a, both) << "first string lost at " << x << "," << 130 + y;
                ++firstOnly;
            } else if (b == 0xFFFF00) {
                ASSERT_EQ(b, both) << "second string missing at " << x << "," << 130 + y;
                ++secondFull;
            }
        }
    EXPECT_GT(firstOnly, 50);
    EXPECT_GT(secondFull, 5);
}

// DT_CENTER without a vertical flag: each line centred on its own, the first at the top,
// lines broken at "\n"; here the installer's status text of id 103 in its layout.
TEST_F(CanvasTest, CentredLinesStartAtTheTop)
{
    CFontSet fonts;
    const wchar_t text[] =
        L"\uC870\uB974\uBE0C \uC124\uCE58\uB97C \uC644\uB8CC \uD558\uC600\uC2B5\uB2C8\uB2E4. \n"
        L" SETUP\uBA54\uB274\uC5D0\uC11C ZORV \uC0AC\uC6A9\uD568 \uC73C\uB85C \uCCB4\uD06C "
        L"\uD574\uC8FC\uC138\uC694!";
    FillPixels(dc_, 0, 400, 800, 480, kBack);
    fonts.DrawTextInRect(dc_, 0, 410, 800, 480, RGB(255, 255, 255), 7, text, DT_CENTER);
    Snapshot s = Canvas();
    EXPECT_TRUE(InkIn(s, 0, 400, 800, 410).Empty()) << "ink above the rectangle";
    Box line1 = InkIn(s, 0, 410, 800, 434);
    Box line2 = InkIn(s, 0, 434, 800, 458);
    ASSERT_FALSE(line1.Empty());
    ASSERT_FALSE(line2.Empty());
    EXPECT_TRUE(InkIn(s, 0, 458, 800, 480).Empty()) << "a third line";
    EXPECT_LE(line1.top, 410 + 8) << "the first line does not start at the top";
    // The blank that ends the first line and the one that starts the second count as width.
    EXPECT_NEAR(400, (line1.left + line1.right) / 2.0, 7.0) << line1.left << ".." << line1.right;
    EXPECT_NEAR(400, (line2.left + line2.right) / 2.0, 7.0) << line2.left << ".." << line2.right;
    EXPECT_GT(line2.right - line2.left, line1.right - line1.left);
    EXPECT_GE(line2.top, 434);

    // Without blanks at the ends, each line's ink sits in the middle.
    FillPixels(dc_, 90, 190, 510, 260, kBack);
    fonts.DrawTextInRect(dc_, 100, 200, 500, 250, RGB(255, 255, 255), 4,
                         L"\uAC00\uB098\uB2E4\n\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC", DT_CENTER);
    s = Canvas();
    Box short1 = InkIn(s, 90, 200, 510, 217), long2 = InkIn(s, 90, 217, 510, 234);
    ASSERT_FALSE(short1.Empty());
    ASSERT_FALSE(long2.Empty());
    EXPECT_TRUE(InkIn(s, 90, 190, 510, 200).Empty());
    EXPECT_NEAR(300, (short1.left + short1.right) / 2.0, 2.0) << short1.left << ".." << short1.right;
    EXPECT_NEAR(300, (long2.left + long2.right) / 2.0, 2.0) << long2.left << ".." << long2.right;
    EXPECT_GT(long2.right - long2.left, 2 * (short1.right - short1.left));
}

TEST_F(CanvasTest, LeftAlignedTextStartsAtTheLeftEdge)
{
    CFontSet fonts;
    FillPixels(dc_, 270, 60, 790, 130, kBack);
    // The upgrader's red no-file notice.
    fonts.DrawTextInRect(dc_, 280, 67, 780, 117, RGB(255, 0, 0), 4,
                         L"\uC5C5\uB370\uC774\uD2B8\uD560 \uD30C\uC77C\uC774 \uC5C6\uC2B5\uB2C8\uB2E4. "
                         L"\uD30C\uC77C\uC744 \uD655\uC778 \uD558\uC5EC \uC8FC\uC138\uC694.",
                         DT_LEFT);
    Box ink = InkIn(Canvas(), 270, 60, 790, 130);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, 280);
    EXPECT_LE(ink.left, 283);
    EXPECT_GE(ink.top, 67);
    EXPECT_LT(ink.bottom, 67 + 17);
}

// DrawTextW clips to the rectangle.
TEST_F(CanvasTest, TextIsClippedToTheRectangle)
{
    CFontSet fonts;
    FillPixels(dc_, 80, 280, 200, 330, kBack);
    fonts.DrawTextInRect(dc_, 100, 300, 160, 308, RGB(255, 255, 255), 4,
                         L"\uAC00\uB098\uB2E4\uB77C\uB9C8\uBC14\uC0AC", DT_LEFT);
    Box ink = InkIn(Canvas(), 80, 280, 200, 330);
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.left, 100);
    EXPECT_LE(ink.right, 159);
    EXPECT_GE(ink.top, 300);
    EXPECT_LE(ink.bottom, 307);
}

} // namespace
