// The upgrader's screens: hit test, key table and the transition table, driven through the touch
// handlers of a dialog whose canvas is made on a DC of the screen. The outside effects (notices,
// termination, program start, end of the dialog, the installation) are recorded, not made.
#include "signing_pair.h"
#include "test_device.h"
#include "toolkit_support.h"

#include "engine/InstallObserver.h"
#include "upgrader/ZorvSetupDlg.h"

#include "common/virtual_clock.h"

#include <string>

namespace {

TEST(HitTest, FirstActiveButtonWithEdgesIncluded)
{
    struct Case {
        int x, y;
        int expected;
        const char* what;
    };
    // The edges count as inside, so x = 800 and y = 480 still hit although the last canvas pixel
    // is (799, 479). Where rows overlap, the lower row wins: (239, 401) also lies in row 11 but
    // gives 0, while one pixel to the left gives 11. 255 means that no button was hit.
    const Case cases[] = {
        {239, 401, 0, "Upgrade, top-left corner"},
        {392, 465, 0, "Upgrade, right and bottom edges"},
        {431, 401, 1, "Cancel"},
        {276, 246, 2, "popup OK, top-left corner"},
        {394, 294, 2, "popup OK, right and bottom edges"},
        {407, 246, 3, "popup Cancel"},
        {0, 480, 4, "bottom-left corner"},
        {238, 401, 11, "left of Upgrade lies row 11"},
        {800, 212, 20, "right edge of row 20"},
        {395, 246, 255, "between the popup buttons"},
        {700, 30, 255, "title area"},
        {65535, 65535, 255, "far outside"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, HitTest(&g_ZorvScreen, static_cast<WORD>(c.x), static_cast<WORD>(c.y)))
            << c.what << " at " << c.x << "," << c.y;
    }
}

TEST(HitTest, InactiveFlagsSkipAButton)
{
    struct Case {
        uint32_t flags;
        int expected;
    };
    // Row 11 lies under the Upgrade button's top-left corner as well.
    const Case cases[] = {{0x04, 11}, {0x08, 11}, {0x10, 11}, {0x01, 0}, {0x20, 0}};
    for (const Case& c : cases) {
        // A local copy, so that changing the flags of row 0 leaves the global table as it is for
        // the other tests.
        ZorvButton buttons[kZorvButtonCount];
        for (int i = 0; i < kZorvButtonCount; ++i)
            buttons[i] = g_ZorvButtons[i];
        buttons[0].flags = c.flags;
        const ZorvScreen screen = {0, 0, 800, 480, kZorvButtonCount, buttons};
        EXPECT_EQ(c.expected, HitTest(&screen, 239, 401)) << "flags 0x" << std::hex << c.flags;
    }
}

TEST(KeyTable, CodesOfIdsAndTheEndMark)
{
    struct Case {
        WORD id;
        int code;
    };
    // Code 0 is a real answer (id 1000), so an id without a code has to give -1 instead. 0xFFFF
    // gives -1 as well.
    const Case cases[] = {{1000, 0},  {1001, 25}, {1052, 4},  {1051, 5},  {1006, 22}, {1015, 1},
                          {1021, 19}, {1030, 26}, {1055, 34}, {1022, -1}, {1026, -1}, {0xFFFF, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.code, FindKeyCode(c.id)) << "id " << c.id;
}

// Records what the screens ask of the outside world.
class RecordingDlg : public CZorvSetupDlg {
  public:
    // Each override adds one word and a space, so comparing a single string checks which calls
    // were made, how often and in what order, as in "end install shell launch ok ".
    void SendEndNotice() override { events += "end "; }
    // None of the expected strings contains "kill ", so a call of this fails the tests that
    // compare events.
    int KillProcessByName(LPCWSTR) override
    {
        events += "kill ";
        return 1;
    }
    int LaunchProgram(CWnd* owner, LPCWSTR path) override
    {
        events += "launch ";
        launchOwner = owner;
        launchPath = path;
        return 1;
    }
    void NotifyUpgradeDone() override { events += "shell "; }
    // The base OnOK is not called, so the dialog does not end and can serve the next case of a
    // table.
    void OnOK() override { events += "ok "; }

    int InstallPackage() override
    {
        events += "install ";
        canvasDuringInstall = Snap(m_hCanvasDC, kCanvasWidth, kCanvasHeight);
        return realInstall ? RunInstallPlan(observer) : installResult;
    }

    std::string events;
    CWnd* launchOwner = nullptr;
    std::wstring launchPath;
    int installResult = 0;
    bool realInstall = false;            // the plan runs for real instead of answering installResult
    InstallObserver* observer = nullptr; // hears the real plan
    Snapshot canvasDuringInstall;
};

// Pixels of bitmap `id` (its key colour left out) that differ from the canvas at x, y.
int Mismatches(const Snapshot& canvas, WORD id, int x, int y, int width = -1, uint32_t key = kMagentaRgb)
{
    Snapshot picture = ResourcePixels(id);
    // -1 rather than 0, so that a bitmap which cannot be loaded does not pass as a perfect match.
    if (picture.width == 0) return -1;
    // A given width must not exceed the bitmap's, and the area must lie on the canvas, since At
    // checks no bounds.
    if (width < 0) width = picture.width;
    int count = 0;
    for (int py = 0; py < picture.height; ++py)
        for (int px = 0; px < width; ++px) {
            uint32_t p = picture.At(px, py);
            if (p != key && canvas.At(x + px, y + py) != p) ++count;
        }
    return count;
}

bool HasRed(const Snapshot& canvas, int left, int top, int right, int bottom)
{
    // Looks for pure red, which a 565 canvas holds exactly (five set bits widen to 0xFF). Right
    // and bottom are excluded.
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (canvas.At(x, y) == 0xFF0000) return true;
    return false;
}

const POINT kUpgrade = {300, 430}, kCancel = {500, 430}, kPopupOk = {330, 270}, kPopupCancel = {460, 270},
            kEmpty = {700, 30}, kCorner = {10, 470};

class ScreensTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            saved_[i] = g_ZorvButtons[i];
        screen_ = GetDC(nullptr);
        ASSERT_NE(nullptr, screen_);
        dlg_.m_pScreen = &g_ZorvScreen;
        dlg_.m_pButtons = g_ZorvButtons;
        ASSERT_EQ(1, dlg_.OnInitDC(screen_));
        dlg_.BuildImageGroups();
        dlg_.DrawImage(dlg_.m_hCanvasDC, 0, 1, 1);
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            g_ZorvButtons[i] = saved_[i];
        SelectObject(dlg_.m_hCanvasDC, dlg_.m_hCanvasOldBitmap);
        DeleteDC(dlg_.m_hCanvasDC);
        DeleteObject(dlg_.m_hCanvasBitmap);
        ReleaseDC(nullptr, screen_);
    }
    void Tap(int x, int y)
    {
        dlg_.OnLButtonDown(MK_LBUTTON, CPoint(x, y));
        dlg_.OnLButtonUp(0, CPoint(x, y));
    }
    Snapshot Canvas() const { return Snap(dlg_.m_hCanvasDC, kCanvasWidth, kCanvasHeight); }
    int Images(int row) const
    {
        return g_ZorvButtons[row].pressImage * 100 + g_ZorvButtons[row].releaseImage;
    }
    // The program of type 20 ("program") on the card, an old one installed, the upgrade confirmed:
    // refused before anything changes with the red notice and no shell notice, `logLine` logged,
    // the card's program as `cardProgram`.
    void ExpectConfirmedUpgradeRefused(const std::string& logLine, const std::string& cardProgram = "program")
    {
        device_.Put(L"\\NAND\\ZORV\\Zorv.exe", "old program");
        dlg_.ExamineCard();
        ASSERT_EQ(20u, dlg_.m_Update_Zorv);
        dlg_.realInstall = true;
        dlg_.m_nScreen = 1;
        device_.ClearDebugLog();
        Tap(kPopupOk.x, kPopupOk.y);
        EXPECT_EQ("end install launch ok ", dlg_.events) << "no notice to the shell";
        EXPECT_TRUE(HasRed(Canvas(), 200, 175, 600, 305)) << "failure notice";
        EXPECT_NE(std::string::npos, device_.DebugLog().find(logLine)) << device_.DebugLog();
        EXPECT_NE(std::string::npos, device_.DebugLog().find("Upgrade failed: 1 install(s) failed\r\n"))
            << device_.DebugLog();
        EXPECT_EQ("old program", device_.Read(L"\\NAND\\ZORV\\Zorv.exe"));
        EXPECT_EQ(cardProgram, device_.Read(L"\\Storage Card\\ZORV\\Zorv_smart.exe"));
    }

