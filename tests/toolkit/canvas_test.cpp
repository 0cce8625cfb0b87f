// The canvas, the image group table and the bitmap draws, as pixel checks on a 565 canvas.
#include "toolkit_support.h"

#include "toolkit/ImageRes.h"
#include "upgrader/ScreenTables.h"

#include <cstring>

namespace {

// The two neighbouring separators leave group 2 without a bitmap, and the closing 0 is what group
// 3 starts on.
const WORD kInstallerIds[] = {0xFFFF, 147, 148, 149, 0xFFFF, 0xFFFF, 0};
const ImageGroupTable kInstallerGroups = {kInstallerIds, sizeof(kInstallerIds) / sizeof(kInstallerIds[0])};

// Group 0 starts at the table itself, a later group one entry past its separator. In kInstallerIds
// the separators at 0, 4 and 5 give the starts 1, 5 and 6.
TEST(ImageGroups, RowsStartAfterEachSeparator)
{
    struct Case {
        const ImageGroupTable* table;
        std::ptrdiff_t starts[4];
    };
    const Case cases[] = {{&g_ZorvImageGroups, {0, 1, 17, 18}}, {&kInstallerGroups, {0, 1, 5, 6}}};
    for (const Case& c : cases) {
        const WORD* rows[kImageGroupRows];
        BuildImageGroupRows(*c.table, rows);
        for (int g = 0; g < kImageGroupRows; ++g) {
            // This has to stop the test: the next check subtracts the table's start from the row,
            // which means nothing for a null pointer.
            ASSERT_NE(rows[g], nullptr) << "group " << g;
            EXPECT_EQ(c.starts[g], rows[g] - c.table->ids) << "group " << g;
        }
    }
}

// Indexes count from 1, so index n reads the entry n - 1 past the row's start. Row 1 starts at
// entry 1: index 15 reads entry 15, and index 0 steps back onto entry 0.
TEST(ImageGroups, IndexNOfGroupOneIsBitmap1000PlusN)
{
    const WORD* rows[kImageGroupRows];
    BuildImageGroupRows(g_ZorvImageGroups, rows);
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(1000 + n, ImageGroupId(g_ZorvImageGroups, rows, 1, n)) << "index " << n;
    // Index 0 is the separator in front of the group: no bitmap.
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 1, 0));
    // The empty groups hold only their separator (or the table's end).
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 0, 1));
    // Group 2 starts at entry 17, which is itself the separator in front of group 3.
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 2, 1));
    // Group 3 starts at entry 18, the table's closing 0. It comes back as it stands, so a caller
    // can meet 0 as well as kImageGroupEnd where there is no bitmap.
    EXPECT_EQ(0, ImageGroupId(g_ZorvImageGroups, rows, 3, 1));
    // Outside the table or the four rows: no bitmap, nothing read out of bounds.
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 3, 2));
    // By the same sum, index -5 of group 0 would lie six entries before the table, and group 4 has
    // no element in rows, so both must be turned down before anything is read.
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 0, -5));
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(g_ZorvImageGroups, rows, 4, 1));

    BuildImageGroupRows(kInstallerGroups, rows);
    EXPECT_EQ(147, ImageGroupId(kInstallerGroups, rows, 1, 1));
    EXPECT_EQ(149, ImageGroupId(kInstallerGroups, rows, 1, 3));
}

// The separators at 0, 2, 4, 6, 8 and 10 would start groups at 1, 3, 5, 7, 9 and 11. Recording
// ends with the fourth row, group 3 at entry 5.
TEST(ImageGroups, AtMostFourGroupsAreRecorded)
{
    const WORD ids[] = {0xFFFF, 1, 0xFFFF, 2, 0xFFFF, 3, 0xFFFF, 4, 0xFFFF, 5, 0xFFFF, 0};
    const ImageGroupTable table = {ids, sizeof(ids) / sizeof(ids[0])};
    // One element more than the build may fill, so a write past the fourth row shows as a changed
    // value.
    const WORD* rows[kImageGroupRows + 1];
    rows[kImageGroupRows] = ids; // must stay untouched
    BuildImageGroupRows(table, rows);
    EXPECT_EQ(ids + 5, rows[3]);
    EXPECT_EQ(ids, rows[kImageGroupRows]);
    // A table without separators: only group 0 exists.
    const WORD flat[] = {7, 8, 0};
    // rows still holds pointers into the table before, so the null expected in rows[1] also shows
    // that the build resets rows for which it finds no group.
    BuildImageGroupRows(ImageGroupTable{flat, 3}, rows);
    EXPECT_EQ(flat, rows[0]);
    EXPECT_EQ(nullptr, rows[1]);
    EXPECT_EQ(kImageGroupEnd, ImageGroupId(ImageGroupTable{flat, 3}, rows, 1, 1));
}

