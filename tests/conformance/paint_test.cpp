// When WM_PAINT reaches a window, and how often: it is never posted but made up by GetMessage and
// PeekMessage when nothing else is waiting and a window of the thread has something to paint;
// invalidations add up to one update region, which BeginPaint (or ValidateRect) empties; hidden
// windows, and whatever lies outside a window, have nothing to paint.
#include "zplatform.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Painted {
    HWND window;
    RECT area; // rcPaint of the BeginPaint; empty for a window that does not validate
};
std::vector<Painted> g_painted;
std::set<HWND> g_stubborn; // windows whose WM_PAINT handler leaves the update region alone

LRESULT CALLBACK PaintRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    if (g_stubborn.count(window)) {
        g_painted.push_back({window, RECT{}});
        return 0;
    }
    PAINTSTRUCT paint;
    BeginPaint(window, &paint);
    g_painted.push_back({window, paint.rcPaint});
    EndPaint(window, &paint);
    return 0;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

class Paint : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_painted.clear();
        g_stubborn.clear();
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = PaintRecordingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZorvConformancePaint";
        RegisterClassW(&windowClass); // a second registration fails; the first one stays
    }
    void TearDown() override
    {
        g_stubborn.clear();
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            DestroyWindow(*it);
        MSG drained;
        while (PeekMessageW(&drained, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    // A 100x100 popup at the screen's corner (client area = window), or a child of `parent`.
    HWND Create(DWORD style, int width = 100, int height = 100, HWND parent = nullptr, int x = 0, int y = 0)
    {
        HWND window = CreateWindowExW(
            0, L"ZorvConformancePaint", L"paint", style, x, y, width, height, parent,
            parent ? reinterpret_cast<HMENU>(static_cast<uintptr_t>(windows_.size() + 1)) : nullptr,
            GetModuleHandleW(nullptr), nullptr);
        if (window) windows_.push_back(window);
        return window;
    }

    // Takes and dispatches what is waiting, at most `limit` messages (a window that never
    // validates would get WM_PAINT for ever); the messages taken, in order.
    static std::vector<UINT> Pump(HWND window = nullptr, int limit = 50)
    {
        std::vector<UINT> taken;
        MSG message;
        while (static_cast<int>(taken.size()) < limit && PeekMessageW(&message, window, 0, 0, PM_REMOVE)) {
            taken.push_back(message.message);
            DispatchMessageW(&message);
        }
        return taken;
    }

    // Pumps for a while: what showing, moving or sizing a window sets off may come from the
    // window system a little later.
    static void PumpAWhile()
    {
        for (int round = 0; round < 15; ++round) {
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Pump();
    }

    // Paints what showing the windows set off, then forgets what was painted.
    static void Settle()
    {
        PumpAWhile();
        g_painted.clear();
    }

    static int PaintsOf(HWND window)
    {
        int count = 0;
        for (const Painted& p : g_painted)
            count += p.window == window;
        return count;
    }

    TestDevice device_;
    std::vector<HWND> windows_;
};

TEST_F(Paint, ManyInvalidationsMakeOnePaintAfterThePostedMessages)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    Settle();

    const RECT first{10, 10, 20, 20}, second{30, 35, 40, 45};
    ASSERT_TRUE(InvalidateRect(window, &first, TRUE));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    ASSERT_TRUE(InvalidateRect(window, &second, FALSE));
    ASSERT_TRUE(InvalidateRect(window, &first, FALSE));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 2, 0, 0));
    EXPECT_TRUE(g_painted.empty()) << "InvalidateRect paints nothing by itself";

    EXPECT_EQ((std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_PAINT}), Pump());
    ASSERT_EQ(1u, g_painted.size());
    // The update region's bounds: both rectangles.
    EXPECT_EQ(Describe(RECT{10, 10, 40, 45}), Describe(g_painted[0].area));

    // With only a paint to make, GetMessage makes it rather than wait.
    ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), message.message);
    EXPECT_EQ(window, message.hwnd);
    DispatchMessageW(&message);
    EXPECT_EQ(std::vector<UINT>(), Pump());
    ASSERT_EQ(2u, g_painted.size());
    EXPECT_EQ(Describe(RECT{0, 0, 100, 100}), Describe(g_painted[1].area)) << "the whole client area";

    // Eighty pixels apart on the diagonal: still one paint of their bounds.
    for (LONG i = 10; i < 90; ++i) {
        const RECT pixel{i, i, i + 1, i + 1};
        ASSERT_TRUE(InvalidateRect(window, &pixel, FALSE));
    }
    EXPECT_EQ(std::vector<UINT>{WM_PAINT}, Pump());
    ASSERT_EQ(3u, g_painted.size());
    EXPECT_EQ(Describe(RECT{10, 10, 90, 90}), Describe(g_painted[2].area));
}

