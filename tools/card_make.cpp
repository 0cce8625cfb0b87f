// zorvcard make: a card folder for one update type from a release folder, with its manifest.
#include "card_tool.h"

#include "detection/DetectionTable.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/CardRecord.h"
#include "engine/Manifest.h"
#include "engine/PlanTables.h"
#include "upgrader/CardUpgrade.h"

#include "common/command_line.h"
#include "common/text_encoding.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#ifndef _WIN32
#include <filesystem>
#endif

namespace {

struct Options {
    long type = 0;
    std::string release, cardDir;
    bool testCard = false, force = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options* options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--type" || arg == "--from") && i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (arg == "--from") {
                options->release = value;
                continue;
            }
            char* end = nullptr;
            options->type = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end) options->type = -1;
        } else if (arg == "--test-card") {
            options->testCard = true;
        } else if (arg == "--force") {
            options->force = true;
        } else if (arg.compare(0, 2, "--") != 0 && options->cardDir.empty()) {
            options->cardDir = arg;
        } else {
            std::fprintf(stderr, "zorvcard make: unexpected argument \"%s\" (see zorvcard --help)\n",
                         arg.c_str());
            return false;
        }
    }
    if (options->type == 0 || options->release.empty()) {
        std::fprintf(stderr,
                     "zorvcard make: --type N and --from RELEASE_DIR are required (see zorvcard --help)\n");
        return false;
    }
#ifndef _WIN32
    if (options->cardDir.empty()) {
        std::fprintf(stderr, "zorvcard make: CARD_DIR is required (see zorvcard --help)\n");
        return false;
    }
#else
    if (!options->cardDir.empty()) {
        std::fprintf(stderr,
                     "zorvcard make: on this build the card is the current drive's \"\\Storage Card\\\"\n");
        return false;
    }
#endif
    return true;
}

// One file to write: its name on the card and in the release folder.
struct CardFile {
    std::wstring name;
    uint64_t bytes = 0;
    bool image = false; // a firmware image chosen for a pattern
};

// A small file of the card folder, written whole.
bool WriteCardFile(const wchar_t* name, const std::string& bytes)
{
    const std::wstring path = std::wstring(kCardFolder) + name;
    HANDLE out =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    const bool written = WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                         done == bytes.size();
    return CloseHandle(out) && written;
}

uint64_t SizeOf(const WIN32_FIND_DATAW& data)
{
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A regular file of that exact name (case aside) in the release folder.
bool FindReleaseFile(const std::wstring& folder, const wchar_t* name, CardFile* file)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + name).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    file->name = data.cFileName;
    file->bytes = SizeOf(data);
    return true;
}