// Size and depth of every picture, from the resource data itself (the loaded bitmap takes the
// screen's format).
TEST(Pictures, HaveTheirSizeAndDepth)
{
    struct Case {
        WORD id;
        int width, height, bits;
    };
    const Case cases[] = {{1001, 800, 480, 16}, {1002, 400, 130, 16}, {1003, 400, 130, 16},
                          {1004, 400, 130, 16}, {1005, 322, 9, 16},   {1006, 153, 64, 16},
                          {1007, 153, 64, 16},  {1008, 153, 64, 16},  {1009, 153, 64, 16},
                          {1010, 118, 48, 16},  {1011, 118, 48, 16},  {1012, 118, 48, 16},
                          {1013, 118, 48, 16},  {1014, 400, 130, 16}, {1015, 400, 130, 16},
                          {147, 800, 480, 8},   {148, 1024, 600, 8},  {149, 131, 44, 8}};
    for (const Case& c : cases) {
        HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(c.id), RT_BITMAP);
        ASSERT_NE(resource, nullptr) << c.id;
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(nullptr, resource)));
        DWORD size = SizeofResource(nullptr, resource);
        ASSERT_NE(data, nullptr);
        // Bitmap resource data normally begins at the info header, and the offsets below count
        // from there. Testing the size first keeps the subtraction from wrapping round.
        if (size >= 14 && data[0] == 'B' && data[1] == 'M') { // the host keeps the file header
            data += 14;
            size -= 14;
        }
        // The info header takes 40 bytes and three masks 12, so both copies below stay inside the
        // data. An 8-bit picture has its colour table in the place of the masks.
        ASSERT_GE(size, 40u + 12u);
        BITMAPINFOHEADER header;
        // Copied rather than cast, because after a step of 14 bytes the data may not be aligned
        // for 32-bit fields.
        std::memcpy(&header, data, sizeof(header));
        EXPECT_EQ(c.width, header.biWidth) << c.id;
        // The sign counts: a positive height means rows stored from the bottom up, so a picture
        // stored from the top down would fail here.
        EXPECT_EQ(c.height, header.biHeight) << c.id;
        EXPECT_EQ(c.bits, header.biBitCount) << c.id;
        if (c.bits == 16) {
            DWORD masks[3];
            std::memcpy(masks, data + 40, sizeof(masks));
            // Without masks, 16-bit pixels are read as five bits for each colour, so 565 data has
            // to carry BI_BITFIELDS and the masks for 5, 6 and 5 bits.
            EXPECT_EQ(static_cast<DWORD>(BI_BITFIELDS), header.biCompression) << c.id;
            EXPECT_EQ(0xF800u, masks[0]) << c.id;
            EXPECT_EQ(0x07E0u, masks[1]) << c.id;
            EXPECT_EQ(0x001Fu, masks[2]) << c.id;
        } else {
            EXPECT_EQ(static_cast<DWORD>(BI_RGB), header.biCompression) << c.id;
        }
        BITMAP loaded = {};
        HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(c.id));
        ASSERT_NE(bitmap, nullptr) << c.id;
        GetObjectW(bitmap, sizeof(loaded), &loaded);
        EXPECT_EQ(c.width, loaded.bmWidth) << c.id;
        EXPECT_EQ(c.height, loaded.bmHeight) << c.id;
        // The handle from LoadBitmapW belongs to the caller, so it is freed in each round.
        DeleteObject(bitmap);
    }
}

// Pictures drawn whole are transparent only where meant: the background has no magenta, and a
// drawn part of the progress fill no green except its rounded ends.
TEST(Pictures, KeyColoursOnlyWhereTransparent)
{
    Snapshot background = ResourcePixels(1001);
    ASSERT_EQ(800, background.width);
    for (uint32_t p : background.pixels)
        ASSERT_NE(kMagentaRgb, p);
    Snapshot fill = ResourcePixels(1005);
    ASSERT_EQ(322, fill.width);
    int green = 0;
    for (uint32_t p : fill.pixels)
        green += p == kGreenRgb;
    // Only the number of green pixels is checked, not where they stand.
    EXPECT_EQ(4, green);
    Snapshot popup = ResourcePixels(1002);
    EXPECT_EQ(kMagentaRgb, popup.At(0, 0));
    EXPECT_NE(kMagentaRgb, popup.At(200, 65));
}

