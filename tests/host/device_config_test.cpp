// DEVICE/.state/device.conf: a line the reader reports as unusable changes no setting, and what
// is set reads back as set.
#include "common/device_config.h"

#include "test_device.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string WriteConfig(const TestDevice& device, const std::string& text)
{
    const std::string path = (device.Root() / "device.conf").string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Each text's last line is unusable; the settings are those of the lines before it.
TEST(DeviceConfig, UnusableLineChangesNothing)
{
    struct Case {
        std::string text;
        int width, height, delay;
        bool stubborn;
        const char* program; // host program of "e.exe"
    };
    const Case cases[] = {
        {"screen=1x\n", 800, 480, 0, false, ""},
        {"screen = 1024x600\nscreen=1x\n", 1024, 600, 0, false, ""},
        {"screen = 1024x600\nscreen=x600\n", 1024, 600, 0, false, ""},
        {"screen = 1024x600\nscreen=5000x600\n", 1024, 600, 0, false, ""},
        {"zorv-stubborn=yes\nzorv-stubborn=x\n", 800, 480, 0, true, ""},
        {"zorv-exit-delay=5\nzorv-exit-delay=-1\n", 800, 480, 5, false, ""},
        {std::string("program e.exe=\0", 15), 800, 480, 0, false, ""},
        {std::string("program e.exe = a\nprogram e.exe = b\0c\n", 38), 800, 480, 0, false, "a"},
        {std::string("zorv-stubborn=yes\nzorv-stubborn=no\0\n", 36), 800, 480, 0, true, ""},
        {"program e.exe = a\nprogram e.exe = ../b\n", 800, 480, 0, false, "a"},
    };
    for (const Case& c : cases) {
        TestDevice device;
        DeviceConfig config = ReadDeviceConfig(WriteConfig(device, c.text));
        EXPECT_EQ(1u, config.errors.size()) << c.text;
        EXPECT_EQ(c.width, config.screenWidth) << c.text;
        EXPECT_EQ(c.height, config.screenHeight) << c.text;
        EXPECT_EQ(c.delay, config.zorvExitDelayMs) << c.text;
        EXPECT_EQ(c.stubborn, config.zorvStubborn) << c.text;
        EXPECT_EQ(c.program, HostProgramFor(config, "e.exe")) << c.text;
        EXPECT_EQ(*c.program ? 5u : 4u, config.programs.size()) << c.text.size();
    }
}

// A value is set only when it reads back as given; the file is otherwise left as it was.
TEST(DeviceConfig, SetValueReadsBackOrIsRefused)
{
    TestDevice device;
    // A later line of the same program in other case would undo the set one.
    const std::string path = WriteConfig(
        device, "# settings\nscreen = 640x480\nprogram e.exe = old\nzorv-stubborn = yes\nprogram E.EXE =\n");
    ASSERT_TRUE(SetDeviceConfigValue(path, "screen", "1024x600"));
    ASSERT_TRUE(SetDeviceConfigValue(path, "program e.exe", "a=b"));
    DeviceConfig config = ReadDeviceConfig(path);
    EXPECT_TRUE(config.errors.empty());
    EXPECT_EQ(1024, config.screenWidth);
    EXPECT_EQ(600, config.screenHeight);
    EXPECT_TRUE(config.zorvStubborn);
    EXPECT_EQ("a=b", HostProgramFor(config, "e.exe"));

    const std::pair<std::string, std::string> refused[] = {
        {"screen", "800x480\nzorv-stubborn = no"},
        {"screen", "800x480 # x"},
        {"screen", std::string("8\0", 2)},
        {"screen", " 800x480"},
        {"a=b", "c"},
        {"", "c"},
        {"screen ", "800x480"},
    };
    for (const auto& [key, value] : refused) {
        EXPECT_FALSE(SetDeviceConfigValue(path, key, value)) << key << "=" << value;
        config = ReadDeviceConfig(path);
        EXPECT_EQ(1024, config.screenWidth) << value;
        EXPECT_TRUE(config.zorvStubborn) << value;
    }
}

} // namespace
