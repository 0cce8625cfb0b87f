// The upgrader dialog's own canvas members: OnInitDC from the screen record, the group rows,
// and DrawImage / DrawImagePart with their points packed as x in the low, y in the high word.
#include "toolkit_support.h"

#include "upgrader/ZorvSetupDlg.h"

namespace {

// A dialog with its canvas made on a DC of the screen, as OnInitDialog makes it.
class DialogCanvasTest : public ::testing::Test {
  protected:
    // The screen record has to be set before OnInitDC, which takes the canvas size from it. A
    // fatal failure here skips the test body, but gtest still calls TearDown, so TearDown checks
    // each handle before releasing it.
    void SetUp() override
    {
        screen_ = GetDC(nullptr);
        ASSERT_NE(screen_, nullptr);
        dialog_.m_pScreen = &g_ZorvScreen;
        ASSERT_EQ(1, dialog_.OnInitDC(screen_));
        dialog_.BuildImageGroups();
    }
    void TearDown() override
    {
        // The old bitmap goes back into the DC first, because GDI does not delete a bitmap that is
        // still selected into one.
        if (dialog_.m_hCanvasDC) {
            SelectObject(dialog_.m_hCanvasDC, dialog_.m_hCanvasOldBitmap);
            DeleteDC(dialog_.m_hCanvasDC);
        }
        if (dialog_.m_hCanvasBitmap) DeleteObject(dialog_.m_hCanvasBitmap);
        if (screen_) ReleaseDC(nullptr, screen_);
    }
    Snapshot Canvas() const { return Snap(dialog_.m_hCanvasDC, kCanvasWidth, kCanvasHeight); }