TEST_F(CanvasTest, IsAnEightHundredByFourEightyRgb565Bitmap)
{
    BITMAP info = {};
    ASSERT_NE(0, GetObjectW(bitmap_, sizeof(info), &info));
    EXPECT_EQ(800, info.bmWidth);
    EXPECT_EQ(480, info.bmHeight);
    // 565 colours widen by bit replication: 0x8A52 -> (140, 73, 148).
    SetPixel(dc_, 3, 4, RGB(140, 73, 148));
    // 0x8A52 holds 17, 18 and 18. Five bits widen as v << 3 | v >> 2, so 17 gives 136 + 4 = 140
    // and 18 gives 144 + 4 = 148; six bits widen as v << 2 | v >> 4, so 18 gives 72 + 1 = 73.
    EXPECT_EQ(RGB(140, 73, 148), GetPixel(dc_, 3, 4));
    SetPixel(dc_, 5, 4, RGB(255, 255, 255));
    // White shows why the low bits are filled in: 31 widens to 248 + 7 = 255, where a shift alone
    // would stop at 248.
    EXPECT_EQ(RGB(255, 255, 255), GetPixel(dc_, 5, 4));
    SetPixel(dc_, 6, 4, RGB(9, 9, 9)); // stored as 565 (1, 2, 1): reads back (8, 8, 8)
    EXPECT_EQ(RGB(8, 8, 8), GetPixel(dc_, 6, 4));
}

TEST_F(CanvasTest, BitmapPixelsArriveUnchanged)
{
    CImageRes images;
    FillPixels(dc_, 0, 0, 20, 10, kSentinel);
    EXPECT_EQ(1, images.DrawResImage(2, 3, 9001, dc_, CImageRes::kKindBitmap));
    // The expected pixels of bitmap 9001. 0xF81F is the magenta key; 0xF81E, one step of blue
    // away, must be copied, so the key has to match exactly.
    const uint16_t source[2][6] = {{0xF81F, 0x07E0, 0xF800, 0x001F, 0xFFFF, 0x8A52},
                                   {0x0841, 0xF81F, 0x07E0, 0x0000, 0x7BEF, 0xF81E}};
    Snapshot after = Canvas();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) {
            uint32_t expected = source[y][x] == 0xF81F ? kSentinel : Rgb565(source[y][x]);
            EXPECT_EQ(expected, after.At(2 + x, 3 + y)) << std::hex << "pixel " << x << "," << y << " source "
                                                        << source[y][x] << " got " << after.At(2 + x, 3 + y);
        }
}

