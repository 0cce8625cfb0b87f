// The option store's file: every write leaves the whole 4096-byte image, whatever an interrupted
// write left beside it.
#include "option_store.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(OptionStoreFile, WritesKeepEarlierBytesAndIgnoreAnInterruptedWrite)
{
    TestDevice device;
    eeprom_write_byte(2068, 7);
    const std::filesystem::path file = device.Root() / ".state" / "eeprom.bin";
    // What a write cut short would have left: a partial new image beside the real one.
    std::ofstream(file.string() + ".new", std::ios::binary) << "\x01\x02\x03";
    eeprom_write_byte(2070, 215);
    EXPECT_EQ(4096u, std::filesystem::file_size(file));
    EXPECT_EQ(7, device.OptionByte(2068));
    EXPECT_EQ(215, device.OptionByte(2070));
    EXPECT_EQ(0xFF, device.OptionByte(0));
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

} // namespace
