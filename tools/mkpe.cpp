// mkpe: writes a small PE file with a version resource, for test fixtures and sample cards.
//
//   mkpe out.exe --translation 0412:04b0 --string 041204b0:FileVersion=1.0.0.3 --fixed 1.0.0.3
// (mkpe --help lists the options).
#include "pe_writer.h"

#include "common/command_line.h"
#include "contract/outside.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: mkpe OUTPUT [options]\n"
    "Writes a PE file (one .rsrc section, no code) with a version resource.\n"
    "\n"
    "  --machine M            arm (0x1c0, default), thumb, i386, amd64, arm64 or a number (0x...)\n"
    "  --pe32plus             PE32+ optional header instead of PE32\n"
    "  --translation LLLL:CCCC\n"
    "                         a VarFileInfo\\Translation entry (hex); repeatable, kept in order.\n"
    "                         Without any, the string tables' keys are used in their order\n"
    "  --string LLLLCCCC:Name=Value\n"
    "                         a string in the table LLLLCCCC (8 hex digits, case kept); UTF-8;\n"
    "                         an empty value is stored with length 0\n"
    "  --fixed A.B.C.D        file and product version of VS_FIXEDFILEINFO\n"
    "  --fixed-file A.B.C.D   file version only\n"
    "  --fixed-product A.B.C.D\n"
    "                         product version only\n"
    "  --no-fixed             no VS_FIXEDFILEINFO\n"
    "  --no-translation       no VarFileInfo block\n"
    "  --resource-language LLLL\n"
    "                         language of the resource entry (default: the first translation's)\n"
    "  --no-version           a PE file without a version resource\n"
    "  --help                 this text\n"
    "  --version              mkpe's version\n"
    "\n"
    "The upgrader shows FileVersion as the application version and ProductVersion as the\n"
    "firmware version, both read under the first translation. Values are UTF-8; Korean text\n"
    "is stored as UTF-16 like any other.\n"
    "\n"
    "Example: the program of a card, Korean language with the Unicode code page:\n"
    "  mkpe " ZORV_PROGRAM_FILE " --translation 0412:04b0 --fixed 1.0.0.3 \\\n"
    "       --string 041204b0:FileVersion=1.0.0.3 --string 041204b0:ProductVersion=2.1.0.7 \\\n"
    "       --string \"041204b0:FileDescription=Zorv head-unit program\"\n"
    "Read it back with: exiftool -FileVersion -ProductVersion -FileDescription " ZORV_PROGRAM_FILE "\n";

// Accepts exactly the given number of digits in either case, with no prefix, sign or blanks. On
// failure *value keeps its old content. With at most 8 digits the result cannot overflow 32 bits.
bool ParseHex(const std::string& text, size_t digits, uint32_t* value)
{
    if (text.size() != digits) return false;
    uint32_t result = 0;
    for (char c : text) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return false;
        // Each digit shifts the earlier ones up by four bits: "0412" gives 0, 4, 0x41, then 0x412.
        result = result * 16 + d;
    }
    *value = result;
    return true;
}

// Tries the names first, which are case-sensitive, then a number with a 0x prefix. *machine is
// written only on success.
bool ParseMachine(const std::string& text, uint16_t* machine)
{
    struct Name {
        const char* name;
        uint16_t value;
    };
    static const Name names[] = {{"arm", pe_writer::kMachineArm},     {"thumb", 0x01c2},
                                 {"i386", pe_writer::kMachineI386},   {"x86", pe_writer::kMachineI386},
                                 {"amd64", pe_writer::kMachineAmd64}, {"x64", pe_writer::kMachineAmd64},
                                 {"arm64", pe_writer::kMachineArm64}};
    for (const Name& n : names)
        if (text == n.name) {
            *machine = n.value;
            return true;
        }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t value = 0;
        const std::string digits = text.substr(2);
        // ParseHex wants a fixed width, so shorter numbers are padded: "0x1c0" becomes "01c0". The
        // length test must come first, since 4 - digits.size() would wrap around for longer input.
        if (digits.size() <= 4 && ParseHex(std::string(4 - digits.size(), '0') + digits, 4, &value)) {
            *machine = static_cast<uint16_t>(value);
            return true;
        }
    }
    return false;
}