// Whole draws leave magenta out and copy green; part draws the other way round; for the
// 16-bit and the 8-bit kind of bitmap.
TEST_F(CanvasTest, WholeDrawsSkipMagentaPartDrawsSkipGreen)
{
    struct Case {
        WORD id;
        bool whole;
    };
    const Case cases[] = {{9001, true}, {9001, false}, {9002, true}, {9002, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bitmap " << c.id << (c.whole ? " whole" : " part"));
        Snapshot source = ResourcePixels(c.id);
        ASSERT_GT(source.width, 0);
        // The sentinel area reaches beyond the bitmap on the left and top, so a skipped pixel can
        // be told from a drawn one and a stray one is noticed.
        FillPixels(dc_, 90, 90, 110, 110, kSentinel);
        Snapshot before = Canvas();
        CImageRes images;
        int result = c.whole ? images.DrawResImage(95, 96, c.id, dc_, CImageRes::kKindBitmap)
                             : images.DrawResImagePart(95, 96, 0, 0, source.width, source.height, c.id, dc_,
                                                       CImageRes::kKindBitmap);
        EXPECT_EQ(1, result);
        Snapshot after = Canvas();
        const uint32_t key = c.whole ? kMagentaRgb : kGreenRgb;
        int skipped = 0;
        for (int y = 0; y < source.height; ++y)
            for (int x = 0; x < source.width; ++x) {
                uint32_t p = source.At(x, y);
                uint32_t expected = p == key ? kSentinel : p;
                skipped += p == key;
                EXPECT_EQ(expected, after.At(95 + x, 96 + y))
                    << std::hex << x << "," << y << " got " << after.At(95 + x, 96 + y);
            }
        // Without a key pixel in the source, the comparison above would pass and say nothing about
        // transparency.
        EXPECT_GT(skipped, 0);
        Box changed = Changed(before, after);
        // Bounds rather than exact edges, since an outer row or column may consist of key pixels.
        // The box's right and bottom are the last changed pixels, hence the strict comparison.
        EXPECT_GE(changed.left, 95);
        EXPECT_GE(changed.top, 96);
        EXPECT_LT(changed.right, 95 + source.width);
        EXPECT_LT(changed.bottom, 96 + source.height);
    }
}

TEST_F(CanvasTest, MissingBitmapReturnsMinusOneAndChangesNothing)
{
    FillPixels(dc_, 0, 0, 40, 40, kSentinel);
    Snapshot before = Canvas();
    CImageRes images;
    // 0xFFFF and 0 are the values a group lookup gives where there is no bitmap, so its result can
    // go straight into a draw; 4242 is an ordinary number without a resource.
    for (WORD id : {WORD(0xFFFF), WORD(0), WORD(4242)}) {
        EXPECT_EQ(-1, images.DrawResImage(0, 0, id, dc_, CImageRes::kKindBitmap)) << id;
        EXPECT_EQ(-1, images.DrawResImagePart(0, 0, 0, 0, 20, 20, id, dc_, CImageRes::kKindBitmap)) << id;
    }
    EXPECT_TRUE(Changed(before, Canvas()).Empty());
}

TEST_F(CanvasTest, IndexZeroOfGroupOneDrawsNothing)
{
    const WORD* rows[kImageGroupRows];
    BuildImageGroupRows(g_ZorvImageGroups, rows);
    CImageRes images;
    Snapshot before = Canvas();
    EXPECT_EQ(-1, DrawGroupImage(images, dc_, 0, 0, g_ZorvImageGroups, rows, 1, 0));
    EXPECT_EQ(-1, DrawGroupImagePart(images, dc_, 0, 0, 0, 0, 64, 9, g_ZorvImageGroups, rows, 1, 0));
    EXPECT_TRUE(Changed(before, Canvas()).Empty());
    // Index 1 is the background: it covers the whole canvas.
    EXPECT_EQ(1, DrawGroupImage(images, dc_, 0, 0, g_ZorvImageGroups, rows, 1, 1));
    Snapshot background = ResourcePixels(1001);
    // Whole equality holds because the picture is 800x480 and has no magenta; one key pixel would
    // leave the old canvas showing through.
    EXPECT_EQ(background.pixels, Canvas().pixels);
}

// The progress steps: a part of width 64 of the 322x9 fill at (238, 268) changes only its
// 64x9 pixels, green ones excepted.
TEST_F(CanvasTest, ProgressPartChangesOnlyItsPixels)
{
    const WORD* rows[kImageGroupRows];
    BuildImageGroupRows(g_ZorvImageGroups, rows);
    CImageRes images;
    Snapshot fill = ResourcePixels(1005);
    ASSERT_EQ(322, fill.width);
    // The last width is the whole fill, so the right end with its green pixels is drawn as well.
    for (int width : {64, 80, 107, 322}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        FillPixels(dc_, 230, 260, 570, 285, kSentinel);
        Snapshot before = Canvas();
        EXPECT_EQ(1,
                  DrawGroupImagePart(images, dc_, 238, 268, 0, 0, width, 9, g_ZorvImageGroups, rows, 1, 5));
        Snapshot after = Canvas();
        Box changed = Changed(before, after);
        ASSERT_FALSE(changed.Empty());
        EXPECT_EQ(238, changed.left);
        // The last changed column is included in the box: a part of width 64 ends at 238 + 63 =
        // 301.
        EXPECT_EQ(238 + width - 1, changed.right);
        EXPECT_EQ(268, changed.top);
        EXPECT_EQ(268 + 8, changed.bottom);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t p = fill.At(x, y);
                ASSERT_EQ(p == kGreenRgb ? kSentinel : p, after.At(238 + x, 268 + y)) << x << "," << y;
            }
    }
}

