// The installer's dialog driven directly: the registry reader, the card search, the copy
// routine and every timer id. The search's pauses run on the virtual clock.
#include "ZorvInstallerDlg.h"
#include "toolkit/Registry.h"

#include "device_programs.h"
#include "test_device.h"
#include "pe_writer.h"
#include "common/text_encoding.h"
#include "common/virtual_clock.h"

#ifndef _WIN32
#include "host/host_device.h"
#endif

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The card search takes the card's folder name from the value "Folder" under this key.
const wchar_t kCardKey[] = L"SYSTEM\\StorageManager\\Profiles\\SDMemory";
const wchar_t kTestKey[] = L"Software\\ZorvInstallerTest";

// Sets (or with type 0 removes) a value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
void SetValue(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const std::wstring& text,
              DWORD number = 0)
{
    HKEY handle = nullptr;
    // Opens the key or creates it, so callers need not prepare it. A failed ASSERT leaves this
    // helper but not the calling test.
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr));
    if (type == 0) {
        // The result is ignored on purpose: removing a value that is not there is the normal case
        // in clean-up.
        RegDeleteValueW(handle, name);
    } else if (type == REG_DWORD) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, name, 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&number), sizeof(number)));
    } else {
        // The size is in bytes and includes the terminator: "Card0" is stored as 6 units. The 99
        // and 100 character cases depend on this count.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(handle, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR))));
    }
    RegCloseKey(handle);
}

// Builds a driver file in memory whose version block carries the given product name, or no version
// block for nullptr. The table name is eight hex digits, language then code page: "040704b0" gives
// language 0x0407 and 04b0, which is 1200. The code page is fixed at 1200 here, so table names
// must end in 04b0 to match the translation entry.
std::string DriverImage(const char* table, const char* productName)
{
    pe_writer::PeFile wanted;
    if (productName == nullptr) {
        wanted.withVersion = false;
    } else {
        wanted.version.translations = {
            {static_cast<uint16_t>(std::stoul(std::string(table, 4), nullptr, 16)), 1200}};
        wanted.version.tables = {{table, {{"ProductName", productName}}}};
    }
    std::string bytes;
    std::string error;
    // EXPECT, because the function returns a value; after a failure the caller still gets whatever
    // bytes there are.
    EXPECT_TRUE(pe_writer::BuildPe(wanted, &bytes, &error)) << error;
    return bytes;
}

// The count keeps growing through the whole run, so tests compare differences and not totals.
uint64_t Slept()
{
    return zclock::VirtualMillisecondsSlept();
}

// The programs the installer started have left, so that the next device can be emptied
// (Windows keeps a running program's file).
void WaitForStartedProgramsToLeave()
{
    EXPECT_TRUE(WaitUntil([] { return FindProcesses(L"Zorv.exe").empty(); }, 10000)) << "Zorv.exe still runs";
}

class InstallerTest : public ::testing::Test {
  protected:
    ~InstallerTest() override
    {
        // Comes first, while device_ still exists. The values are removed afterwards so that a
        // folder name set by one test cannot steer the card search of the next.
        WaitForStartedProgramsToLeave();
        SetValue(HKEY_LOCAL_MACHINE, kCardKey, L"Folder", 0, L"");
        SetValue(HKEY_CURRENT_USER, kTestKey, L"Value", 0, L"");
    }
    TestDevice device_;
};

// ---- ReadRegValue -------------------------------------------------------------------------

