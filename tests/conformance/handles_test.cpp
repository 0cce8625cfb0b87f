// Handles of one kind handed to the calls of another: refused, never used as what they are not.
#include "zplatform.h"

#include "test_device.h"

#include <gtest/gtest.h>

namespace {

// Opens a file, a search, a DC and a bitmap, then passes them to calls meant for another kind and
// expects each call to fail. The same four handles are then used and released properly, which
// shows that the refused calls did them no harm.
TEST(Handles, CallsRefuseHandlesOfAnotherKind)
{
    TestDevice device;
    device.Put(L"\\NAND\\ZORV\\ZORV.ini", "[zorv]\r\n");
    HANDLE file = CreateFileW(L"\\NAND\\ZORV\\ZORV.ini", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"\\NAND\\ZORV\\*", &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(nullptr, dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_NE(nullptr, bitmap);

    char byte;
    // Starts at a nonzero value so that the zero expected below must have been written by the
    // failed ReadFile.
    DWORD count = 7;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(find, &byte, 1, &count, nullptr)) << "a search read as a file";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(0u, count);
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(bitmap))) << "a bitmap closed as a kernel object";
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(DeleteObject(file)) << "a file deleted as a GDI object";
    EXPECT_EQ(nullptr, SelectObject(dc, file)) << "a file selected into a DC";
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(bitmap))) << "a bitmap deleted as a DC";

    // Each still works as what it is.
    EXPECT_TRUE(ReadFile(file, &byte, 1, &count, nullptr));
    // The first byte of the file: the refused calls neither closed it nor moved its read position.
    EXPECT_EQ('[', byte);
    EXPECT_NE(nullptr, SelectObject(dc, bitmap));
    // The DC goes first because a bitmap still selected into a DC cannot be deleted.
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(FindClose(find));
    EXPECT_TRUE(CloseHandle(file));
}

} // namespace