// A WM_PAINT handler that does not validate gets WM_PAINT again and again (taking it out of the
// queue removes nothing); what is left after a partial ValidateRect is still to be painted.
TEST_F(Paint, AWindowThatDoesNotValidateIsPaintedAgainAndAgain)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    Settle();
    g_stubborn.insert(window);

    const RECT left{10, 10, 20, 20}, right{50, 10, 60, 20};
    ASSERT_TRUE(InvalidateRect(window, &left, FALSE));
    ASSERT_TRUE(InvalidateRect(window, &right, FALSE));
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_PAINT), message.message);
    EXPECT_EQ(std::vector<UINT>(5, WM_PAINT), Pump(nullptr, 5));
    EXPECT_EQ(5, PaintsOf(window));

    // Half of the region validated: the other half still asks for a paint.
    ASSERT_TRUE(ValidateRect(window, &left));
    EXPECT_EQ(std::vector<UINT>(3, WM_PAINT), Pump(nullptr, 3));
    ASSERT_TRUE(ValidateRect(window, &right));
    EXPECT_EQ(std::vector<UINT>(), Pump());

    ASSERT_TRUE(InvalidateRect(window, nullptr, FALSE));
    EXPECT_EQ(std::vector<UINT>(2, WM_PAINT), Pump(nullptr, 2));
    ASSERT_TRUE(ValidateRect(window, nullptr));
    EXPECT_EQ(std::vector<UINT>(), Pump());
}

// UpdateWindow sends WM_PAINT straight to the procedure, ahead of anything posted, and only when
// there is something to paint; children with something to paint are painted as well.
TEST_F(Paint, UpdateWindowPaintsAtOnceOnlyWhatIsInvalid)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    HWND child = Create(WS_CHILD | WS_VISIBLE, 20, 20, window, 60, 60);
    ASSERT_NE(nullptr, child);
    Settle();

    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_TRUE(g_painted.empty()) << "nothing was invalid";

    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
    const RECT corner{0, 0, 10, 10};
    ASSERT_TRUE(InvalidateRect(window, &corner, FALSE));
    ASSERT_TRUE(UpdateWindow(window));
    ASSERT_EQ(1u, g_painted.size()) << "painted during UpdateWindow";
    EXPECT_EQ(window, g_painted[0].window);
    EXPECT_EQ(Describe(corner), Describe(g_painted[0].area));
    EXPECT_EQ(std::vector<UINT>{WM_USER + 1}, Pump()) << "nothing left to paint";

    g_painted.clear();
    ASSERT_TRUE(InvalidateRect(child, nullptr, FALSE));
    ASSERT_TRUE(UpdateWindow(window));
    ASSERT_EQ(1u, g_painted.size()) << "the child painted during its parent's UpdateWindow";
    EXPECT_EQ(child, g_painted[0].window);
    EXPECT_EQ(Describe(RECT{0, 0, 20, 20}), Describe(g_painted[0].area));
    EXPECT_EQ(std::vector<UINT>(), Pump());
}

// Invalidating a parent invalidates what its children show of the area (a parent without
// WS_CLIPCHILDREN), in each child's own coordinates.
TEST_F(Paint, InvalidatingAParentReachesTheChildrenUnderTheArea)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    HWND under = Create(WS_CHILD | WS_VISIBLE, 20, 20, window, 10, 10);
    HWND beside = Create(WS_CHILD | WS_VISIBLE, 20, 20, window, 60, 60);
    ASSERT_NE(nullptr, beside);
    Settle();

    const RECT area{0, 0, 15, 15};
    ASSERT_TRUE(InvalidateRect(window, &area, FALSE));
    EXPECT_EQ(std::vector<UINT>(2, WM_PAINT), Pump());
    ASSERT_EQ(2u, g_painted.size());
    EXPECT_EQ(window, g_painted[0].window) << "the parent first";
    EXPECT_EQ(Describe(area), Describe(g_painted[0].area));
    EXPECT_EQ(under, g_painted[1].window);
    EXPECT_EQ(Describe(RECT{0, 0, 5, 5}), Describe(g_painted[1].area));
    EXPECT_EQ(0, PaintsOf(beside));
}

