// The card record CARDINFO.txt: read strictly, and checked before an upgrade changes anything, so
// that a card whose names now select another type, or whose files are not those it was made
// with, is refused as it is.
#include "upgrade_support.h"

#include "engine/CardRecord.h"
#include "engine/InstallObserver.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace {

// A type 3 card as zorvcard make writes it: program, both libraries, one A100 image.
const char kType3Record[] = "# What this card was made for; the upgrade checks the card against it.\n"
                            "type = 3\n"
                            "vehicle = 모닝(2세대)\n"
                            "app version = 1.0.0.3\n"
                            "fw version = A100-B 2.05\n"
                            "program = Zorv_mr.exe\n"
                            "firmware = A100_B_QN_P_0002.bin\n"
                            "size Zorv_mr.exe = 7\n"
                            "size car_k5.dll = 10\n"
                            "size car_mr.dll = 10\n"
                            "size A100_B_QN_P_0002.bin = 13\n"
                            "tool = zorvcard 1.1.0\n";

TEST(ParseCardRecord, ReadsOnlyWhatIsWellFormed)
{
    struct Case {
        const char* what;
        std::string text;
        int badLine; // 0: parses
    };
    const std::string type = "type = 3\n";
    // The size rows stand on both sides of the 64-bit limit: 18446744073709551615 is 2^64 - 1 and
    // parses, one more is refused instead of wrapping to 0. File names in size lines are compared
    // without case, so a.bin and A.BIN count as one file listed twice. Names with separators,
    // wildcards or dot dot are refused, so a name stays within the card folder.
    const Case cases[] = {
        {"as make writes it", kType3Record, 0},
        {"the type alone", type, 0},
        {"CR LF, a byte order mark, empty and comment lines", "\xEF\xBB\xBF# made\r\n\r\ntype = 3\r\n", 0},
        {"no line end at the end", "type = 3", 0},
        {"empty version lines", type + "vehicle = \napp version = \n", 0},
        {"the largest size", type + "size a.bin = 18446744073709551615\n", 0},
        {"empty", "", 1},
        {"no type", "vehicle = K5\n", 1},
        {"a type without a plan", "type = 69\n", 1},
        {"type 0", "type = 0\n", 1},
        {"a type beyond 112", "type = 113\n", 1},
        {"a type with a leading zero", "type = 03\n", 1},
        {"a type that is not a number", "type = three\n", 1},
        {"the type twice", type + "type = 3\n", 2},
        {"an unknown key", type + "colour = red\n", 2},
        {"no blanks around =", "type=3\n", 1},
        {"no value", type + "vehicle\n", 2},
        {"a size too large", type + "size a.bin = 18446744073709551616\n", 2},
        {"a negative size", type + "size a.bin = -1\n", 2},
        {"a size that is not a number", type + "size a.bin = 12 MB\n", 2},
        {"a size twice, in two cases", type + "size a.bin = 1\nsize A.BIN = 1\n", 3},
        {"an image twice", type + "firmware = a.bin\nfirmware = a.bin\n", 3},
        {"a folder in a name", type + "size sub/a.bin = 1\n", 2},
        {"a backslash in a name", type + "program = ..\\Zorv.exe\n", 2},
        {"a wildcard in a name", type + "firmware = A100_*.bin\n", 2},
        {"dot dot", type + "size .. = 1\n", 2},
        {"not UTF-8", type + "vehicle = \xC0\xAF\n", 2},
        {"a control character", type + "vehicle = K5\x01\n", 2},
        {"a line of 260 characters", type + "vehicle = " + std::string(260, 'x') + "\n", 2},
    };
    for (const Case& c : cases) {
        CardRecord record;
        // Starts at a value that no row expects, so a parser that leaves the line number unwritten
        // on success fails the comparison with 0.
        int badLine = -1;
        EXPECT_EQ(c.badLine == 0, ParseCardRecord(c.text, &record, &badLine)) << c.what;
        EXPECT_EQ(c.badLine, badLine) << c.what;
    }
}

// Reads the sample field by field and then writes it out again. The parse is an ASSERT because the
// later checks would only repeat its failure on an empty record.
TEST(ParseCardRecord, ReadsBackWhatItsWriterWrote)
{
    CardRecord record;
    int badLine = 0;
    ASSERT_TRUE(ParseCardRecord(kType3Record, &record, &badLine));
    EXPECT_EQ(3u, record.type);
    EXPECT_EQ("모닝(2세대)", WideToUtf8(record.vehicle));
    EXPECT_EQ("A100-B 2.05", WideToUtf8(record.fwVersion));
    EXPECT_EQ("Zorv_mr.exe", WideToUtf8(record.program));
    ASSERT_EQ(1u, record.firmware.size());
    // Must stop the test when the count is wrong, since sizes[2] is indexed next. Entries keep the
    // order of their lines: program, car_k5.dll, car_mr.dll, image, so index 2 is car_mr.dll with
    // 10 bytes.
    ASSERT_EQ(4u, record.sizes.size());
    EXPECT_EQ("car_mr.dll", WideToUtf8(record.sizes[2].name));
    EXPECT_EQ(10u, record.sizes[2].bytes);
    // Compares the whole text, so the leading comment line, the order of the keys and the line
    // ends of the writer have to match the sample byte for byte.
    EXPECT_EQ(kType3Record, CardRecordText(record));
}