    TestDevice device_;
    ZorvButton saved_[4];
    HDC screen_ = nullptr;
    RecordingDlg dlg_;
};

TEST_F(ScreensTest, TransitionTable)
{
    struct Case {
        const char* what;
        int state;
        int package;
        int testCard;
        int installResult;
        POINT tap;
        int next;
        const char* events;
        WORD popup; // bitmap expected at (200, 175), 0: none
    };
    // In state 1 a successful upgrade tells the shell unless the test marker is set, and a failed
    // one does not tell it in either case. The delete question's OK tells the shell even with the
    // marker. After an upgrade the state is 2, whether it worked or not.
    const Case cases[] = {
        {"Upgrade with a package", 0, 1, 0, 0, kUpgrade, 1, "", 1002},
        {"Upgrade without a package", 0, 0, 0, 0, kUpgrade, 0, "", 0},
        {"bottom-left corner acts as Upgrade", 0, 1, 0, 0, kCorner, 1, "", 1002},
        {"Cancel asks to delete", 0, 1, 0, 0, kCancel, 2, "", 1015},
        {"popup OK area on the main screen", 0, 1, 0, 0, kPopupOk, 0, "end ", 0},
        {"upgrade", 1, 1, 0, 0, kPopupOk, 2, "end install shell launch ok ", 1004},
        {"upgrade with the test marker", 1, 1, 1, 0, kPopupOk, 2, "end install launch ok ", 1004},
        {"failed upgrade", 1, 1, 0, 2, kPopupOk, 2, "end install launch ok ", 0},
        {"failed upgrade with the test marker", 1, 1, 1, 1, kPopupOk, 2, "end install launch ok ", 0},
        {"question cancelled", 1, 1, 0, 0, kPopupCancel, 0, "", 0},
        {"delete question OK", 2, 1, 1, 0, kPopupOk, 2, "end shell launch ok ", 0},
        {"delete question Cancel", 2, 1, 0, 0, kPopupCancel, 2, "launch ok ", 0},
        {"Upgrade while the question is shown", 1, 1, 0, 0, kUpgrade, 1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One dialog serves all cases, so the rows, the background, the recorded events and the
        // pending code are put back before each tap.
        for (int i = 0; i < 4; ++i)
            g_ZorvButtons[i] = saved_[i];
        dlg_.DrawImage(dlg_.m_hCanvasDC, 0, 1, 1);
        dlg_.events.clear();
        dlg_.m_nScreen = c.state;
        dlg_.m_bPackageFound = c.package;
        dlg_.m_TestCard = c.testCard;
        dlg_.installResult = c.installResult;
        dlg_.m_nPendingCode = 0;
        device_.ClearDebugLog();
        // The virtual clock's total keeps growing from case to case, so only the difference is
        // compared.
        const uint64_t slept = zclock::VirtualMillisecondsSlept();
        Tap(c.tap.x, c.tap.y);
        EXPECT_EQ(c.next, dlg_.m_nScreen);
        EXPECT_EQ(c.events, dlg_.events);
        const Snapshot canvas = Canvas();
        if (c.popup) {
            EXPECT_EQ(0, Mismatches(canvas, c.popup, 200, 175)) << "popup " << c.popup;
        }
        if (std::string(c.events).find("launch") != std::string::npos) {
            // The same installed program is started after success, failure and cancelling.
            EXPECT_EQ(L"\\NAND\\ZORV\\zorv.exe", dlg_.launchPath);
            EXPECT_EQ(&dlg_, dlg_.launchOwner);
        }
        if (std::string(c.events).find("install") != std::string::npos) {
            // During the plan the bar shows 107 pixels of the fill, the rest of the track empty.
            EXPECT_EQ(0, Mismatches(dlg_.canvasDuringInstall, 1005, 238, 268, 107, kGreenRgb));
            // Over the full width of 322 there must be differences; without this check a bar that
            // is already full would pass the line above.
            EXPECT_NE(0, Mismatches(dlg_.canvasDuringInstall, 1005, 238, 268, 322, kGreenRgb));
            EXPECT_EQ(0, Images(0) + Images(1) + Images(2) + Images(3)) << "rows 0..3 keep no images";
            const bool failed = c.installResult != 0;
            // Compared with the flag, so this checks both ways: red must appear after a failure
            // and must be absent after a success. The log line below is treated the same.
            EXPECT_EQ(failed, HasRed(canvas, 200, 175, 600, 305)) << "failure notice";
            EXPECT_EQ(failed, device_.DebugLog().find("Upgrade failed: " + std::to_string(c.installResult) +
                                                      " install(s) failed\r\n") != std::string::npos)
                << device_.DebugLog();
            if (failed) {
                EXPECT_NE(0, Mismatches(canvas, 1004, 200, 175)) << "no completed popup";
            }
            // The pauses add up to 2800 ms, with or without a failure.
            EXPECT_EQ(500u + 100 + 100 + 100 + 2000, zclock::VirtualMillisecondsSlept() - slept);
        }
    }
}

// A unit that trusts a key and a card without a signature: refused before anything changes, with
// the red notice and no shell notice. The unit is provisioned as a real one, with the .reg text
// of `zorvcard trust export`.
TEST_F(ScreensTest, UnsignedCardOnATrustingUnitShowsTheFailureNotice)
{
    struct Untrust {
        ~Untrust() { RemoveTrustedKeys(); }
    } untrust;
    ASSERT_TRUE(ProvisionTrustedKey(device_, SigningPairFile("key.pub.pem")))
        << "key pair in \"" << SigningPairFolder() << "\" (ZORV_SIGNING_PAIR)";
    device_.Put(L"\\Storage Card\\ZORV\\Zorv_smart.exe", "program");
    // The sums are right: only the signature is missing.
    device_.Put(L"\\Storage Card\\ZORV\\SHA256SUMS",
                "1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8  Zorv_smart.exe\n");
    ExpectConfirmedUpgradeRefused(
        "\\Storage Card\\ZORV\\SHA256SUMS.sig\tsignature check fail: no signature !!! \r\n");
}

// A card whose manifest the program fails: the red notice, no shell notice, nothing installed.
TEST_F(ScreensTest, FailingManifestShowsTheFailureNotice)
{
    device_.Put(L"\\Storage Card\\ZORV\\Zorv_smart.exe", "program");
    device_.Put(L"\\Storage Card\\ZORV\\SHA256SUMS", std::string(64, '0') + "  Zorv_smart.exe\r\n");
    ExpectConfirmedUpgradeRefused("Zorv_smart.exe\tmanifest check fail: checksum differs");
}

// A card whose program is replaced once the manifest check has passed: its copy fails, with the
// red notice instead of "completed", no shell notice and the old program kept.
TEST_F(ScreensTest, ProgramReplacedAfterTheCheckShowsTheFailureNotice)
{
    device_.Put(L"\\Storage Card\\ZORV\\Zorv_smart.exe", "program");
    device_.Put(L"\\Storage Card\\ZORV\\SHA256SUMS",
                "1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8  Zorv_smart.exe\n");
    struct Swap : InstallObserver {
        explicit Swap(const TestDevice& d) : device(d) {}
        void OnSignatureChecked(const SignatureCheck&) override
        {
            device.Put(L"\\Storage Card\\ZORV\\Zorv_smart.exe", "progrAm");
        }
        void OnStep(const PlanStep&, const CString&, const CString&, int) override {}
        const TestDevice& device;
    } swap(device_);
    dlg_.observer = &swap;
    ExpectConfirmedUpgradeRefused(
        "\\Storage Card\\ZORV\\Zorv_smart.exe\tmanifest check fail: changed since the check !!! \r\n",
        "progrAm");
    EXPECT_NE(0, Mismatches(Canvas(), 1004, 200, 175)) << "no completed popup";
}

// A card made for type 21 that selects type 20 (its library gone): refused by its record with
// the red notice, no shell notice, nothing installed and the card as it was.
TEST_F(ScreensTest, CardOfAnotherTypeThanRecordedShowsTheFailureNotice)
{
    device_.Put(L"\\Storage Card\\ZORV\\Zorv_smart.exe", "program");
    device_.Put(L"\\Storage Card\\ZORV\\CARDINFO.txt", "type = 21\r\nsize Zorv_smart.exe = 7\r\n");
    ExpectConfirmedUpgradeRefused(
        "\\Storage Card\\ZORV\\CARDINFO.txt\tcard record check fail: made for type 21 "
        "싼타페DM(3세대), selects type 20: car_sdm.dll is missing !!! \r\n");
}

TEST_F(ScreensTest, QuestionArmsThePopupButtonsAndCancelGivesTheMainButtonsReversed)
{
    dlg_.m_bPackageFound = 1;
    Tap(kUpgrade.x, kUpgrade.y);
    // While the question is shown the main buttons have no images, and the popup's buttons get
    // theirs.
    EXPECT_EQ(0, Images(0));
    EXPECT_EQ(0, Images(1));
    EXPECT_EQ(1213, Images(2));
    EXPECT_EQ(1011, Images(3));

    EXPECT_EQ(0, Mismatches(Canvas(), 1002, 200, 175));
    Tap(kPopupCancel.x, kPopupCancel.y);
    EXPECT_EQ(0, dlg_.m_nScreen);
    // Press image 6 and release image 7 for Upgrade, 8 and 9 for Cancel; the taps below check that
    // they are drawn in that order.
    EXPECT_EQ(607, Images(0));
    EXPECT_EQ(809, Images(1));
    EXPECT_EQ(0, Images(2) + Images(3));
    // The background is back, without the popup.
    EXPECT_NE(0, Mismatches(Canvas(), 1002, 200, 175));

    // Press and release are sent separately here, to look at the canvas between them. Image n of
    // group 1 is bitmap 1000 + n.
    dlg_.OnLButtonDown(MK_LBUTTON, CPoint(kUpgrade.x, kUpgrade.y));
    EXPECT_EQ(0, Mismatches(Canvas(), 1006, 239, 401)) << "press image 6";
    dlg_.OnLButtonUp(0, CPoint(kUpgrade.x, kUpgrade.y));
    // This release opens the question again, but the popup ends at row 304 and the button starts
    // at row 401, so its image can still be seen.
    EXPECT_EQ(0, Mismatches(Canvas(), 1007, 239, 401)) << "release image 7";
}

TEST_F(ScreensTest, ReleaseOnEmptySpaceRepeatsThePendingAction)
{
    dlg_.m_bPackageFound = 0;
    Tap(kUpgrade.x, kUpgrade.y);
    EXPECT_TRUE(HasRed(Canvas(), 280, 67, 780, 117)) << "no-file notice";
    // Wipes the notice, so that red found after the next tap must have been drawn by that tap.
    dlg_.DrawImage(dlg_.m_hCanvasDC, 0, 1, 1);
    EXPECT_FALSE(HasRed(Canvas(), 280, 67, 780, 117));
    Tap(kEmpty.x, kEmpty.y);
    EXPECT_EQ(255, dlg_.m_nPressedButton);
    // 22 is the key code of id 1006, left over from the Upgrade tap. The release on empty space
    // hits no button (255) and acts on this code again.
    EXPECT_EQ(22, dlg_.m_nPendingCode);
    EXPECT_TRUE(HasRed(Canvas(), 280, 67, 780, 117)) << "no-file notice again";
    EXPECT_EQ(0, dlg_.m_nScreen);
    const std::string log = device_.DebugLog();
    size_t first = log.find("key value=0  0\r\n");
    ASSERT_NE(std::string::npos, first) << log;
    // Searching from one past the first match requires a second line, one for each tap.
    EXPECT_NE(std::string::npos, log.find("key value=0  0\r\n", first + 1)) << log;
}

TEST_F(ScreensTest, UnsupportedDisplayEndsOnTheFirstRelease)
{
    // This flag goes before the package: without it the same tap would open the question and move
    // to state 1.
    dlg_.m_bUnsupported = 1;
    dlg_.m_bPackageFound = 1;
    Tap(kUpgrade.x, kUpgrade.y);
    EXPECT_EQ("launch ok ", dlg_.events);
    EXPECT_EQ(0, dlg_.m_nScreen);
}

} // namespace