TEST_F(InstallerTest, ReadRegValueReadsTypesOneAndFourUpTo200Bytes)
{
    // expectedType is what the caller asks for and typeAfter what the reader hands back through
    // the same variable; the two differ when the stored type is another one.
    struct Case {
        const char* what;
        DWORD storedType; // 0: no value
        std::wstring text;
        DWORD number;
        DWORD expectedType;
        int result;
        DWORD typeAfter;
    };
    // 99 characters and the terminator make 100 units or 200 bytes, the largest text that is read;
    // one more character makes 202 bytes and is refused.
    const std::wstring chars99(99, L'a');
    const std::wstring chars100(100, L'b');
    // Asking for type 1 or 4 returns whichever of the two is stored, and the type is corrected to
    // match. Asking for type 2 or 3 fails even though a readable text is stored.
    const Case cases[] = {
        {"99 characters and terminator", REG_SZ, chars99, 0, REG_SZ, 1, REG_SZ},
        {"100 characters and terminator", REG_SZ, chars100, 0, REG_SZ, 0, REG_SZ},
        {"text read with type 4 stays text", REG_SZ, L"Storage Card", 0, REG_DWORD, 1, REG_SZ},
        {"number with type 4", REG_DWORD, L"", 7, REG_DWORD, 1, REG_DWORD},
        {"number read with type 1", REG_DWORD, L"", 7, REG_SZ, 1, REG_DWORD},
        {"type 2 is never read", REG_SZ, L"Storage Card", 0, REG_EXPAND_SZ, 0, REG_EXPAND_SZ},
        {"type 3 is never read", REG_SZ, L"Storage Card", 0, REG_BINARY, 0, REG_BINARY},
        {"missing value", 0, L"", 0, REG_SZ, 0, REG_SZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetValue(HKEY_CURRENT_USER, kTestKey, L"Value", c.storedType, c.text, c.number);
        // Zeroed and 8 units larger than the reader's capacity, so the text compared below ends
        // inside the array.
        WCHAR buffer[kRegValueCapacityChars + 8] = {};
        DWORD type = c.expectedType;
        EXPECT_EQ(c.result, ReadRegValue(HKEY_CURRENT_USER, kTestKey, &type, L"Value", buffer));
        // After a failure the type and the buffer are not checked, so typeAfter has no effect in
        // the rows with result 0.
        if (c.result != 1) continue;
        EXPECT_EQ(c.typeAfter, type);
        if (c.storedType == REG_SZ) {
            EXPECT_EQ(WideToUtf8(c.text), WideToUtf8(buffer));
        } else {
            DWORD number = 0;
            // A number arrives as raw bytes in the character buffer, so it is copied out and not
            // read as text.
            std::memcpy(&number, buffer, sizeof(number));
            EXPECT_EQ(c.number, number);
        }
    }
    // Here the key itself is missing, while the last row above has the key without the value.
    WCHAR buffer[kRegValueCapacityChars] = {};
    DWORD type = REG_SZ;
    EXPECT_EQ(
        0, ReadRegValue(HKEY_CURRENT_USER, L"Software\\ZorvInstallerTest\\Missing", &type, L"Value", buffer));
}

// ---- The card search ----------------------------------------------------------------------

TEST_F(InstallerTest, CardSearchStartsTheFirstProgramFound)
{
    // sleptMs is the total of the search's pauses and failedStarts the number of failed process
    // starts in the log.
    struct Case {
        const char* what;
        std::wstring registryFolder; // empty: no value
        std::vector<std::wstring> programs;
        std::vector<std::wstring> folders; // "Zorv.exe" that is a folder and cannot start
        std::wstring started;              // empty: nothing
        uint64_t sleptMs;
        size_t failedStarts;
    };
    const std::wstring name99(99, L'n');
    const std::wstring name100(100, L'm');
    // Attempt 0 tries the registry folder and later attempts the fixed names, with a pause of 500
    // ms after each attempt that starts nothing. A hit by attempt 1 therefore costs 500 ms, and
    // ten attempts without success cost 5000 ms. The blocked case fails 9 times because attempt 0
    // has no registry value to try; attempts 1 to 9 each stop at the \SDMMC folder and never reach
    // \Storage Card.
    const Case cases[] = {
        {"registry path by attempt 0",
         L"Card0",
         {L"\\Card0\\Nzorv\\Zorv.exe"},
         {},
         L"\\Card0\\Nzorv\\Zorv.exe",
         0,
         0},
        {"registry value of 99 characters",
         name99,
         {L"\\" + name99 + L"\\Nzorv\\Zorv.exe"},
         {},
         L"\\" + name99 + L"\\Nzorv\\Zorv.exe",
         0,
         0},
        {"registry value of 100 characters is missing",
         name100,
         {L"\\" + name100 + L"\\Nzorv\\Zorv.exe", L"\\SDMemory\\Nzorv\\Zorv.exe"},
         {},
         L"\\SDMemory\\Nzorv\\Zorv.exe",
         500,
         0},
        {"fixed name by attempt 1",
         L"",
         {L"\\Storage Card\\Nzorv\\Zorv.exe"},
         {},
         L"\\Storage Card\\Nzorv\\Zorv.exe",
         500,
         0},
        {"registry folder without the program",
         L"Card0",
         {L"\\Storage Card\\Nzorv\\Zorv.exe"},
         {},
         L"\\Storage Card\\Nzorv\\Zorv.exe",
         500,
         0},
        {"earlier name wins",
         L"",
         {L"\\SD CARD\\Nzorv\\Zorv.exe", L"\\SDMMCDisk\\Nzorv\\Zorv.exe"},
         {},
         L"\\SDMMCDisk\\Nzorv\\Zorv.exe",
         500,
         0},
        {"first candidate that cannot start blocks later ones",
         L"",
         {L"\\Storage Card\\Nzorv\\Zorv.exe"},
         {L"\\SDMMC\\Nzorv\\Zorv.exe"},
         L"",
         5000,
         9},
        {"nothing found", L"", {}, {}, L"", 5000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        // An empty name removes the value, which also clears what the previous case left.
        SetValue(HKEY_LOCAL_MACHINE, kCardKey, L"Folder", c.registryFolder.empty() ? 0 : REG_SZ,
                 c.registryFolder);
        for (const std::wstring& path : c.programs)
            ASSERT_TRUE(InstallDeviceProgram(device, path, "session_probe"));
        // A folder called Zorv.exe passes for a found program, but starting it as a process fails.
        for (const std::wstring& path : c.folders)
            device.MakeFolder(path);

        CZorvInstallerDlg dialog;
        const uint64_t before = Slept();
        // The result is TRUE even when nothing was started, so the outcome has to be read from the
        // status text and the log.
        EXPECT_TRUE(dialog.FindAndRunCardProgram());
        const std::string log = device.DebugLog();
        if (c.started.empty()) {
            EXPECT_EQ("Zorv.exe does not find", WideToUtf8(dialog.m_strStatus.Str()));
            EXPECT_EQ(0u, Occurrences(log, "ExecuteZorv Path=")) << log;
        } else {
            // The newline belongs to the search text, so a longer path that merely begins the same
            // does not count.
            EXPECT_EQ(1u, Occurrences(log, "ExecuteZorv Path=" + WideToUtf8(c.started) + "\n")) << log;
        }
        EXPECT_EQ(c.failedStarts, Occurrences(log, "CreateProcess is failed.\r\n")) << log;
        // An exact comparison is possible because the pauses run on the virtual clock and not in
        // real time.
        EXPECT_EQ(c.sleptMs, Slept() - before);
        // Must stay inside the loop: the case's device is destroyed at the end of this pass.
        WaitForStartedProgramsToLeave();
    }
}

// ---- The copy routine ---------------------------------------------------------------------

class CopyRoutineTest : public InstallerTest {
  protected:
    // Resident flash holds the new files; the card holds an older data.bin and one file of its
    // own. The card's driver folder is left out, and tests that need it create it by putting a
    // driver there.
    void SetUp() override
    {
        device_.Put(L"\\ResidentFlash\\ZorvDriver\\CP210xVCP.dll", DriverImage("040704b0", "ZorvVCP"));
        device_.Put(L"\\ResidentFlash\\ZorvDriver\\Launcher.cer", "certificate");
        device_.Put(L"\\ResidentFlash\\ZorvDriver\\CP210xVCP.reg", "settings");
        device_.Put(L"\\ResidentFlash\\Nzorv\\Zorv.exe", "new program");
        device_.Put(L"\\ResidentFlash\\Nzorv\\data.bin", "new data");
        // A subfolder inside the program folder, which the copy routine tries to copy like a file
        // and fails on.
        device_.MakeFolder(L"\\ResidentFlash\\Nzorv\\zz-maps");
        device_.Put(L"\\SDMMC\\Nzorv\\data.bin", "old data");
        device_.Put(L"\\SDMMC\\Nzorv\\only-on-card.txt", "kept");
    }
    CZorvInstallerDlg dialog_;
};

// The own build is recognised by its product name: longer names that begin with the seven units
// pass, shorter ones do not, and case counts.
TEST_F(CopyRoutineTest, IsOwnDriverBuildComparesTheFirstSevenUnitsOfTheGermanBlock)
{
    struct Case {
        const char* table;
        const char* productName; // nullptr: no version resource
        BOOL own;
    };
    // "ZorvVCP2" passes because its eighth unit is not compared, "ZorvVC" has six units and fails.
    // The right name under 040904b0 fails as well, since that is another language block.
    const Case cases[] = {
        {"040704b0", "ZorvVCP", TRUE},  {"040704b0", "ZorvVCP2", TRUE}, {"040704b0", "ZorvVC", FALSE},
        {"040704b0", "zorvVCP", FALSE}, {"040904b0", "ZorvVCP", FALSE}, {"040704b0", nullptr, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + (c.productName ? c.productName : "(none)"));
        device_.Put(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll", DriverImage(c.table, c.productName));
        EXPECT_EQ(c.own, dialog_.IsOwnDriverBuild(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll"));
    }
    // A file that does not exist gives FALSE, the same answer as a foreign driver.
    EXPECT_FALSE(dialog_.IsOwnDriverBuild(L"\\SDMMC\\APPS\\Zorv\\missing.dll"));
}

TEST_F(CopyRoutineTest, CopiesDriverFilesAndTheProgramFolder)
{
    // The card ends up the same whether its driver is the own build or not. The "ZorvVCP" driver
    // is built from the same arguments as the one in flash, so it is the "Other" round that shows
    // a replacement.
    for (const char* product : {"ZorvVCP", "Other"}) {
        SCOPED_TRACE(product);
        device_.Put(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll", DriverImage("040704b0", product));
        dialog_.CopyFlashToCard();
        EXPECT_EQ(device_.Read(L"\\ResidentFlash\\ZorvDriver\\CP210xVCP.dll"),
                  device_.Read(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll"));
        EXPECT_EQ("certificate", device_.Read(L"\\SDMMC\\APPS\\Zorv\\Launcher.cer"));
        EXPECT_EQ("settings", device_.Read(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.reg"));
        EXPECT_EQ("new program", device_.Read(L"\\SDMMC\\Nzorv\\Zorv.exe"));
        EXPECT_EQ("new data", device_.Read(L"\\SDMMC\\Nzorv\\data.bin"));
        // The copy merges into the card's folder: data.bin is overwritten, files known to the card
        // alone stay.
        EXPECT_EQ("kept", device_.Read(L"\\SDMMC\\Nzorv\\only-on-card.txt"));
        EXPECT_FALSE(device_.Exists(L"\\SDMMC\\Nzorv\\zz-maps"));
        // The subfolder comes last in the folder's order: its failure is the last text.
        EXPECT_EQ(0u, WideToUtf8(dialog_.m_strStatus.Str()).find("파일복사 실패/(Error=5)"))
            << WideToUtf8(dialog_.m_strStatus.Str());
        // m_strTarget keeps the destination of the last copy tried, which confirms that the error
        // text belongs to the subfolder.
        EXPECT_EQ("\\SDMMC\\Nzorv\\zz-maps", WideToUtf8(dialog_.m_strTarget.Str()));
    }
}

TEST_F(CopyRoutineTest, WithoutTheCardDriverFolderTheDriverCopiesFailAndTheFolderStillCopies)
{
    device_.MakeFolder(L"\\ResidentFlash\\Nzorv\\zz-maps"); // already there
    std::error_code ignored;
    // With the subfolder gone, Zorv.exe is the last entry of the folder. Otherwise the failed
    // subfolder copy would replace the status text checked at the end.
    std::filesystem::remove_all(device_.Native(L"\\ResidentFlash\\Nzorv\\zz-maps"), ignored);
    // Three driver copies fail here because their target folder is missing, and the routine goes
    // on to the program folder regardless.
    dialog_.CopyFlashToCard();
    EXPECT_FALSE(device_.Exists(L"\\SDMMC\\APPS\\Zorv"));
    EXPECT_FALSE(device_.Exists(L"\\SDMMC\\APPS\\Zorv\\Launcher.cer"));
    EXPECT_EQ("new program", device_.Read(L"\\SDMMC\\Nzorv\\Zorv.exe"));
    // The last copy (Zorv.exe) succeeded: its source stays.
    EXPECT_EQ("\\ResidentFlash\\Nzorv\\Zorv.exe", WideToUtf8(dialog_.m_strStatus.Str()));
}

TEST_F(CopyRoutineTest, FailedCopyLeavesTheErrorText)
{
    // Neither the source nor the target folder exists; the number reported is 2,
    // ERROR_FILE_NOT_FOUND, which is about the source.
    dialog_.CopyOneFile(L"\\ResidentFlash\\ZorvDriver\\missing.dll", L"\\SDMMC\\APPS\\Zorv\\missing.dll");
    EXPECT_EQ("파일복사 실패/(Error=2)", WideToUtf8(dialog_.m_strStatus.Str()));
}

#ifdef _WIN32
// The product name expected of the own driver build is the one in the installer's version block
// (this executable carries the installer's resources).
TEST_F(CopyRoutineTest, OwnVersionBlockCarriesTheExpectedProductName)
{
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(0u, GetModuleFileNameW(nullptr, self, MAX_PATH));
    EXPECT_TRUE(dialog_.IsOwnDriverBuild(self));
}
#endif

#ifndef _WIN32
// A failed driver check must not copy the card's driver onto itself: the first copy that
// reaches the card's driver is the one from resident flash.
TEST_F(CopyRoutineTest, FailedDriverCheckDoesNotCopyTheCardDriverOntoItself)
{
    device_.Put(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll", DriverImage("040704b0", "Other"));
    const std::string before = device_.Read(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll");
    // The fault hits one copy onto the card's driver. If the copy from flash comes first, it takes
    // the fault and the driver keeps its bytes. If a copy of the driver onto itself came first,
    // that one would use the fault up, the copy from flash would succeed and the bytes would
    // change.
    zhost::InjectFault(zhost::FaultCall::CopyFile, L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll", ERROR_WRITE_PROTECT,
                       1);
    dialog_.CopyFlashToCard();
    // Cleared before the checks, so that an unused fault cannot reach a later test.
    zhost::ClearFaults();
    EXPECT_EQ(before, device_.Read(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.dll"))
        << "a copy onto the card's driver came before the copy from resident flash";
    // The failed driver copy does not stop the routine: the settings file still follows.
    EXPECT_EQ("settings", device_.Read(L"\\SDMMC\\APPS\\Zorv\\CP210xVCP.reg"));
}
#endif

// ---- Timer messages -----------------------------------------------------------------------

// Runs the real initialisation, then hands one WM_TIMER to the window while it exists.
class TimerDialog : public CZorvInstallerDlg {
  public:
    explicit TimerDialog(UINT_PTR id) : m_id(id) {}
    // Called by DoModal once the window exists, so the timer message meets a fully initialised
    // dialog.
    BOOL OnInitDialog() override
    {
        CZorvInstallerDlg::OnInitDialog();
        // Taken after initialisation, as the reference for timer ids that must leave the text
        // alone.
        m_statusBefore = m_strStatus;
        m_erase = SendMessageW(m_hWnd, WM_ERASEBKGND, 0, 0);
#ifdef _WIN32
        // One hour is far longer than the test, so the timer does not fire by itself; it exists so
        // that the handler has something to kill.
        SetTimer(m_hWnd, m_id, 3600000, nullptr);
#endif
        // SendMessageW returns after the handler has run, so the timer and the canvas can be
        // examined right away.
        SendMessageW(m_hWnd, WM_TIMER, m_id, 0);
#ifdef _WIN32
        // KillTimer succeeds if the timer is still there, that is, if the handler did not kill it.
        m_timerLeft = KillTimer(m_hWnd, m_id) != FALSE;
#endif
        // White pixels of the status text in the canvas.
        for (int y = 410; y < 480; y += 2)
            for (int x = 0; x < 800; x += 2)
                if ((GetPixel(m_hCanvasDC, x, y) & 0xFFFFFF) == 0xFFFFFF) ++m_white;
        return TRUE;
    }
    UINT_PTR m_id;
    CString m_statusBefore;
    // Starts at -1 so that a dialog whose initialisation never ran cannot pass for the expected 0.
    LRESULT m_erase = -1;
    bool m_timerLeft = false;
    // Counts white samples at every second pixel of rows 410 to 478, 35 rows of 400 samples; more
    // than zero means that the text was drawn.
    int m_white = 0;
};

TEST_F(InstallerTest, TimerIdsActAsTheTableSays)
{
    struct Case {
        UINT_PTR id;
        bool killsTimer;
        const wchar_t* status; // nullptr: unchanged
        bool drawn;
        uint64_t sleptMs;
        bool copies;
    };
    // Ids 99 and 107 lie just outside the handled range and change nothing. 102 is the one handled
    // id that leaves its timer running and the one that copies. 101 and 104 end with the same
    // status text, but 101 also draws it and pauses for 1000 ms.
    const Case cases[] = {
        {100, true, L"조르브 설치를 완료 하였습니다. \n재부팅 하시면 정상 동작 합니다.", true, 0, false},
        {101, true, L"\\SDMMC\\Nzorv\\Zorv.exe", true, 1000, false},
        {102, false, L"\\SDMMC\\Nzorv\\Zorv.exe", false, 0, true},
        {103, true, L"조르브 설치를 완료 하였습니다. \n SETUP메뉴에서 ZORV 사용함 으로 체크 해주세요!", true,
         0, false},
        {104, true, L"\\SDMMC\\Nzorv\\Zorv.exe", false, 0, false},
        {105, true, nullptr, false, 0, false},
        {106, true, nullptr, false, 0, false},
        {99, false, nullptr, false, 0, false},
        {107, false, nullptr, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("WM_TIMER " + std::to_string(c.id));
        TestDevice device;
        // With the program in the registry folder, the card search succeeds at attempt 0 and adds
        // no pause to the measured time.
        SetValue(HKEY_LOCAL_MACHINE, kCardKey, L"Folder", REG_SZ, L"Card0");
        ASSERT_TRUE(InstallDeviceProgram(device, L"\\Card0\\Nzorv\\Zorv.exe", "session_probe"));
        ASSERT_TRUE(InstallDeviceProgram(device, L"\\ResidentFlash\\Nzorv\\Zorv.exe", "session_probe"));
        // Exists in resident flash alone, so finding it on the card proves that the copy ran.
        device.Put(L"\\ResidentFlash\\Nzorv\\copied.txt", "from flash");
        device.MakeFolder(L"\\SDMMC");
        // For 102 the program is left out, so the start from the fixed path can succeed only if
        // the copy came before it.
        if (c.id != 102) {
            ASSERT_TRUE(InstallDeviceProgram(device, L"\\SDMMC\\Nzorv\\Zorv.exe", "session_probe"));
        }

        TimerDialog dialog(c.id);
        const uint64_t before = Slept();
        dialog.DoModal();
        MSG quit;
        // A WM_QUIT left in the queue would end the message loop of the next case's dialog at
        // once.
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        const std::string status = WideToUtf8(dialog.m_strStatus.Str());
        EXPECT_EQ(WideToUtf8(c.status ? std::wstring(c.status) : dialog.m_statusBefore.Str()), status);
        EXPECT_EQ(c.drawn, dialog.m_white > 0) << dialog.m_white << " white pixels";
        EXPECT_EQ(c.copies, device.Exists(L"\\SDMMC\\Nzorv\\copied.txt"));
        EXPECT_EQ(0, dialog.m_erase);
        EXPECT_EQ(0u, Occurrences(device.DebugLog(), "CreateProcess is failed.")) << device.DebugLog();
#ifdef _WIN32
        EXPECT_EQ(!c.killsTimer, dialog.m_timerLeft);
#else
        (void)c.killsTimer;
#endif
        EXPECT_EQ(c.sleptMs, Slept() - before);
        WaitForStartedProgramsToLeave();
    }
}

TEST_F(InstallerTest, FixedStartFailureLeavesTheErrorNumber)
{
    CZorvInstallerDlg dialog;
    dialog.RunFixedCardProgram();
    // The device is empty, so the folder is missing and not just the file: ERROR_PATH_NOT_FOUND is
    // 3 and the text reads "NZORV : ERROR=1/3".
    EXPECT_EQ("NZORV : ERROR=1/" + std::to_string(ERROR_PATH_NOT_FOUND),
              WideToUtf8(dialog.m_strStatus.Str()));
    EXPECT_EQ(1u, Occurrences(device_.DebugLog(), "CreateProcess is failed.\r\n")) << device_.DebugLog();
}

} // namespace
