// Formatting with the platform's conventions: what debug lines and "info.txt" rely on.
#include "zplatform.h"
#include "common/wide_format.h"
#include "test_device.h"

#include <gtest/gtest.h>

#include <climits>

// Checks wide-string formatting, UTF-8 conversion and text file output against exact expected
// results. FormatWide runs over a table of formats, the two converters are checked against fixed
// bytes and each other, and a file written with wide stdio calls is read back through TestDevice.
// The tests share no state.
TEST(WideFormat, PercentSIsWideAndNumbersFormatAsPrintf)
{
    // Both strings are built as the array is initialised, so every FormatWide call has run before
    // the first comparison. Widths are minimums: %04x turns 0x412 and 0x4b0 into 041204b0.
    struct Case {
        std::wstring got, expected;
    } cases[] = {
        {FormatWide(L"%s ->: m_Update_Zorv:%d \r\n", L"\\Storage Card\\ZORV\\Zorv_mr.exe", 3),
         L"\\Storage Card\\ZORV\\Zorv_mr.exe ->: m_Update_Zorv:3 \r\n"},
        {FormatWide(L"\\StringFileInfo\\%04x%04x\\%s", 0x412, 0x4b0, L"FileVersion"),
         L"\\StringFileInfo\\041204b0\\FileVersion"},
        {FormatWide(L"WM_ZORV_MSG wParam=0x%x, lParam=0x%x\r\n", 0xABCu, 255),
         L"WM_ZORV_MSG wParam=0xabc, lParam=0xff\r\n"},
        {FormatWide(L"%s/%d", L"NZORV : ERROR=1", 2), L"NZORV : ERROR=1/2"},
        {FormatWide(L"[%5s|%-4s|%.2s]", L"ab", L"c", L"xyz"), L"[   ab|c   |xy]"},
        {FormatWide(L"%hs %S %c %%", "narrow", "other", L'\xAC00'), L"narrow other \xAC00 %"},
        {FormatWide(L"%ls %u %05d %X", L"\xC54C\xC218\xC5C6\xC74C", 4000000000u, -42, 0xbeefu),
         L"\xC54C\xC218\xC5C6\xC74C 4000000000 -0042 BEEF"},
        // The image holder's lines: codes in fixed-width lower case, addresses and results in upper case.
        {FormatWide(L"## TransparentBlt Error : 0x%08x \n", 87u), L"## TransparentBlt Error : 0x00000057 \n"},
        {FormatWide(L"CIImage::LoadImage()  ERROR   %X  %d  %X  %X\n", 0x1234ABu, 9, 0x80004005u, 0u),
         L"CIImage::LoadImage()  ERROR   1234AB  9  80004005  0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideToUtf8(c.expected), WideToUtf8(c.got));
}

// Widths and precisions up to 4096 are accepted; the number comes out whole however wide it is.
TEST(WideFormat, WideNumbersAreWrittenWhole)
{
    struct Case {
        std::wstring got, expected;
    } cases[] = {
        {FormatWide(L"%-+ #0113.2416hd", 5), L"+" + std::wstring(2415, L'0') + L"5"},
        {FormatWide(L"%4096d", 7), std::wstring(4095, L' ') + L"7"},
        {FormatWide(L"%*d|", 4096, -7), std::wstring(4094, L' ') + L"-7|"},
        {FormatWide(L"%-4096x|", 255u), L"ff" + std::wstring(4094, L' ') + L"|"},
        {FormatWide(L"%.4096f", 1.5), L"1.5" + std::wstring(4095, L'0')},
        {FormatWide(L"%.600llu", 42ull), std::wstring(598, L'0') + L"42"},
        // Wider than 4096 is 4096, whichever sign the width comes with.
        {FormatWide(L"%*d|", INT_MIN, 5), L"5" + std::wstring(4095, L' ') + L"|"},
        {FormatWide(L"%*d|", 5000, 5), std::wstring(4095, L' ') + L"5|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected.size(), c.got.size());
        EXPECT_EQ(WideToUtf8(c.expected), WideToUtf8(c.got));
    }
}

TEST(WideFormat, Utf8RoundTripKeepsKorean)
{
    std::wstring korean =
        L"\xC5C5\xADF8\xB808\xC774\xB4DC \xD560 \xD30C\xC77C\xC774 \xC5C6\xC2B5\xB2C8\xB2E4. ";
    std::string utf8 = WideToUtf8(korean);
    EXPECT_EQ("\xEC\x97\x85\xEA\xB7\xB8\xEB\xA0\x88\xEC\x9D\xB4\xEB\x93\x9C \xED\x95\xA0 "
              "\xED\x8C\x8C\xEC\x9D\xBC\xEC\x9D\xB4 "
              "\xEC\x97\x86\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4. ",
              utf8);
    EXPECT_EQ(korean, Utf8ToWide(utf8));
    // EC opens a three-byte sequence but only one continuation byte follows; the pair gives a
    // single U+FFFD, not one per byte.
    EXPECT_EQ(L"\xFFFD", Utf8ToWide("\xEC\x97")); // cut sequence
}

// "info.txt" is written through the device's text streams: UTF-8, no BOM, CR LF.
TEST(CeStream, WritesUtf8WithCrLf)
{
    TestDevice device;
    device.MakeFolder(L"\\NAND\\ZORV");
    FILE* file = _wfopen(L"\\NAND\\ZORV\\info.txt", L"w");
    ASSERT_NE(nullptr, file);
    fwprintf(file, L"VEHICLE = %s\nAPPVER = %s\nFWVER = %s\n", L"\xBAA8\xB2DD(2\xC138\xB300)", L"1.0.0.3",
             L"");
    // Closing flushes the buffered text, so it has to come before the read below.
    fclose(file);
    // An empty value still leaves its key, the trailing space and the line end.
    EXPECT_EQ(
        "VEHICLE = \xEB\xAA\xA8\xEB\x8B\x9D(2\xEC\x84\xB8\xEB\x8C\x80)\r\nAPPVER = 1.0.0.3\r\nFWVER = \r\n",
        device.Read(L"\\NAND\\ZORV\\info.txt"));
}