// Returns the exit code so that callers can report and leave in one statement.
int Fail(const std::string& message)
{
    std::fprintf(stderr, "mkpe: %s\n", message.c_str());
    return 2;
}

int Run(const std::vector<std::string>& args)
{
    pe_writer::PeFile wanted;
    std::string output;
    bool translationsGiven = false;
    for (const std::string& arg : args) {
        if (cli::IsHelp(arg.c_str())) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (cli::IsVersion(arg.c_str())) return cli::PrintVersion("mkpe");
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= args.size()) return false;
            *out = args[++i];
            return true;
        };
        std::string v;
        if (arg == "--machine") {
            if (!value(&v) || !ParseMachine(v, &wanted.machine)) return Fail("bad --machine value");
        } else if (arg == "--pe32plus") {
            wanted.pe32Plus = true;
        } else if (arg == "--translation") {
            uint32_t language = 0, codePage = 0;
            if (!value(&v) || v.size() != 9 || v[4] != ':' || !ParseHex(v.substr(0, 4), 4, &language) ||
                !ParseHex(v.substr(5), 4, &codePage))
                return Fail("--translation wants LLLL:CCCC in hex, got \"" + v + "\"");
            wanted.version.translations.emplace_back(static_cast<uint16_t>(language),
                                                     static_cast<uint16_t>(codePage));
            translationsGiven = true;
        } else if (arg == "--string") {
            uint32_t ignored = 0;
            if (!value(&v)) return Fail("--string wants a value");
            const size_t colon = v.find(':');
            const size_t equals = v.find('=', colon == std::string::npos ? 0 : colon);
            if (colon != 8 || equals == std::string::npos || equals == colon + 1 ||
                !ParseHex(v.substr(0, 8), 8, &ignored))
                return Fail("--string wants LLLLCCCC:Name=Value, got \"" + v + "\"");
            const std::string key = v.substr(0, 8);
            pe_writer::StringTable* table = nullptr;
            for (auto& t : wanted.version.tables)
                if (t.key == key) table = &t;
            if (!table) {
                wanted.version.tables.push_back({key, {}});
                table = &wanted.version.tables.back();
            }
            table->strings.emplace_back(v.substr(colon + 1, equals - colon - 1), v.substr(equals + 1));
        } else if (arg == "--fixed" || arg == "--fixed-file" || arg == "--fixed-product") {
            uint16_t number[4];
            if (!value(&v) || !pe_writer::ParseVersionNumber(v, number)) return Fail(arg + " wants A.B.C.D");
            if (arg != "--fixed-product") std::memcpy(wanted.version.fileVersion, number, sizeof(number));
            if (arg != "--fixed-file") std::memcpy(wanted.version.productVersion, number, sizeof(number));
        } else if (arg == "--no-fixed") {
            wanted.version.fixedInfo = false;
        } else if (arg == "--no-translation") {
            wanted.version.varFileInfo = false;
        } else if (arg == "--resource-language") {
            uint32_t language = 0;
            if (!value(&v) || !ParseHex(v, 4, &language))
                return Fail("--resource-language wants LLLL in hex");
            wanted.resourceLanguage = static_cast<int>(language);
        } else if (arg == "--no-version") {
            wanted.withVersion = false;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Fail("unknown option " + arg + " (see --help)");
        } else if (output.empty()) {
            output = arg;
        } else {
            return Fail("more than one output file given");
        }
    }
    if (output.empty()) return cli::UsageError("mkpe", "no OUTPUT file given");
    if (!translationsGiven) {
        for (const auto& table : wanted.version.tables) {
            uint32_t language = 0, codePage = 0;
            ParseHex(table.key.substr(0, 4), 4, &language);
            ParseHex(table.key.substr(4), 4, &codePage);
            wanted.version.translations.emplace_back(static_cast<uint16_t>(language),
                                                     static_cast<uint16_t>(codePage));
        }
    }

    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) return Fail(error);
    std::ofstream file(std::filesystem::u8path(output), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) return Fail("cannot write " + output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // UTF-8 whatever the code page: Korean values survive.
    std::vector<std::string> args = cli::Utf8Arguments(argc, argv);
    if (!args.empty()) args.erase(args.begin()); // the program's name
    return Run(args);
}