// Everything on the device but the debug log, path by path.
std::map<std::string, std::string> DeviceWithoutLog(const TestDevice& device)
{
    // The map sorts by path, so two snapshots compare equal whatever order the directory iteration
    // gives.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(device.Root())) {
        const std::string relative = std::filesystem::relative(item.path(), device.Root()).generic_string();
        // The log is left out because a refused upgrade does write its reasons there. The path is
        // in generic form, so this comparison with a forward slash holds on each platform.
        if (relative == ".state/debug.log") continue;
        std::ifstream in(item.path(), std::ios::binary);
        // Folders are entered with a marker instead of content, so a folder created or removed
        // shows up as a difference even when it is empty.
        files[relative] = item.is_directory() ? std::string("(folder)")
                                              : std::string(std::istreambuf_iterator<char>(in),
                                                            std::istreambuf_iterator<char>());
    }
    return files;
}

// Keeps the two things a refusal is judged by: how many plan steps ran, which must be none, and
// each record failure as one string of the form "code name: text".
class RecordRecorder : public InstallObserver {
  public:
    void OnStep(const PlanStep&, const CString&, const CString&, int) override { ++steps; }
    void OnRecordCheckFailed(const RecordCheckFailure& failure) override
    {
        failures.push_back(std::string(RecordProblemCode(failure.problem)) + " " + WideToUtf8(failure.name) +
                           ": " + WideToUtf8(failure.text));
    }
    int steps = 0;
    std::vector<std::string> failures;
};