// The release files matching a pattern, in the order the file system lists them (on the head
// unit the first one listed is installed; the release folder is read the same way).
std::vector<CardFile> FindReleaseMatches(const std::wstring& folder, const wchar_t* pattern)
{
    std::vector<CardFile> files;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            files.push_back({data.cFileName, SizeOf(data)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

// On a terminal: the file being written and the whole card, with the rate, on one line.
class MakeProgress {
  public:
    MakeProgress(bool shown, uint64_t total) : shown_(shown), total_(total), start_(Clock::now()) {}
    ~MakeProgress()
    {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    void Show(size_t index, size_t count, const CardFile& file, uint64_t written)
    {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        if (written < file.bytes && now - lastDrawn_ < std::chrono::milliseconds(200)) return;
        lastDrawn_ = now;
        ProgressFigures figures;
        figures.item = std::to_string(index + 1) + "/" + std::to_string(count) + " " + WideToUtf8(file.name);
        figures.itemDone = written;
        figures.itemBytes = file.bytes;
        figures.allDone = done_ + written;
        figures.allBytes = total_;
        figures.seconds = std::chrono::duration<double>(now - start_).count();
        std::fputs(("\r" + ProgressLine(figures, TerminalColumns()) + "\033[K").c_str(), stderr);
        std::fflush(stderr);
    }
    void Done(const CardFile& file) { done_ += file.bytes; }

  private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint64_t total_, done_ = 0;
    Clock::time_point start_, lastDrawn_;
};

} // namespace

int RunMake(const std::vector<std::string>& args)
{
    Options options;
    if (!ParseOptions(args, &options)) return kExitUsage;
    TypeFacts facts;
    if (options.type < 0 || options.type > static_cast<long>(kLastUpdateType) ||
        !FindTypeFacts(static_cast<DWORD>(options.type), &facts)) {
        std::fprintf(stderr, "zorvcard make: %ld is not an update type with a plan (see zorvcard types)\n",
                     options.type);
        return kExitUsage;
    }

#ifdef _WIN32
    std::wstring release = Utf8ToWide(options.release);
    if (!release.empty() && release.back() != L'\\' && release.back() != L'/') release += L'\\';
#else
    // The release folder is a volume of its own on the scratch device; the card folder is created.
    std::error_code ec;
    if (!std::filesystem::is_directory(options.release, ec)) {
        std::fprintf(stderr, "zorvcard make: release folder \"%s\" is not a folder\n",
                     options.release.c_str());
        return kExitUsage;
    }
    std::filesystem::create_directories(options.cardDir, ec);
    ScratchDevice device;
    std::string error;
    if (!device.Open(options.cardDir, {"zorvcard-release=" + options.release}, &error)) {
        std::fprintf(stderr, "zorvcard make: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::wstring release = L"\\zorvcard-release\\";
#endif

    // What to write: the plan's files by name, one image per firmware pattern.
    std::vector<CardFile> files;
    std::vector<std::string> missing, notes;
    for (const wchar_t* name : PlanFileNames(*facts.plan)) {
        CardFile file;
        if (FindReleaseFile(release, name, &file))
            files.push_back(file);
        else
            missing.push_back(Utf8(name));
    }
    if (facts.firmware) {
        for (const wchar_t* pattern : facts.firmware->patterns) {
            if (!pattern) continue;
            std::vector<CardFile> matches = FindReleaseMatches(release, pattern);
            if (matches.empty()) {
                missing.push_back(Utf8(pattern));
                continue;
            }
            files.push_back(matches[0]);
            files.back().image = true;
            for (size_t i = 1; i < matches.size(); ++i)
                notes.push_back(Utf8(pattern) + ": " + WideToUtf8(matches[0].name) +
                                " chosen (first in name order), " + WideToUtf8(matches[i].name) +
                                " left out");
        }
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& name : missing)
            list += "\n  " + name;
        std::fprintf(
            stderr,
            "zorvcard make: the release folder lacks what type %ld installs; nothing was written:%s\n",
            options.type, list.c_str());
        return kExitNoPackage;
    }

    // Nothing that is there is written over unless asked.
    // Each folder on the way, the card's own included (a drive may have none yet).
    const std::wstring cardFolder = kCardFolder;
    for (size_t end = cardFolder.find(L'\\', 1); end != std::wstring::npos;
         end = cardFolder.find(L'\\', end + 1))
        CreateDirectoryW(cardFolder.substr(0, end).c_str(), nullptr);
    std::vector<std::wstring> written;
    for (const CardFile& file : files)
        written.push_back(file.name);
    written.push_back(kCardRecordName);
    written.push_back(kManifestName);
    if (options.testCard) written.push_back(kTestMarker + std::wcslen(kCardFolder));
    if (!options.force) {
        std::string existing;
        for (const std::wstring& name : written)
            if (ProbeExists((kCardFolder + name).c_str())) existing += "\n  " + WideToUtf8(name);
        if (!existing.empty()) {
            std::fprintf(
                stderr,
                "zorvcard make: the card folder already holds these files; nothing was written (--force "
                "writes over them):%s\n",
                existing.c_str());
            return kExitNoPackage;
        }
    }

    for (const std::string& note : notes)
        std::fprintf(stderr, "zorvcard make: note: %s\n", note.c_str());
    uint64_t total = 0;
    for (const CardFile& file : files)
        total += file.bytes;
    std::string manifest;
    {
        MakeProgress progress(StderrIsTerminal(), total);
        FileHasher hasher;
        for (size_t i = 0; i < files.size(); ++i) {
            const CardFile& file = files[i];
            const std::wstring destination = kCardFolder + file.name;
            BYTE digest[kSha256Size];
            if (!hasher.CopyAndHash((release + file.name).c_str(), destination.c_str(), digest,
                                    [&](uint64_t done) { progress.Show(i, files.size(), file, done); })) {
                std::fprintf(stderr, "zorvcard make: %s could not be written to the card (error %lu)\n",
                             WideToUtf8(file.name).c_str(), static_cast<unsigned long>(GetLastError()));
                return kExitNoPackage;
            }
            progress.Done(file);
            manifest += ManifestLine(file.name, digest);
        }
    }
    if (options.testCard) {
        HANDLE marker = CreateFileW(kTestMarker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }

    // The card must select the type it was made for, as the head unit will examine it.
    const CardUpgrade card(CardUpgrade::Examination::ReadOnly);
    if (card.UpdateType() != facts.type || card.TestCard() != options.testCard) {
        std::fprintf(
            stderr,
            "zorvcard make: the card folder selects type %lu%s, not type %ld%s: other files in it decide "
            "(zorvcard lint shows which)\n",
            static_cast<unsigned long>(card.UpdateType()), card.TestCard() ? " (test card)" : "",
            options.type, options.testCard ? " (test card)" : "");
        return kExitNoPackage;
    }

    // The record of what the card was made for, then the manifest that lists it too.
    CardRecord record;
    record.type = facts.type;
    const VersionLines offered = card.Offered();
    record.vehicle = offered.vehicle.Str();
    record.appVersion = offered.appVersion.Str();
    record.fwVersion = offered.fwVersion.Str();
    if (facts.plan->program) record.program = facts.plan->program;
    for (const CardFile& file : files) {
        if (file.image) record.firmware.push_back(file.name);
        record.sizes.push_back({file.name, file.bytes});
    }
    record.tool = Utf8ToWide(std::string("zorvcard ") + cli::kVersion);
    const std::string recordText = CardRecordText(record);
    BYTE recordDigest[kSha256Size];
    if (!WriteCardFile(kCardRecordName, recordText) ||
        !FileHasher().Hash((std::wstring(kCardFolder) + kCardRecordName).c_str(), recordDigest)) {
        std::fprintf(stderr, "zorvcard make: %s could not be written\n", WideToUtf8(kCardRecordName).c_str());
        return kExitNoPackage;
    }
    manifest += ManifestLine(kCardRecordName, recordDigest);
    if (!WriteCardFile(kManifestName, manifest)) {
        std::fprintf(stderr, "zorvcard make: %s could not be written\n", WideToUtf8(kManifestName).c_str());
        return kExitNoPackage;
    }
    std::string report = "type " + std::to_string(facts.type) + ": " + std::to_string(files.size()) +
                         " file(s), " + SizeText(total) + ", " + WideToUtf8(kCardRecordName) + " and " +
                         WideToUtf8(kManifestName) +
                         (options.testCard ? ", test card (files are copied)" : "") + "\n";
    for (const CardFile& file : files)
        report += "  " + WideToUtf8(file.name) + "\n";
    Write(report);
    return kExitOk;
}