// A hidden window has nothing to paint, and neither has a visible child of a hidden window
// (ZorvSetup's dialog stays hidden all its life); shown, each is painted once.
TEST_F(Paint, HiddenWindowsAreNotPaintedUntilShown)
{
    HWND window = Create(WS_POPUP);
    ASSERT_NE(nullptr, window);
    HWND child = Create(WS_CHILD | WS_VISIBLE, 20, 20, window, 10, 10);
    ASSERT_NE(nullptr, child);
    ASSERT_TRUE(InvalidateRect(window, nullptr, TRUE));
    ASSERT_TRUE(InvalidateRect(child, nullptr, TRUE));
    UpdateWindow(window);
    UpdateWindow(child);
    Pump();
    EXPECT_TRUE(g_painted.empty()) << PaintsOf(window) << " paint(s) of the window, " << PaintsOf(child)
                                   << " of its child";

    ShowWindow(window, SW_SHOW);
    PumpAWhile();
    EXPECT_EQ(1, PaintsOf(window));
    EXPECT_EQ(1, PaintsOf(child));
    ASSERT_FALSE(g_painted.empty());
    EXPECT_EQ(window, g_painted[0].window) << "the parent first";
    EXPECT_EQ(Describe(RECT{0, 0, 100, 100}), Describe(g_painted[0].area));
}

// Only what lies inside the client area can be invalid: an empty rectangle, or one outside the
// window, adds nothing; one across the edge adds its inside part. Nor has a window of no size
// anything to paint.
TEST_F(Paint, OnlyTheClientAreaCanBeInvalid)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    HWND empty = Create(WS_POPUP | WS_VISIBLE, 0, 0);
    ASSERT_NE(nullptr, empty);
    Settle();
    struct Case {
        const char* what;
        RECT rect;
        bool painted;
        RECT area;
    } cases[] = {
        {"empty", {20, 20, 20, 40}, false, {}},
        // Wine takes the rectangle's corners in either order.
        {"inverted", {40, 40, 20, 20}, true, {20, 20, 40, 40}},
        {"right of the window", {100, 0, 150, 50}, false, {}},
        {"above the window", {-50, -50, 50, 0}, false, {}},
        {"across the corner", {90, 80, 150, 150}, true, {90, 80, 100, 100}},
        {"around the window", {-10, -10, 110, 110}, true, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_painted.clear();
        ASSERT_TRUE(InvalidateRect(window, &c.rect, FALSE));
        Pump();
        ASSERT_EQ(c.painted ? 1u : 0u, g_painted.size());
        if (c.painted) {
            EXPECT_EQ(Describe(c.area), Describe(g_painted[0].area));
        }
    }
    g_painted.clear();
    ASSERT_TRUE(InvalidateRect(empty, nullptr, TRUE));
    UpdateWindow(empty);
    Pump();
    EXPECT_EQ(0, PaintsOf(empty)) << "a window of no size";
}

// Showing a shown window again exposes nothing new (as the upgrader's SetWindowPos with
// SWP_SHOWWINDOW would on a shown dialog); growing it exposes the new part.
TEST_F(Paint, ShowingAShownWindowPaintsNothingGrowingItPaintsTheNewPart)
{
    HWND window = Create(WS_POPUP | WS_VISIBLE);
    ASSERT_NE(nullptr, window);
    Settle();
    ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 100, 100, SWP_SHOWWINDOW));
    ShowWindow(window, SW_SHOW);
    PumpAWhile();
    EXPECT_EQ(0, PaintsOf(window));

    ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, 100, 150, SWP_NOMOVE | SWP_NOZORDER));
    PumpAWhile();
    ASSERT_EQ(1, PaintsOf(window));
    const RECT& area = g_painted[0].area;
    EXPECT_TRUE(area.left <= 0 && area.top <= 100 && area.right >= 100 && area.bottom == 150)
        << "the new part is painted: " << Describe(area);
}

} // namespace