// Draws that reach past the canvas are clipped to it; nothing outside changes.
TEST_F(CanvasTest, DrawsClipToTheCanvas)
{
    CImageRes images;
    Snapshot source = ResourcePixels(9001);
    FillPixels(dc_, 790, 470, 800, 480, kSentinel);
    // Of the 6x2 bitmap only three pixels fit: columns 797 to 799 of row 479, taken from source
    // row 0. The first of them is magenta and must leave the sentinel.
    EXPECT_EQ(1, images.DrawResImage(797, 479, 9001, dc_, CImageRes::kKindBitmap));
    Snapshot after = Canvas();
    for (int x = 0; x < 3; ++x) {
        uint32_t p = source.At(x, 0);
        EXPECT_EQ(p == kMagentaRgb ? kSentinel : p, after.At(797 + x, 479)) << x;
    }
    // Negative destination: TransparentImage and BitBlt clip at the left and top edges.
    HDC memory = CreateCompatibleDC(dc_);
    HBITMAP bitmap = LoadBitmapW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(9001));
    HGDIOBJ old = SelectObject(memory, bitmap);
    FillPixels(dc_, 0, 0, 10, 10, kSentinel);
    // Shifted by (-2, -1), source row 0 falls above the canvas and source pixel (x + 2, 1) lands
    // at (x, 0), which leaves four columns to compare.
    EXPECT_TRUE(TransparentImage(dc_, -2, -1, 6, 2, memory, 0, 0, 6, 2, kKeyWholeImage));
    after = Canvas();
    for (int x = 0; x < 4; ++x) {
        uint32_t p = source.At(x + 2, 1);
        EXPECT_EQ(p == kMagentaRgb ? kSentinel : p, after.At(x, 0)) << x;
    }
    EXPECT_EQ(kSentinel, after.At(0, 1));
    // A plain copy knows no key colour, so the source is expected as it is. Three columns are cut
    // off on the left, and source columns 3 to 5 land at 0 to 2.
    EXPECT_TRUE(BitBlt(dc_, -3, 0, 6, 2, memory, 0, 0, SRCCOPY));
    after = Canvas();
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(source.At(x + 3, 0), after.At(x, 0)) << x;
    // A bitmap cannot be deleted while it is selected into a device context, so the old object
    // goes back in first.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(bitmap);
}

TEST_F(CanvasTest, CopyToWindowCopiesTheRectangleUnchanged)
{
    CImageRes images;
    ASSERT_EQ(1, images.DrawResImage(0, 0, 1001, dc_, CImageRes::kKindBitmap));
    // A second memory canvas stands in for the window: BitBlt SRCCOPY of one button's rectangle.
    HDC window = nullptr;
    HBITMAP windowBitmap = nullptr;
    HGDIOBJ windowOld = nullptr;
    ASSERT_EQ(1, CreateCanvas(screen_, 800, 480, &window, &windowBitmap, &windowOld));
    // A frame of sentinel around the target rectangle makes a copy that is too wide visible in the
    // changed box.
    FillPixels(window, 230, 395, 400, 470, kSentinel);
    Snapshot before = Snap(window, 800, 480);
    EXPECT_TRUE(CopyCanvasToWindow(window, dc_, 239, 401, 153, 64));
    Snapshot after = Snap(window, 800, 480);
    Snapshot canvas = Canvas();
    Box changed = Changed(before, after);
    EXPECT_GE(changed.left, 239);
    // The rectangle is 153 wide, so its last column is 239 + 152 = 391.
    EXPECT_LE(changed.right, 239 + 152);
    for (int y = 401; y < 465; ++y)
        for (int x = 239; x < 392; ++x)
            ASSERT_EQ(canvas.At(x, y), after.At(x, y)) << x << "," << y;
    SelectObject(window, windowOld);
    DeleteDC(window);
    DeleteObject(windowBitmap);
}

// After a failed Attach the object must still be in its empty state, so that Release can be called
// on it without a bitmap or device context.
TEST(MemBitmap, AttachOfANullHandleFails)
{
    CMemBitmap bitmap;
    EXPECT_EQ(0, bitmap.Attach(nullptr));
    EXPECT_EQ(nullptr, bitmap.m_hdcMem);
    bitmap.Release(); // nothing to free
}

TEST(Canvas, InstallerCanvasLeavesBothHandlesNullOnFailure)
{
    HDC screen = GetDC(nullptr);
    // Both handles start as non-null dummies, so finding them null afterwards proves that the
    // failing call cleared them itself.
    HDC dc = reinterpret_cast<HDC>(1);
    HBITMAP bitmap = reinterpret_cast<HBITMAP>(1);
    HGDIOBJ old = nullptr;
    // A bitmap too large for any display cannot be made.
    EXPECT_EQ(0, CreateInstallerCanvas(screen, 1 << 20, 1 << 20, &dc, &bitmap, &old));
    EXPECT_EQ(nullptr, dc);
    EXPECT_EQ(nullptr, bitmap);
    ReleaseDC(nullptr, screen);
}

} // namespace