TEST(CardRecordCheck, ACardThatIsNotAsItWasMadeIsRefusedAsItIs)
{
    // spoil changes a complete, matching card, so each row differs from a good card only by what
    // its lambda does. A type mismatch is expected as the sole failure: in the type 4 row the
    // listed car_avante.dll is missing as well, yet no missing-file failure follows.
    struct Case {
        const char* what;
        std::function<void(const TestDevice&)> spoil;
        std::vector<std::string> failures; // empty: the upgrade goes through
    };
    const Case cases[] = {
        {"the card as it was made", [](const TestDevice&) {}, {}},
        {"no record: installed as it is",
         [](const TestDevice& d) { std::filesystem::remove(d.Native(Card(L"CARDINFO.txt"))); },
         {}},
        {"a library deleted: the card selects type 2",
         [](const TestDevice& d) { std::filesystem::remove(d.Native(Card(L"car_mr.dll"))); },
         {"record-other-type car_mr.dll: made for type 3 모닝(2세대), selects type 2 K5(2세대): "
          "car_mr.dll is missing"}},
        {"another card's library: the card selects type 3, made for type 4",
         [](const TestDevice& d) { d.Put(Card(L"CARDINFO.txt"), "type = 4\nsize car_avante.dll = 10\n"); },
         {"record-other-type car_avante.dll: made for type 4 아반떼MD(2세대), selects type 3 모닝(2세대): "
          "car_avante.dll is missing; car_mr.dll is left from another card"}},
        {"a library cut short",
         [](const TestDevice& d) { d.Put(Card(L"car_k5.dll"), "library"); },
         {"record-size-differs car_k5.dll: car_k5.dll has 7 bytes, the card was made with 10 bytes: cut "
          "short"}},
        {"a library grown",
         [](const TestDevice& d) { d.Put(Card(L"car_k5.dll"), "library k5 and more"); },
         {"record-size-differs car_k5.dll: car_k5.dll has 19 bytes, the card was made with 10 bytes: not the "
          "file the card was made with"}},
        {"an image of 400 MiB cut to 200 MiB",
         [](const TestDevice& d) {
             std::string record = kType3Record;
             const std::string line = "size A100_B_QN_P_0002.bin = 13\n";
             // 419430400 is 400 * 1024 * 1024. The record must be edited together with the file,
             // because the sample gives this image 13 bytes.
             record.replace(record.find(line), line.size(), "size A100_B_QN_P_0002.bin = 419430400\n");
             d.Put(Card(L"CARDINFO.txt"), record);
             // Extends the 13-byte image to 200 * 2^20 = 209715200 bytes. With both sizes whole
             // MiB, the failure text gives them in MiB, while the library rows above are given in
             // bytes.
             std::filesystem::resize_file(d.Native(Card(L"A100_B_QN_P_0002.bin")), 200u << 20);
         },
         {"record-size-differs A100_B_QN_P_0002.bin: A100_B_QN_P_0002.bin has 200 MiB, the card was "
          "made with 400 MiB: cut short"}},
        {"the image gone",
         [](const TestDevice& d) { std::filesystem::remove(d.Native(Card(L"A100_B_QN_P_0002.bin"))); },
         {"record-file-missing A100_B_QN_P_0002.bin: A100_B_QN_P_0002.bin is missing: the card was made with "
          "it"}},
        {"an older image listed first",
         [](const TestDevice& d) { d.Put(Card(L"A100_B_QN_P_0001.bin"), "older image"); },
         {"record-other-image A100_B_QN_P_0001.bin: A100_B_QN_P_*.bin installs A100_B_QN_P_0001.bin first, "
          "the card was made with A100_B_QN_P_0002.bin"}},
        {"an image of a pattern the card was made without",
         [](const TestDevice& d) { d.Put(Card(L"A100_A_QN_P_0001.bin"), "another image"); },
         {"record-other-image A100_A_QN_P_0001.bin: A100_A_QN_P_*.bin installs A100_A_QN_P_0001.bin, "
          "the card was made without it"}},
        {"a record that cannot be parsed",
         [](const TestDevice& d) { d.Put(Card(L"CARDINFO.txt"), "type = 3\nsize car_k5.dll = ten\n"); },
         {"record-unusable CARDINFO.txt: the card record cannot be read or parsed (line 2)"}},
        {"a record that is a folder",
         [](const TestDevice& d) {
             // The file has to go first, since a folder cannot be made under a name that a file
             // still holds.
             std::filesystem::remove(d.Native(Card(L"CARDINFO.txt")));
             d.MakeFolder(Card(L"CARDINFO.txt"));
         },
         {"record-unusable CARDINFO.txt: the card record cannot be read or parsed"}},
        {"a record too long to be one",
         [](const TestDevice& d) {
             d.Put(Card(L"CARDINFO.txt"), kType3Record + std::string(16 * 1024, '#'));
         },
         {"record-unusable CARDINFO.txt: the card record cannot be read or parsed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDevice device;
        // The contents are chosen for their lengths: 7, 10, 10 and 13 bytes, the sizes in
        // kType3Record. Changing one of these strings means changing the record too, or the first
        // row is refused.
        device.Put(Card(L"Zorv_mr.exe"), "program");
        device.Put(Card(L"car_k5.dll"), "library k5");
        device.Put(Card(L"car_mr.dll"), "library mr");
        device.Put(Card(L"A100_B_QN_P_0002.bin"), "firmware a100");
        device.Put(Card(L"CARDINFO.txt"), kType3Record);
        device.Put(Nand(L"Zorv.exe"), "old program");
        c.spoil(device);
        CZorvSetupDlg dialog;
        // Has to come after spoil, because the type is selected from the names then on the card.
        // Without car_mr.dll, for example, type 2 is selected where the record says 3.
        dialog.ExamineCard();
        device.ClearDebugLog();
        // Taken after the examination and right before the plan, so only what RunInstallPlan
        // itself changes can make the two snapshots differ.
        const auto before = DeviceWithoutLog(device);
        RecordRecorder recorder;
        const int failed = dialog.RunInstallPlan(&recorder);
        EXPECT_EQ(c.failures, recorder.failures);
        // The rows without failures prove that the check lets a good card through: the card's
        // program must have replaced the old one under the name Zorv.exe.
        if (c.failures.empty()) {
            EXPECT_EQ(0, failed) << device.DebugLog();
            EXPECT_EQ("program", device.Read(Nand(L"Zorv.exe")));
            continue;
        }
        // A lower bound, not an exact count: the result has to cover at least the record failures
        // that the observer heard.
        EXPECT_LE(static_cast<int>(c.failures.size()), failed);
        EXPECT_EQ(0, recorder.steps) << "the plan must not run";
        EXPECT_EQ(before, DeviceWithoutLog(device)) << "the head unit or the card changed";
        for (const std::string& failure : c.failures) {
            // Cuts off the code and the file name at the first ": ". Later colons belong to the
            // text, as in "the card was made with 10 bytes: cut short", so searching from the end
            // would lose most of it.
            const std::string text = failure.substr(failure.find(": ") + 2);
            // The log names the path of the record in each of these lines, even when the failure
            // concerns another file; the file is found in the text.
            EXPECT_NE(std::string::npos,
                      device.DebugLog().find("\\Storage Card\\ZORV\\CARDINFO.txt\tcard record "
                                             "check fail: " +
                                             text + " !!! \r\n"))
                << device.DebugLog();
        }
    }
}

} // namespace
