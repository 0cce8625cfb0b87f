// The card tool's figures for people: sizes, the room check's words, the rate of the last
// seconds, and the progress line giving up the file's name before the time left.
#include "card_tool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CardOutput, RoomInHumanUnitsWithTheExactFigures)
{
    struct Case {
        uint64_t need, have;
        const char* text;
    } cases[] = {
        // A 1.57 GiB card over a flash with about 1 GiB free.
        {1686121872, 1073717248, "need 1.57 GiB (1686121872 bytes), have 1.00 GiB: free at least 585 MiB"},
        // Short of a few bytes: a whole KiB to free.
        {5000, 4990, "need 4.9 KiB (5000 bytes), have 4.9 KiB: free at least 1 KiB"},
        {3 << 20, 1 << 20, "need 3.0 MiB (3145728 bytes), have 1.0 MiB: free at least 2 MiB"},
        // Enough room: nothing to free.
        {1024, 4096, "need 1.0 KiB (1024 bytes), have 4.0 KiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, RoomText(c.need, c.have)) << c.need << " of " << c.have;
}

TEST(CardOutput, SizesNeverShowFourDigitsBeforeThePoint)
{
    EXPECT_EQ("999.0 KiB", SizeText(999 * 1024));
    EXPECT_EQ("1.0 MiB", SizeText(1000 * 1024)); // not "1000.0 KiB"
    EXPECT_EQ("1.00 GiB", SizeText(1073717248));
    EXPECT_EQ("1.57 GiB", SizeText(1686121872));
}

// The rate of the last seconds, not since the start: a slow start does not weigh on it.
TEST(CardOutput, RateOverTheLastSeconds)
{
    RecentRate rate;
    rate.Add(0.0, 0);
    rate.Add(0.5, 1000);
    EXPECT_LT(rate.Rate(), 0) << "known only once a second is covered";
    // 1 MB in the first 5 s, then 20 MB/s.
    for (int tick = 1; tick <= 10; ++tick)
        rate.Add(0.5 * tick, 100000 * tick);
    for (int tick = 1; tick <= 20; ++tick)
        rate.Add(5.0 + 0.25 * tick, 1000000 + 5000000 * tick);
    EXPECT_NEAR(20e6, rate.Rate(), 1e6);
    rate.Clear();
    EXPECT_LT(rate.Rate(), 0);
}

TEST(CardOutput, ProgressLineDropsTheFileBeforeTheTimeLeft)
{
    ProgressFigures figures;
    figures.item = "3/6 library";
    figures.file = "car_sdm.dll";
    figures.itemDone = 30 << 20;
    figures.itemBytes = 100 << 20;
    figures.allDone = 30 << 20;
    figures.allBytes = 100 << 20;
    figures.rate = 20e6;
    figures.secondsLeft = 65;
    const std::string wide = ProgressLine(figures, 200);
    EXPECT_NE(std::string::npos, wide.find("3/6 library car_sdm.dll")) << wide;
    EXPECT_NE(std::string::npos, wide.find("1:05 left")) << wide;
    const std::string narrow = ProgressLine(figures, 50);
    EXPECT_EQ(std::string::npos, narrow.find("car_sdm.dll")) << narrow;
    EXPECT_NE(std::string::npos, narrow.find("1:05 left")) << narrow;
    EXPECT_LE(narrow.size(), 49u) << narrow;
    // Unknown: no time left shown.
    figures.secondsLeft = -1;
    EXPECT_EQ(std::string::npos, ProgressLine(figures, 200).find("left"));
}

} // namespace
