// zorvcard make: a card folder for one update type from a release folder, with its manifest.
#include "card_tool.h"

#include "detection/DetectionTable.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/CardRecord.h"
#include "engine/FileNames.h"
#include "engine/FileOperations.h"
#include "engine/Manifest.h"
#include "engine/PlanTables.h"
#include "upgrader/CardUpgrade.h"

#include "common/command_line.h"
#include "common/text_encoding.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <filesystem>

namespace {

struct Options {
    long type = 0;
    std::string release, cardDir, signingKey;
    std::vector<std::string> picks; // release images chosen where a pattern matches several
    bool testCard = false, force = false, clean = false;
};

bool ParseOptions(const std::vector<std::string>& args, Options* options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if ((arg == "--type" || arg == "--from" || arg == "--pick" || arg == "--sign") &&
            i + 1 < args.size()) {
            const std::string& value = args[++i];
            if (arg == "--sign") {
                options->signingKey = value;
                continue;
            }
            if (arg == "--pick") {
                options->picks.push_back(value);
                continue;
            }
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
        } else if (arg == "--clean") {
            options->clean = true;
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
    if (options->cardDir.empty()) {
        std::fprintf(stderr, "zorvcard make: CARD_DIR is required (see zorvcard --help)\n");
        return false;
    }
    return true;
}

// One file to write: its name on the card and in the release folder.
struct CardFile {
    std::wstring name;
    uint64_t bytes = 0;
    bool image = false; // a firmware image chosen for a pattern
};

// One entry of the card folder as it is before make writes.
struct CardEntry {
    std::wstring name;
    bool regular = false;
};

std::vector<CardEntry> ListCardFolder()
{
    std::vector<CardEntry> entries;
    for (const FoundEntry& entry : FindEntries((std::wstring(kCardFolder) + L"*").c_str()))
        entries.push_back({entry.name, !entry.IsFolder()});
    return entries;
}

// A regular file of that exact name (case aside) in the release folder.
bool FindReleaseFile(const std::wstring& folder, const wchar_t* name, CardFile* file)
{
    FoundEntry entry;
    if (!FindEntry((folder + name).c_str(), &entry) || entry.IsFolder()) return false;
    file->name = entry.name;
    file->bytes = entry.bytes;
    return true;
}

// The release files matching a pattern, in the order the file system lists them (on the head
// unit the first one listed is installed; the release folder is read the same way).
std::vector<CardFile> FindReleaseMatches(const std::wstring& folder, const wchar_t* pattern)
{
    std::vector<CardFile> files;
    for (const FoundEntry& entry : FindEntries((folder + pattern).c_str()))
        if (!entry.IsFolder()) files.push_back({entry.name, entry.bytes});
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
        rate_.Add(std::chrono::duration<double>(now - start_).count(), figures.allDone);
        figures.rate = rate_.Rate();
        if (figures.rate > 0)
            figures.secondsLeft = double(total_ - std::min(total_, figures.allDone)) / figures.rate;
        std::fputs(("\r" + ProgressLine(figures, TerminalColumns()) + "\033[K").c_str(), stderr);
        std::fflush(stderr);
    }
    void Done(const CardFile& file) { done_ += file.bytes; }

  private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    uint64_t total_, done_ = 0;
    Clock::time_point start_, lastDrawn_;
    RecentRate rate_;
};

// A name against a probe's name or a firmware pattern, as the card's search will compare them
// ('*' any run of characters, '?' one, case aside as the platform compares names). The card is
// judged before it is written, so the platform cannot be asked: most of its names are not there.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& name)
{
    auto same = [](wchar_t a, wchar_t b) {
        const wchar_t x[] = {a, 0}, y[] = {b, 0};
        return lstrcmpiW(x, y) == 0;
    };
    size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || same(pattern[p], name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (star != std::wstring::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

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
    // The key is read before anything is written.
    SigningKey signingKey;
    std::string keyError;
    if (!options.signingKey.empty() && !signingKey.Load(options.signingKey, &keyError)) {
        std::fprintf(stderr, "zorvcard make: --sign: %s\n", keyError.c_str());
        return kExitUsage;
    }

    // The release folder is a volume of its own on the scratch device; the card folder is created.
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::u8path(options.release), ec)) {
        std::fprintf(stderr, "zorvcard make: release folder \"%s\" is not a folder\n",
                     options.release.c_str());
        return kExitUsage;
    }
    std::filesystem::create_directories(std::filesystem::u8path(options.cardDir), ec);
    ScratchDevice device;
    std::string error;
    if (!device.Open(options.cardDir, {"zorvcard-release=" + options.release}, &error)) {
        std::fprintf(stderr, "zorvcard make: %s\n", error.c_str());
        return kExitUsage;
    }
    const std::wstring release = L"\\zorvcard-release\\";

    // What to write: the plan's files by name, one image per firmware pattern. Everything is
    // decided before a byte is written.
    std::vector<CardFile> files;
    std::vector<std::string> missing, ambiguous;
    for (const wchar_t* name : PlanFileNames(*facts.plan)) {
        CardFile file;
        if (FindReleaseFile(release, name, &file))
            files.push_back(file);
        else
            missing.push_back(Utf8(name));
    }
    std::vector<bool> picked(options.picks.size(), false);
    if (facts.firmware) {
        for (const wchar_t* pattern : facts.firmware->patterns) {
            if (!pattern) continue;
            std::vector<CardFile> matches = FindReleaseMatches(release, pattern);
            if (matches.empty()) {
                missing.push_back(Utf8(pattern));
                continue;
            }
            // Several images of one pattern: the one to install is the preparer's choice.
            std::vector<size_t> chosen;
            for (size_t m = 0; m < matches.size(); ++m)
                for (size_t p = 0; p < options.picks.size(); ++p)
                    if (SameName(matches[m].name, Utf8ToWide(options.picks[p]))) {
                        chosen.push_back(m);
                        picked[p] = true;
                    }
            if (matches.size() == 1 && chosen.empty()) chosen.push_back(0);
            if (chosen.size() != 1) {
                std::string names;
                for (const CardFile& match : matches)
                    names += (names.empty() ? "" : ", ") + WideToUtf8(match.name);
                ambiguous.push_back(Utf8(pattern) + " matches " + names);
                continue;
            }
            files.push_back(matches[chosen[0]]);
            files.back().image = true;
        }
    }
    for (size_t p = 0; p < options.picks.size(); ++p)
        if (!picked[p])
            ambiguous.push_back("--pick " + options.picks[p] + ": no firmware pattern of type " +
                                std::to_string(facts.type) + " matches it in the release folder");
    if (!missing.empty() || !ambiguous.empty()) {
        std::string list;
        for (const std::string& name : missing)
            list += "\n  " + name;
        if (!missing.empty())
            std::fprintf(stderr, "zorvcard make: the release folder lacks what type %ld installs:%s\n",
                         options.type, list.c_str());
        list.clear();
        for (const std::string& text : ambiguous)
            list += "\n  " + text;
        if (!ambiguous.empty())
            std::fprintf(
                stderr,
                "zorvcard make: choose one image for each firmware pattern with --pick NAME (the head "
                "unit installs one per pattern):%s\n",
                list.c_str());
        std::fprintf(stderr, "zorvcard make: nothing was written\n");
        return kExitNoPackage;
    }

    std::vector<std::wstring> written;
    for (const CardFile& file : files)
        written.push_back(file.name);
    written.push_back(kCardRecordName);
    written.push_back(kManifestName);
    if (!options.signingKey.empty()) written.push_back(kSignatureName);
    const std::wstring markerName = kTestMarker + std::wcslen(kCardFolder);
    if (options.testCard) written.push_back(markerName);

    // The card folder as it is, and what of it stays: --clean keeps only what the card is made of.
    const std::vector<CardEntry> entries = ListCardFolder();
    std::vector<std::wstring> removed, kept, shadows, existing;
    for (const CardEntry& entry : entries) {
        const bool ours = Listed(written, entry.name);
        if (ours && !entry.regular) shadows.push_back(entry.name);
        if (ours && entry.regular) existing.push_back(entry.name);
        if (options.clean && entry.regular && !ours)
            removed.push_back(entry.name);
        else if (!ours)
            kept.push_back(entry.name);
    }
    std::vector<std::string> refusals;
    for (const std::wstring& name : shadows)
        refusals.push_back(WideToUtf8(name) +
                           " is a folder (or no regular file) where the card needs its file: "
                           "remove it");
    if (!options.force && !options.clean && !existing.empty()) {
        std::string names;
        for (const std::wstring& name : existing)
            names += (names.empty() ? "" : ", ") + WideToUtf8(name);
        refusals.push_back("the card folder already holds " + names +
                           " (--force writes over them, --clean makes "
                           "the folder anew)");
    }
    // The type the head unit will see, from the names the card will hold.
    class PlannedNames : public ProbeSource {
      public:
        PlannedNames(const std::vector<std::wstring>& ours, const std::vector<std::wstring>& kept)
            : ours_(ours), kept_(kept)
        {
        }
        bool Exists(const DetectionProbe& probe) override
        {
            bool found = false;
            for (const std::wstring& name : ours_)
                found = found || MatchesPattern(probe.name, name);
            for (const std::wstring& name : kept_)
                if (MatchesPattern(probe.name, name)) {
                    found = true;
                    deciding.push_back(name);
                }
            return found;
        }
        std::vector<std::wstring> deciding; // names of the card folder that the detection found
      private:
        const std::vector<std::wstring>& ours_;
        const std::vector<std::wstring>& kept_;
    } planned(written, kept);
    const WORD selects = WalkDetectionOrder(planned);
    if (selects != facts.type) {
        std::string names;
        for (const std::wstring& name : planned.deciding)
            names += (names.empty() ? "" : ", ") + WideToUtf8(name);
        refusals.push_back("the card would select " +
                           (selects ? WideToUtf8(TypeWithVehicle(selects)) : std::string("no package")) +
                           ", not " + WideToUtf8(TypeWithVehicle(facts.type)) + ": " + names +
                           " in the card folder decide" + (planned.deciding.size() == 1 ? "s" : "") +
                           " (--clean removes what the type does not install)");
    }
    if (!options.testCard && Listed(kept, markerName))
        refusals.push_back(
            WideToUtf8(markerName) +
            " in the card folder would make it a test card (--clean removes it, --test-card keeps "
            "it)");
    // One image per pattern on the card: the head unit installs the first one it lists.
    if (facts.firmware) {
        for (const wchar_t* pattern : facts.firmware->patterns) {
            if (!pattern) continue;
            for (const std::wstring& name : kept)
                if (MatchesPattern(pattern, name))
                    refusals.push_back(WideToUtf8(name) + " in the card folder matches " + Utf8(pattern) +
                                       " as well, and the head unit installs one image per pattern (--clean "
                                       "removes it)");
        }
    }
    if (!refusals.empty()) {
        std::string list;
        for (const std::string& text : refusals)
            list += "\n  " + text;
        std::fprintf(stderr, "zorvcard make: type %ld: nothing was written:%s\n", options.type, list.c_str());
        return kExitNoPackage;
    }

    // Each folder on the way, the card's own included (a drive may have none yet).
    const std::wstring cardFolder = kCardFolder;
    for (size_t end = cardFolder.find(L'\\', 1); end != std::wstring::npos;
         end = cardFolder.find(L'\\', end + 1))
        CreateDirectoryW(cardFolder.substr(0, end).c_str(), nullptr);
    for (const std::wstring& name : removed) {
        if (!DeleteFileW((kCardFolder + name).c_str())) {
            std::fprintf(stderr, "zorvcard make: %s could not be removed from the card (error %lu)\n",
                         WideToUtf8(name).c_str(), static_cast<unsigned long>(GetLastError()));
            return kExitNoPackage;
        }
    }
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
    std::string signature;
    if (!options.signingKey.empty() && !signingKey.Sign(&manifest, &signature, &keyError)) {
        std::fprintf(stderr, "zorvcard make: --sign: %s\n", keyError.c_str());
        return kExitNoPackage;
    }
    if (!WriteCardFile(kManifestName, manifest)) {
        std::fprintf(stderr, "zorvcard make: %s could not be written\n", WideToUtf8(kManifestName).c_str());
        return kExitNoPackage;
    }
    // A signature of what was there before signs nothing of this card.
    const std::wstring signaturePath = std::wstring(kCardFolder) + kSignatureName;
    if (signature.empty() ? ProbeExists(signaturePath.c_str()) && !DeleteFileW(signaturePath.c_str())
                          : !WriteCardFile(kSignatureName, signature)) {
        std::fprintf(stderr, "zorvcard make: %s could not be %s\n", WideToUtf8(kSignatureName).c_str(),
                     signature.empty() ? "removed" : "written");
        return kExitNoPackage;
    }
    std::string report = "type " + std::to_string(facts.type) + ": " + std::to_string(files.size()) +
                         " file(s), " + SizeText(total) + ", " + WideToUtf8(kCardRecordName) + " and " +
                         WideToUtf8(kManifestName) +
                         (signature.empty() ? "" : ", signed by key " + signingKey.Fingerprint()) +
                         (options.testCard ? ", test card (files are copied)" : "") + "\n";
    for (const CardFile& file : files)
        report += "  " + WideToUtf8(file.name) + "\n";
    if (!removed.empty()) {
        report += "removed (--clean):\n";
        for (const std::wstring& name : removed)
            report += "  " + WideToUtf8(name) + "\n";
    }
    Write(report);
    return kExitOk;
}
