// The dialog's start: registry value and option-store byte on every start, the screen-size check,
// the card examination and the first screen, over the program's own dialog template.
#include "test_device.h"
#include "toolkit_support.h"

#include "pe_writer.h"
#include "upgrader/ZorvSetupDlg.h"

#ifndef _WIN32
#include "host/host_device.h"
#endif

#include <string>

namespace {

// Ends the modal run as soon as the start has run, keeping what the test looks at.
class StartDlg : public CZorvSetupDlg {
  public:
    // The base start runs first, and everything the test needs is copied while the window and its
    // canvas still exist. DoModal returns after EndDialog, so the test body reads these copies and
    // the dialog's plain members, not the window.
    BOOL OnInitDialog() override
    {
        result = CZorvSetupDlg::OnInitDialog();
        WCHAR text[64] = {};
        ::GetWindowTextW(m_hWnd, text, 64);
        title = text;
        ::GetWindowRect(m_hWnd, &rect);
        canvas = Snap(m_hCanvasDC, kCanvasWidth, kCanvasHeight);
        EndDialog(IDOK);
        return result;
    }
    BOOL result = FALSE;
    std::wstring title;
    RECT rect{};
    Snapshot canvas;
};

// Builds a program image in memory whose fixed file version and version strings both come from
// `version`. A build failure is reported through EXPECT_TRUE, and whatever bytes exist are still
// returned.
std::string Program(const char* version)
{
    pe_writer::PeFile wanted;
    pe_writer::ParseVersionNumber(version, wanted.version.fileVersion);
    wanted.version.translations = {{0x0412, 1200}};
    // The table key is the translation pair in hex: language 0x0412, then code page 1200, which is
    // 0x04B0. The two must agree for a reader that goes from the translation to the strings.
    wanted.version.tables = {{"041204b0", {{"FileVersion", version}, {"ProductVersion", version}}}};
    std::string bytes, error;
    EXPECT_TRUE(pe_writer::BuildPe(wanted, &bytes, &error)) << error;
    return bytes;
}

DWORD RegistryOption()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Quellon", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD value = 0, type = 0, size = sizeof(value);
    RegQueryValueExW(key, L"ZORV_OPT", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // `type` starts at 0, so a missing value gives 0, just as a missing key does. The test expects
    // 19, so neither can pass for a written option.
    return type == REG_DWORD ? value : 0;
}

// Deletes only the value and leaves the key. Without this, the 19 written by an earlier case would
// satisfy the registry check even if the current start wrote nothing.
void ClearRegistryOption()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Quellon", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"ZORV_OPT");
    RegCloseKey(key);
}

TEST(DialogStart, LinesFolderAndRecordsByScreenSizeAndCard)
{
    struct Case {
        const char* what;
        int width, height;
        bool package;
        // Null means that the text of this line is not compared for the case.
        const wchar_t* newVehicle;
        bool unsupported;
    };
    const Case cases[] = {
        {"800x480 with a package", 800, 480, true, nullptr, false},
        {"800x480 without a package", 800, 480, false, L"업그레이드 할 파일이 없습니다. ", false},
        {"800x600 with a package", 800, 600, true, L"ZORV 업그레이드가 지원되지 않는 단말기 입니다.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        // The Windows runs have one display; its size is what they test.
        if (GetSystemMetrics(SM_CXSCREEN) != c.width || GetSystemMetrics(SM_CYSCREEN) != c.height) continue;
#endif
        TestDevice device;
#ifndef _WIN32
        // Set before the dialog is constructed and run, because the start reads the screen size.
        zhost::SetScreenSize(c.width, c.height);
#endif
        ClearRegistryOption();
        device.MakeFolder(L"\\NAND");
        // The 800x600 case has a package too, yet expects it not to be found, which shows that the
        // size check comes before the card examination.
        if (c.package) device.Put(L"\\Storage Card\\ZORV\\Zorv_mr.exe", Program("3.1.0.7"));
        StartDlg dlg;
        dlg.DoModal();
#ifndef _WIN32
        // Restored before the first check, since the ASSERT_EQ below leaves the test on failure
        // and would otherwise leave 800x600 set for later tests.
        zhost::SetScreenSize(800, 480);
#endif
        EXPECT_TRUE(dlg.result);
        EXPECT_EQ(L"ZorvRefit", dlg.title);
        EXPECT_EQ(0, dlg.rect.left);
        // The window is expected to be 800x480 on the 800x600 screen as well.
        EXPECT_EQ(800, dlg.rect.right - dlg.rect.left);
        EXPECT_EQ(480, dlg.rect.bottom - dlg.rect.top);
        // The option is expected in both stores in all three cases, the unsupported screen
        // included.
        EXPECT_EQ(19u, RegistryOption());
        EXPECT_EQ(19, device.OptionByte(2068));
        EXPECT_EQ(c.unsupported ? 1 : 0, dlg.m_bUnsupported);
        EXPECT_EQ(0, dlg.m_nScreen);
        EXPECT_EQ(c.package && !c.unsupported, dlg.m_bPackageFound != 0);
        EXPECT_EQ(c.package && !c.unsupported, device.Exists(L"\\NAND\\ZORV")) << "installation folder";
        if (c.newVehicle) {
            EXPECT_EQ(std::wstring(c.newVehicle), dlg.m_szNewVehicle);
        }
        if (!c.package || c.unsupported) {
            EXPECT_EQ(std::wstring(L"알수없음"), dlg.m_szNewAppVer);
            EXPECT_EQ(std::wstring(L"알수없음"), dlg.m_szNewFwVer);
        } else {
            EXPECT_EQ(std::wstring(L"3.1.0.7"), dlg.m_szNewAppVer);
        }
        if (c.unsupported) {
            // The card is never looked at: no detection line, no installed lines.
            EXPECT_EQ(std::wstring(), dlg.m_szCurVehicle);
            EXPECT_EQ(std::wstring(), dlg.m_szCurAppVer);
            EXPECT_EQ(std::string::npos, device.DebugLog().find("Zorv_mr")) << device.DebugLog();
        } else {
            EXPECT_NE(std::wstring(), dlg.m_szCurVehicle);
        }
        // Background under the lines; white text in the first offered row and in "Ver:0.26".
        ASSERT_EQ(800, dlg.canvas.width);
        Snapshot background = ResourcePixels(1001);
        EXPECT_EQ(background.At(5, 470), dlg.canvas.At(5, 470));
        // A pixel counts only where the canvas is white and the background picture is not, so
        // white areas of the picture cannot pass for text. Right and bottom are exclusive: the
        // first offered line is searched over x 208 to 707 and y 274 to 323.
        auto white = [&](int left, int top, int right, int bottom) {
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    if (dlg.canvas.At(x, y) == 0xFFFFFF && background.At(x, y) != 0xFFFFFF) return true;
            return false;
        };
        EXPECT_TRUE(white(208, 274, 708, 324)) << "first offered line";
        EXPECT_TRUE(white(0, 0, 200, 50)) << "Ver:0.26";
    }
}

} // namespace
