// The card record reader's fuzz seeds replayed: "valid-*" parse, "bad-*" do not, and what parses
// writes back to a text that reads back the same.
#include "engine/CardRecord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

TEST(CardRecordFile, FuzzSeedsReplay)
{
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ZORV_RECORD_CORPUS)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        CardRecord record;
        int badLine = 0;
        const bool parsed = ParseCardRecord(bytes.str(), &record, &badLine);
        if (name.rfind("valid-", 0) == 0) {
            EXPECT_TRUE(parsed) << name << ": line " << badLine;
        } else if (name.rfind("bad-", 0) == 0) {
            EXPECT_FALSE(parsed) << name;
        }
        if (parsed) {
            const std::string text = CardRecordText(record);
            CardRecord again;
            EXPECT_TRUE(ParseCardRecord(text, &again, &badLine)) << name;
            EXPECT_EQ(text, CardRecordText(again)) << name;
        }
        ++replayed;
    }
    EXPECT_GE(replayed, 12);
}

} // namespace
