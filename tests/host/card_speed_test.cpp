// device.conf card-read-rate and card-write-rate: the host card volume goes at a real card's
// speed, for reads, writes and copies; other volumes and bad lines are left alone.
#include "test_device.h"

#include "common/device_config.h"
#include "host/host_device.h"
#include "zplatform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void OpenWithConfig(const TestDevice& device, const std::string& text)
{
    device.Put(L"\\.state\\device.conf", text);
    // The rates are read once a device is opened.
    std::string error;
    ASSERT_TRUE(zhost::OpenDevice(device.Root().string(), {}, &error)) << error;
}

TEST(CardSpeed, ConfigLinesAreReadAndBadOnesReported)
{
    TestDevice device;
    device.Put(L"\\.state\\device.conf", "card-read-rate = 20\ncard-write-rate = 5\ncard-read-rate = fast\n");
    const DeviceConfig config = ReadDeviceConfig(device.Native(L"\\.state\\device.conf").string());
    EXPECT_EQ(20, config.cardReadRate);
    EXPECT_EQ(5, config.cardWriteRate);
    ASSERT_EQ(1u, config.errors.size());
    EXPECT_NE(std::string::npos, config.errors[0].find(":3:")) << config.errors[0];
}

// Lower bounds only: a loaded machine makes anything slower, never faster.
TEST(CardSpeed, ReadsWritesAndCopiesOfTheCardTakeTheCardsTime)
{
    TestDevice device;
    const std::string bytes(2000000, 'x'); // 2 MB
    device.Put(L"\\Storage Card\\ZORV\\big.bin", bytes);
    device.Put(L"\\NAND\\big.bin", bytes);
    OpenWithConfig(device, "card-read-rate = 10\ncard-write-rate = 4\n");

    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CopyFileW(L"\\Storage Card\\ZORV\\big.bin", L"\\NAND\\copy.bin", FALSE));
    EXPECT_GE(Seconds(start), 0.19) << "2 MB read from a 10 MB/s card";

    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CopyFileW(L"\\NAND\\big.bin", L"\\Storage Card\\ZORV\\back.bin", FALSE));
    EXPECT_GE(Seconds(start), 0.48) << "2 MB written to a 4 MB/s card";

    HANDLE file = CreateFileW(L"\\Storage Card\\ZORV\\big.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    std::string buffer(bytes.size(), '\0');
    DWORD read = 0;
    start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadFile(file, &buffer[0], static_cast<DWORD>(buffer.size()), &read, nullptr));
    EXPECT_GE(Seconds(start), 0.19);
    CloseHandle(file);
    EXPECT_EQ(bytes, buffer);
    EXPECT_EQ(bytes, device.Read(L"\\NAND\\copy.bin"));
    EXPECT_EQ(bytes, device.Read(L"\\Storage Card\\ZORV\\back.bin"));

    // Without the lines the card is as fast as the host again.
    OpenWithConfig(device, "");
    EXPECT_FALSE(zhost::CardIsPaced(zhost::CardTransfer::Read));
    EXPECT_FALSE(zhost::CardIsPaced(zhost::CardTransfer::Write));
}

} // namespace