    HDC screen_ = nullptr;
    CZorvSetupDlg dialog_;
};

TEST_F(DialogCanvasTest, OnInitDCMakesTheCanvasOfTheScreenRecord)
{
    EXPECT_EQ(0, dialog_.m_rcCanvas.x);
    EXPECT_EQ(0, dialog_.m_rcCanvas.y);
    EXPECT_EQ(800, dialog_.m_rcCanvas.width);
    EXPECT_EQ(480, dialog_.m_rcCanvas.height);
    ASSERT_NE(nullptr, dialog_.m_hCanvasDC);
    ASSERT_NE(nullptr, dialog_.m_hCanvasBitmap);
    EXPECT_NE(nullptr, dialog_.m_hCanvasOldBitmap);
    EXPECT_EQ(static_cast<HGDIOBJ>(dialog_.m_hCanvasBitmap),
              GetCurrentObject(dialog_.m_hCanvasDC, OBJ_BITMAP));
    BITMAP info = {};
    ASSERT_NE(0, GetObjectW(dialog_.m_hCanvasBitmap, sizeof(info), &info));
    EXPECT_EQ(800, info.bmWidth);
    EXPECT_EQ(480, info.bmHeight);
    EXPECT_EQ(16, info.bmBitsPixel);
    // The group rows: group 1 starts at the second entry of the table.
    EXPECT_EQ(g_ZorvImageGroups.ids + 1, dialog_.m_pImageGroups[1]);
    EXPECT_EQ(g_ZorvImageGroups.ids + 18, dialog_.m_pImageGroups[3]);
}

// A canvas that cannot be made leaves no handle behind: later draws and copies find no canvas
// and show nothing.
TEST(DialogCanvas, FailedCanvasLeavesNoHandles)
{
    // After DeleteDC the handle is still non-null but names no DC, so OnInitDC has to notice the
    // failing call itself; a null check on the argument would miss it.
    HDC gone = CreateCompatibleDC(nullptr);
    ASSERT_NE(nullptr, gone);
    DeleteDC(gone);
    struct Case {
        const char* what;
        HDC windowDC;
    };
    // CreateCompatibleDC accepts null and gives a memory DC for the screen, so the first case gets
    // past that step and fails at the bitmap. The DC made by then must not stay in the member.
    const Case cases[] = {{"no window DC: the bitmap fails", nullptr}, {"a deleted DC: the DC fails", gone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CZorvSetupDlg dialog;
        dialog.m_pScreen = &g_ZorvScreen;
        EXPECT_EQ(0, dialog.OnInitDC(c.windowDC));
        EXPECT_EQ(nullptr, dialog.m_hCanvasDC);
        EXPECT_EQ(nullptr, dialog.m_hCanvasBitmap);
        // The rectangle is filled from the record even when the canvas fails.
        EXPECT_EQ(800, dialog.m_rcCanvas.width);
        EXPECT_EQ(480, dialog.m_rcCanvas.height);
    }
}

TEST_F(DialogCanvasTest, DrawImageTakesThePointAsLowAndHighWord)
{
    Snapshot popup = ResourcePixels(1002);
    ASSERT_EQ(400, popup.width);
    // The sentinel reaches 10 pixels beyond the area the popup may cover (x 200 to 599, y 175 to
    // 304), so drawing outside that area shows up as a change.
    FillPixels(dialog_.m_hCanvasDC, 190, 165, 610, 315, kSentinel);
    Snapshot before = Canvas();
    // 200 is 0xC8 and 175 is 0xAF, so the packed point is 0x00AF00C8. With the words swapped the
    // popup would land at (175, 200) and fail the pixel loop.
    dialog_.DrawImage(dialog_.m_hCanvasDC, MAKELONG(200, 175), 1, 2);
    Snapshot after = Canvas();
    for (int y = 0; y < popup.height; ++y)
        for (int x = 0; x < popup.width; ++x) {
            uint32_t p = popup.At(x, y);
            ASSERT_EQ(p == kMagentaRgb ? kSentinel : p, after.At(200 + x, 175 + y))
                << std::hex << x << "," << y << " got " << after.At(200 + x, 175 + y);
        }
    // Limits rather than exact edges: key-coloured pixels along the bitmap's border change nothing
    // and can make the box smaller than the bitmap.
    Box changed = Changed(before, after);
    EXPECT_GE(changed.left, 200);
    EXPECT_GE(changed.top, 175);
    EXPECT_LE(changed.right, 599);
    EXPECT_LE(changed.bottom, 304);
    // Index 0 and the empty groups name no bitmap.
    dialog_.DrawImage(dialog_.m_hCanvasDC, MAKELONG(0, 0), 1, 0);
    dialog_.DrawImage(dialog_.m_hCanvasDC, MAKELONG(0, 0), 0, 1);
    dialog_.DrawImage(dialog_.m_hCanvasDC, MAKELONG(0, 0), 2, 1);
    EXPECT_TRUE(Changed(after, Canvas()).Empty());
}

TEST_F(DialogCanvasTest, DrawImagePartTakesBothPointsAsLowAndHighWord)
{
    Snapshot fill = ResourcePixels(1005);
    ASSERT_EQ(322, fill.width);
    struct Case {
        int sourceX, sourceY, width, height;
    };
    // The last case ends exactly at the bitmap's right edge (300 + 22 = 322) and starts below its
    // top row, so a source point that is ignored or swapped gives the wrong pixels.
    const Case cases[] = {{0, 0, 64, 9}, {0, 0, 322, 9}, {300, 2, 22, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "source " << c.sourceX << "," << c.sourceY << " size " << c.width << "x" << c.height);
        // Refilled for each case, otherwise the fill drawn by the case before would hide what this
        // one draws or leaves out.
        FillPixels(dialog_.m_hCanvasDC, 230, 260, 570, 285, kSentinel);
        Snapshot before = Canvas();
        dialog_.DrawImagePart(dialog_.m_hCanvasDC, MAKELONG(238, 268), MAKELONG(c.sourceX, c.sourceY),
                              c.width, c.height, 1, 5);
        Snapshot after = Canvas();
        Box changed = Changed(before, after);
        // Needed before the limits below: an empty box has left and top at 1 << 30 and right and
        // bottom at -1, which would pass all four of them.
        ASSERT_FALSE(changed.Empty());
        EXPECT_GE(changed.left, 238);
        EXPECT_GE(changed.top, 268);
        EXPECT_LE(changed.right, 238 + c.width - 1);
        EXPECT_LE(changed.bottom, 268 + c.height - 1);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                uint32_t p = fill.At(c.sourceX + x, c.sourceY + y);
                ASSERT_EQ(p == kGreenRgb ? kSentinel : p, after.At(238 + x, 268 + y))
                    << std::hex << x << "," << y << " got " << after.At(238 + x, 268 + y);
            }
    }
}

} // namespace
