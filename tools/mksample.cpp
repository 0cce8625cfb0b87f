// mksample: writes the built-in sample device, a head unit with an older installation and an
// SD card that offers a newer package.
//
//   mksample DIR
//
// The card ("DIR/Storage Card/ZORV/") holds the "Zorv_smart.exe" package for the 올뉴카니발
// (update type 36: the program, "car_sdm.dll" and "car_scv.dll", Korean version resources with
// FileVersion and ProductVersion), the images of its firmware set A400 and one stray file that
// no plan touches. The head unit ("DIR/NAND/ZORV/") runs an older "Zorv_mr.exe" installation
// for the 그랜드스타렉스 (type 16) with its settings file, record and firmware image; its option
// store ("DIR/.state/eeprom.bin") holds that installation's zorvtype code. "DIR/Windows/" holds
// the head unit's shell and the two programs as PE files with version resources.
#include "pe_writer.h"

#include "common/command_line.h"
#include "package/PackageNames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kOptionStoreSize = 4096;

// Writes a file of the device, making its folders inside the device folder.
bool WriteFile(const fs::path& path, const std::string& bytes)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) {
        std::fprintf(stderr, "mksample: cannot make %s: %s\n", path.parent_path().u8string().c_str(),
                     error.message().c_str());
        return false;
    }
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mksample: cannot write %s: %s\n", path.u8string().c_str(),
                     errno ? std::strerror(errno) : "write error");
        return false;
    }
    return true;
}

// A program or library of the package: Korean language, Unicode code page.
bool WritePe(const fs::path& path, const std::string& fileVersion, const std::string& productVersion,
             const std::string& description)
{
    pe_writer::PeFile wanted;
    pe_writer::ParseVersionNumber(fileVersion, wanted.version.fileVersion);
    pe_writer::ParseVersionNumber(fileVersion, wanted.version.productVersion);
    wanted.version.translations = {{0x0412, 0x04b0}};
    wanted.version.tables = {{"041204b0",
                              {{"CompanyName", "조르브 오토모티브"},
                               {"FileDescription", description},
                               {"FileVersion", fileVersion},
                               {"ProductName", "ZORV 오디오 인터페이스"},
                               {"ProductVersion", productVersion},
                               {"LegalCopyright", "(C) 조르브 오토모티브"}}}};
    std::string bytes, error;
    if (!pe_writer::BuildPe(wanted, &bytes, &error)) {
        std::fprintf(stderr, "mksample: %s: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    return WriteFile(path, bytes);
}

// A firmware image: a short header naming the board and version, then filler.
std::string FirmwareImage(const std::string& name, size_t size)
{
    std::string bytes = "ZORVFW\x01\x00" + name;
    bytes.resize(size, '\0');
    for (size_t i = 8 + name.size(); i < size; ++i)
        bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    static const char kHelp[] =
        "usage: mksample DIR\n"
        "       mksample --help | --version\n\n"
        "Writes the sample device into DIR: a card offering update type 36 and an older installation\n"
        "of type 16. DIR must be missing (it is made; its parent must exist) or empty.\n"
        "Exit status: 0 written, 1 a file could not be written, 2 usage error or DIR unusable.\n";
    std::vector<std::string> arguments;
    if (int status = cli::TakeArguments("mksample", kHelp, argc, argv, 1, 1, &arguments);
        status != cli::kGoOn)
        return status;
    fs::path root = fs::u8path(arguments[0]);
    std::string why;
    if (!cli::MakeOutputFolder(root, &why))
        return cli::UsageError("mksample", "cannot use " + arguments[0] + ": " + why);
    std::error_code error;
    if (!fs::is_empty(root, error))
        return cli::UsageError("mksample", "cannot use " + arguments[0] + ": " +
                                               (error ? error.message() : "it is not empty"));

    const fs::path card = root / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME;
    const fs::path nand = root / ZORV_PROGRAM_VOLUME / ZORV_PROGRAM_FOLDER_NAME;
    bool ok = true;

    // The card: the package of update type 36.
    ok = ok && WritePe(card / "Zorv_smart.exe", "3.2.0.15", "A400-B 1.08", "ZORV 헤드유닛 프로그램 (3세대)");
    ok = ok && WritePe(card / "car_sdm.dll", "3.2.0.15", "A400-B 1.08", "ZORV 차량 라이브러리 (3세대 공용)");
    ok = ok && WritePe(card / "car_scv.dll", "3.2.0.15", "A400-B 1.08", "ZORV 차량 라이브러리 (올뉴카니발)");
    ok = ok && WriteFile(card / "A400_B_QN_P_0108.bin", FirmwareImage("A400_B_QN_P 1.08", 4096));
    ok = ok && WriteFile(card / "D200_B_QN_P_0031.bin", FirmwareImage("D200_B_QN_P 0.31", 2048));
    ok = ok &&
         WriteFile(
             card / "notes.txt",
             "ZORV 3.2.0.15 (올뉴카니발)\r\nThis file is not part of any plan and stays on the card.\r\n");

    // The head unit: an older installation of update type 16.
    ok = ok && WritePe(nand / ZORV_PROGRAM_FILE, "2.0.3.1", "A100-B 2.05", "ZORV 헤드유닛 프로그램 (2세대)");
    ok = ok && WritePe(nand / "car_k5.dll", "2.0.3.1", "A100-B 2.05", "ZORV 차량 라이브러리 (2세대 공용)");
    ok = ok &&
         WritePe(nand / "car_strx.dll", "2.0.3.1", "A100-B 2.05", "ZORV 차량 라이브러리 (그랜드스타렉스)");
    ok = ok && WriteFile(nand / "A100_B_QN_P_0205.bin", FirmwareImage("A100_B_QN_P 2.05", 4096));
    ok = ok && WriteFile(nand / "ZORV.ini", "[ZORV]\r\nVolume=12\r\nLastCar=16\r\n");
    ok = ok && WriteFile(nand / "info.txt",
                         "VEHICLE = 그랜드스타렉스(2세대)\r\nAPPVER = 2.0.3.1\r\nFWVER = A100-B 2.05\r\n");

    // The head unit's own programs, which the device session runs as their host stand-ins.
    const fs::path windows = root / ZORV_SYSTEM_VOLUME;
    ok = ok && WritePe(windows / ZORV_SHELL_FILE, "5.0.1.2", "5.0.1.2", "헤드유닛 메뉴");
    ok = ok && WritePe(windows / ZORV_UPGRADER_FILE, "0.26.0.0", "0.26.0.0", "ZORV 업그레이드");
    ok = ok && WritePe(windows / ZORV_INSTALLER_FILE, "1.0.0.0", "1.0.0.0", "ZORV 설치");

    // Its option store: erased, with the option the upgrader sets, the zorvtype of "Zorv_mr.exe"
    // and the install kind after a library.
    std::string store(kOptionStoreSize, '\xFF');
    store[kOptionAddress] = static_cast<char>(kOptionValue);
    store[kZorvTypeAddress] = static_cast<char>(215);
    store[kInstallKindAddress] = 1;
    ok = ok && WriteFile(root / ".state" / "eeprom.bin", store);

    if (!ok) return 1;
    std::printf("sample device written to %s\n", arguments[0].c_str());
    return 0;
}
