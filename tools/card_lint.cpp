// zorvcard lint: a card explained as a service person needs it, as findings with stable codes.
#include "card_progress.h"
#include "card_tool.h"

#include "detection/DetectionTable.h"
#include "detection/Probe.h"
#include "detection/VehicleTables.h"
#include "package/PackageNames.h"
#include "engine/CardRecord.h"
#include "engine/FileNames.h"
#include "engine/FileOperations.h"
#include "engine/Manifest.h"
#include "engine/PlanCheck.h"
#include "engine/PlanTables.h"
#include "engine/Signature.h"
#include "upgrader/CardUpgrade.h"

#include "common/text_encoding.h"

#include <cstdio>
#include <cwchar>
#include <map>
#include <set>

namespace {

// Judges one card and reports what would stop or spoil its upgrade, as text or JSON. RunLint picks
// the card, reads SHA256SUMS once, then calls Examine and ExamineSignature, which append findings
// to one Report. Findings carry just a code; the printers and the exit status look up its severity
// and advice in kFindingKinds. Inside Examine the order of steps matters: each step marks the
// names it has explained in `accounted`, and what is still unmarked when the entries are walked is
// reported as stray or odd.
enum class Severity { Info, Warning, Error };

// The findings, by their stable code: severity, what is wrong (the message names the file) and
// one sentence of advice.
struct FindingKind {
    // The link between a Finding and its row, compared as text, so it must match the string given
    // to Add exactly.
    const char* code;
    Severity severity;
    const char* advice;
};
// Codes reach this table from the literals in this file and also from RecordProblemCode and
// UnitWarnings. Each code needs a row here, or KindOf gives it the advice of another. Several
// problems have a second row ending in "-installed": the same fault is an error on a file the
// upgrade installs and a warning on one it leaves alone.
const FindingKind kFindingKinds[] = {
    {"no-package", Severity::Error,
     "Put the program of the wanted update type in the card folder (zorvcard types lists them), or make "
     "the card with zorvcard make."},
    {"missing-file", Severity::Error, "Copy the file from the release folder into the card folder."},
    {"not-regular-file", Severity::Error,
     "Replace it with the file itself: folders, links, FIFOs and devices are never installed."},
    {"odd-entry", Severity::Warning,
     "Remove it: folders, links, FIFOs and devices on a card serve no upgrade."},
    {"stray-file", Severity::Warning, "Remove it: the upgrade does not install it."},
    {"stray-listed", Severity::Warning,
     "Make the card again with zorvcard make: SHA256SUMS lists files its type does not install, so the "
     "card was likely made for another type (make also writes CARDINFO.txt, which says which)."},
    {"several-matches", Severity::Warning,
     "Keep one file per firmware pattern: only the first one the card lists is installed."},
    {"other-board-image", Severity::Warning,
     "Remove the other board's images: the upgrade installs only those of the board its type names."},
    {"case-twins", Severity::Warning,
     "Keep one of them: a FAT card cannot hold names that differ only in case, and the head unit sees one."},
    {"case-twins-installed", Severity::Error,
     "Keep one of them: a FAT card cannot hold both, and which one the head unit installs is left to "
     "chance."},
    {"too-large-for-fat", Severity::Warning, "Remove it: a FAT32 card cannot hold a file of 4 GiB or more."},
    {"too-large-for-fat-installed", Severity::Error,
     "Use a smaller file: a FAT32 card cannot hold a file of 4 GiB or more."},
    {"bad-fat-name", Severity::Warning,
     "Rename or remove it: FAT forbids control characters and \" * / : < > ? \\ | in names, and names "
     "ending in a dot or a space."},
    {"read-only", Severity::Warning,
     "Make it writable (or make a test card): move mode cannot take a read-only file off the card, and it is "
     "installed again next time."},
    {"no-manifest", Severity::Warning,
     "Write a SHA256SUMS (zorvcard make does) so that a damaged copy is never installed."},
    {"manifest-unlisted", Severity::Warning,
     "List the file in SHA256SUMS: files it does not list are installed unchecked."},
    {"manifest-mismatch", Severity::Error,
     "Copy the file again from the release folder: it is not the file the manifest lists."},
    {"manifest-missing", Severity::Error,
     "Copy the listed file from the release folder onto the card, or make the card again with zorvcard "
     "make."},
    {"manifest-unreadable", Severity::Error, "Copy the file again: it cannot be read through."},
    {"manifest-unusable", Severity::Error,
     "Write SHA256SUMS again (zorvcard make, or sha256sum FILES > SHA256SUMS): the upgrade refuses a "
     "manifest it cannot read."},
    {"spent-card", Severity::Error,
     "Make it again with zorvcard make: an install in move mode took its package off the card."},
    {"record-unusable", Severity::Error,
     "Make the card again with zorvcard make: the upgrade refuses a card whose CARDINFO.txt it cannot read."},
    {"record-other-type", Severity::Error,
     "Copy the missing files from the release folder and remove those left from another card, or make the "
     "card again with zorvcard make: the upgrade refuses a card that selects another type than it was made "
     "for."},
    {"record-size-differs", Severity::Error,
     "Copy the file again from the release folder: it is not the file the card was made with."},
    {"record-file-missing", Severity::Error, "Copy the image again from the release folder onto the card."},
    {"record-other-image", Severity::Error,
     "Remove the images the card was not made with: the upgrade installs the first match the card lists."},
    {"no-signature", Severity::Error,
     "Sign the card (zorvcard sign CARD_DIR --key KEY.pem): a unit that trusts keys refuses an unsigned "
     "card."},
    {"unknown-key", Severity::Error,
     "Sign the card with a key the unit trusts, or make the unit trust this one (zorvcard trust add)."},
    {"bad-signature", Severity::Error,
     "Sign the card again (zorvcard sign): SHA256SUMS changed after it was signed, or another key signed "
     "it."},
    {"unsigned-file", Severity::Error,
     "List the file in SHA256SUMS and sign again: a unit that trusts keys installs only what is listed."},
    {"os-leftover", Severity::Info,
     "Nothing to do: an operating system left it, and the upgrade never reads it (remove it if you like)."},
    {"no-version", Severity::Warning,
     "Use a program with a version resource: the upgrade shows empty version lines for this one."},
    // Of the unit, with --device.
    {"no-room", Severity::Error,
     "Free room on the unit's flash: the install refuses a plan that does not fit, before it changes "
     "anything."},
    {"unfinished-install", Severity::Warning, "Run the install again: it finishes what the last one left."},
    {"vehicle-change", Severity::Warning,
     "Make sure the card is meant for this car: the install changes the unit's vehicle."},
    {"version-back", Severity::Warning,
     "Make sure the older version is meant: the install puts it in place of the newer one."},
};

const FindingKind& KindOf(const std::string& code)
{
    for (const FindingKind& kind : kFindingKinds)
        if (code == kind.code) return kind;
    // An unknown code gets the first row, so it counts as an error and carries that row's advice.
    return kFindingKinds[0];
}

struct Finding {
    // All three are UTF-8 or plain ASCII; Add converts the file name from the platform's wide
    // characters.
    std::string code, file, message;
};

// One entry of the card folder.
struct Entry {
    std::wstring name;
    uint64_t bytes = 0;
    // `readOnly` is set for regular files alone; a read-only folder shows false.
    bool regular = false, readOnly = false;
};

using NameSet = std::set<std::wstring, NameOrder>;

// Every entry of the card folder, in the platform's order.
std::vector<Entry> ListCardFolder()
{
    std::vector<Entry> entries;
    for (const FoundEntry& found : FindEntries((std::wstring(kCardFolder) + L"*").c_str())) {
        Entry entry;
        entry.name = found.name;
        entry.bytes = found.bytes;
        entry.regular = found.IsFile();
        entry.readOnly = entry.regular && (found.attributes & FILE_ATTRIBUTE_READONLY) != 0;
        entries.push_back(entry);
    }
    return entries;
}

// The files and folders macOS and Windows leave on any card they have seen.
bool IsOsLeftover(const std::wstring& name)
{
    static const wchar_t* const kNames[] = {
        L".DS_Store",       L"Thumbs.db", L"desktop.ini", L"System Volume Information",
        L".Spotlight-V100", L".Trashes",  L".fseventsd"};
    // More than two characters are required, so a file named just "._" does not count.
    if (name.size() > 2 && name.compare(0, 2, L"._") == 0) return true; // AppleDouble
    for (const wchar_t* known : kNames)
        if (SameName(name, known)) return true;
    return false;
}

// True for a character FAT forbids anywhere in a name, or for a dot or space at its end: "a.b"
// passes, "a." does not. An empty name passes.
bool HasFatForbiddenCharacter(const std::wstring& name)
{
    for (wchar_t c : name)
        if (c < 0x20 || std::wstring(L"\"*/:<>?\\|").find(c) != std::wstring::npos) return true;
    return !name.empty() && (name.back() == L'.' || name.back() == L' ');
}

// Records the probes in the order detection reports them, found or not. It keeps pointers, and
// Examine copies those into the Report, so the probes must stay alive until the report is printed.
class ProbeTrace : public DetectionListener {
  public:
    void OnProbe(const DetectionProbe& probe, bool found) override { probes.push_back({&probe, found}); }
    struct Seen {
        const DetectionProbe* probe;
        bool found;
    };
    std::vector<Seen> probes;
};

struct Report {
    // 0 when no type is selected; the printers and the manifest checks test for that.
    DWORD type = 0;
    DWORD madeFor = 0; // the type its card record names (0: no usable record)
    bool testCard = false;
    std::vector<ProbeTrace::Seen> probes;
    // A planned file is listed even when the card lacks it; the missing-file finding tells the
    // difference. A firmware image is listed only when a match was found.
    std::vector<std::string> installs; // what the plan installs from the card, in plan order
    std::string vehicle, appVersion, fwVersion;
    std::vector<Finding> findings;
    std::string signature; // its state in a line
    // Stays at its default when the signature is not checked, and PrintJson writes it in that case
    // too.
    SignatureCheck signatureCheck;
};

void Add(Report* report, const std::string& code, const std::wstring& file, const std::string& message)
{
    report->findings.push_back({code, WideToUtf8(file), message});
}

// SHA256SUMS, read once per lint: the names it lists, the files checked against it and the
// signature all judge these bytes, so that a card changed meanwhile is reported as it was checked.
struct ManifestBytes {
    // Kept apart so that a manifest that is there but cannot be read is not reported as no
    // manifest.
    bool found = false, readable = false;
    std::string text;
    std::vector<ManifestEntry> entries; // empty when it cannot be parsed
};

ManifestBytes ReadCardManifest()
{
    ManifestBytes manifest;
    manifest.found = ReadManifest(kCardFolder, &manifest.text, &manifest.readable);
    int badLine = 0;
    // Drops what was parsed before the bad line, so nothing is judged by half a list. The text
    // stays, because CheckListedFiles works from it and supplies the finding with its line number.
    if (manifest.readable && !ParseManifest(manifest.text, &manifest.entries, &badLine))
        manifest.entries.clear();
    return manifest;
}

// The unit beside the card (lint --device): the room on its flash, its last install, what the
// install would change.
void ExamineUnit(const CardUpgrade& card, const TypeFacts& facts, Report* report)
{
    // These concern the unit and not a card file, so they are filed under the install folder.
    for (const UnitWarning& warning : UnitWarnings(card))
        Add(report, warning.code, kInstallFolder, warning.message);
    // Without a plan there is nothing to measure against the flash, but the warnings above still
    // stand.
    if (!facts.plan) return;
    std::vector<PlanCheckFailure> failures;
    // Every failure of the plan check comes back here, and just the lack of room is taken over
    // into the report.
    CheckInstallPlan(*facts.plan, &failures);
    for (const PlanCheckFailure& failure : failures)
        if (failure.problem == PlanProblem::NoRoom)
            Add(report, "no-room", failure.path,
                std::string(PlanProblemText(failure.problem)) + ": " + RoomText(failure.need, failure.have));
}

// `progress` hears the hashing of the card's files against its manifest.
void Examine(Report* report, const ManifestBytes& manifest, bool onDevice, const HashProgress& progress)
{
    // One detection: the type and the probes that decided it.
    ProbeTrace trace;
    // `trace` is declared before the card so that it outlives it: the card holds the listener
    // while it detects.
    const CardUpgrade card(CardUpgrade::Examination::ReadOnly, &trace);
    report->type = card.UpdateType();
    report->testCard = card.TestCard();
    const VersionLines offered = card.Offered();
    report->vehicle = Utf8(offered.vehicle);
    report->appVersion = Utf8(offered.appVersion);
    report->fwVersion = Utf8(offered.fwVersion);
    report->probes = trace.probes;

    const std::vector<Entry> entries = ListCardFolder();
    // Finds an entry by the platform's idea of the same name, so a plan name matches whatever case
    // the card uses. The pointer leads into `entries`, which does not change during the
    // examination.
    auto entryOf = [&](const std::wstring& name) -> const Entry* {
        for (const Entry& entry : entries)
            if (SameName(entry.name, name)) return &entry;
        return nullptr;
    };
    // Names the upgrade itself reads: they are never strays.
    NameSet accounted = {kManifestName, kCardRecordName, kTestMarker + std::wcslen(kCardFolder)};
    // The files the upgrade would take from this card. Membership decides between the warning and
    // the error code of a problem, and which files must be listed in the manifest.
    NameSet installed;

    // A card with a record is judged as the card it was made as: its missing files are missing and
    // the files of another card are strays, whatever type its names select now.
    CardRecord record;
    bool recordFound = false;
    std::vector<RecordCheckFailure> recordFailures;
    // Compares the record with the type the names select, and hands back the type the card was
    // made for. 0 there means no usable record, and the selected type is judged instead.
    CheckCardRecord(report->type, &recordFound, &recordFailures, &record);
    report->madeFor = record.type;
    for (const RecordCheckFailure& failure : recordFailures)
        Add(report, RecordProblemCode(failure.problem), failure.name, WideToUtf8(failure.text));
    // A spent card is that one finding.
    if (!recordFailures.empty() && recordFailures[0].problem == RecordProblem::Spent) return;

    // Say the record names type 5 and the names now select type 3: type 5's files are the ones
    // looked for, and type 3's become strays.
    const DWORD judged = report->madeFor ? report->madeFor : report->type;
    TypeFacts facts;
    if (!FindTypeFacts(judged, &facts)) {
        Add(report, "no-package", kCardFolder, "no update type is selected: the upgrade offers nothing");
    } else {
        for (const wchar_t* name : PlanFileNames(*facts.plan)) {
            const Entry* entry = entryOf(name);
            // Marked whatever is found, so a folder with a planned name is reported as
            // not-regular-file here and not a second time as odd-entry below.
            accounted.insert(name);
            if (!entry)
                Add(report, "missing-file", name,
                    "the plan of type " + std::to_string(judged) + " installs it");
            else if (!entry->regular)
                Add(report, "not-regular-file", name, "the plan installs it, and it is not a regular file");
            else
                installed.insert(name);
            report->installs.push_back(Utf8(name));
        }
        if (facts.firmware) {
            for (const wchar_t* pattern : facts.firmware->patterns) {
                // A set may leave some of its pattern slots null.
                if (!pattern) continue;
                CString chosen;
                const bool found = FindFirmwareImage(pattern, &chosen);
                if (found) {
                    installed.insert(chosen.Str());
                    report->installs.push_back(Utf8(chosen));
                }
                // Every match is accounted for, the chosen one and the extras alike, so an extra
                // is reported as several-matches and not as a stray file.
                for (const std::wstring& name : CardMatches(pattern)) {
                    accounted.insert(name);
                    if (found && !SameName(name, chosen.Str()))
                        Add(report, "several-matches", name,
                            Utf8(pattern) + " matches it too; " + Utf8(chosen) + " is installed");
                }
            }
        }
        const OfferedRow* offered = FindOfferedRow(judged);
        // An absent program already has its missing-file finding, so the version is asked for only
        // when the program is installed from the card. Rows marked Others are left out.
        if (facts.plan->program && offered && offered->versions != OfferedVersions::Others &&
            installed.count(facts.plan->program) && report->appVersion.empty())
            Add(report, "no-version", facts.plan->program,
                "it has no version resource that the upgrade can read");
    }
    // Images of the other boards: patterns of sets that the plan does not install.
    for (size_t s = 0; s < kFirmwareSetCount; ++s) {
        for (const wchar_t* pattern : kFirmwareSets[s].patterns) {
            if (!pattern) continue;
            bool ours = false;
            // Patterns are compared by their text, not by set, so one that another board shares
            // with ours is skipped as well.
            if (facts.firmware)
                for (const wchar_t* own : facts.firmware->patterns)
                    if (own && std::wstring(own) == pattern) ours = true;
            if (ours) continue;
            for (const std::wstring& name : CardMatches(pattern)) {
                // Passes over files the plan or its own patterns already explained, and keeps a
                // file that matches two foreign patterns to one finding.
                if (accounted.count(name)) continue;
                accounted.insert(name);
                Add(report, "other-board-image", name,
                    "an image of board " + Utf8(kFirmwareSets[s].name) + " (" + Utf8(pattern) +
                        "), not installed");
            }
        }
    }

    // What operating systems leave on a card is information, unless it takes a name the upgrade
    // looks for: one that the searches of the probes, the plan's files or its images find.
    NameSet lookedFor;
    // Collects the names on the card that a search finds, not the pattern itself, so wildcards are
    // resolved as the upgrade would resolve them.
    auto search = [&lookedFor](const wchar_t* pattern) {
        if (!pattern) return;
        for (const std::wstring& name : CardMatches(pattern))
            lookedFor.insert(name);
    };
    // The whole detection table is searched, including probes that this run did not need to ask.
    for (size_t i = 0; i < kDetectionOrderSize; ++i)
        search(kDetectionOrder[i].name);
    if (facts.plan) {
        for (const wchar_t* name : PlanFileNames(*facts.plan))
            search(name);
        if (facts.firmware)
            for (const wchar_t* pattern : facts.firmware->patterns)
                search(pattern);
    }
    for (const Entry& entry : entries) {
        // A leftover that one of the searches finds is not excused here. If nothing else explained
        // it, it goes on to the loop below and is judged as any other entry.
        if (accounted.count(entry.name) || !IsOsLeftover(entry.name) || lookedFor.count(entry.name)) continue;
        // Must happen before the loop below, which would otherwise report the same entry as a
        // stray file or an odd entry.
        accounted.insert(entry.name);
        Add(report, "os-leftover", entry.name,
            entry.regular ? "a file an operating system leaves on a card"
                          : "a folder an operating system keeps on a card");
    }

    // A file SHA256SUMS lists was meant to be on the card.
    auto isListed = [&manifest](const std::wstring& name) {
        for (const ManifestEntry& entry : manifest.entries)
            if (SameName(entry.name, name)) return true;
        return false;
    };
    // NameOrder puts names that differ only in case under one key, so "A.BIN" and "a.bin" share a
    // group that keeps both spellings.
    std::map<std::wstring, std::vector<std::wstring>, NameOrder> byName;
    for (const Entry& entry : entries) {
        const bool installs = installed.count(entry.name) != 0;
        byName[entry.name].push_back(entry.name);
        if (!entry.regular) {
            if (!accounted.count(entry.name)) Add(report, "odd-entry", entry.name, "not a regular file");
            // Marked so that a second spelling of the same name does not add a second odd-entry.
            accounted.insert(entry.name);
        } else if (!accounted.count(entry.name)) {
            if (isListed(entry.name))
                Add(report, "stray-listed", entry.name,
                    "SHA256SUMS lists it, and the type the card selects does not install it");
            else
                Add(report, "stray-file", entry.name, "the plan does not install it");
        }
        // The first size refused is 4294967296 bytes; FAT32 stops one byte short of it. The shift
        // is done in 64 bits because the result does not fit in 32.
        if (entry.bytes >= (uint64_t(4) << 30))
            Add(report, installs ? "too-large-for-fat-installed" : "too-large-for-fat", entry.name,
                SizeText(entry.bytes) + ": 4 GiB or more");
        if (HasFatForbiddenCharacter(entry.name))
            Add(report, "bad-fat-name", entry.name, "a name that a FAT card cannot hold");
        // A test card is copied and not moved, so a read-only file does no harm there.
        if (installs && entry.readOnly && !report->testCard)
            Add(report, "read-only", entry.name, "read-only: move mode leaves it on the card");
    }
    // One finding for each group, filed under the first spelling the folder listed, with all
    // spellings in the message.
    for (const auto& group : byName) {
        if (group.second.size() < 2) continue;
        std::string names;
        for (const std::wstring& name : group.second)
            names += (names.empty() ? "" : ", ") + WideToUtf8(name);
        Add(report, installed.count(group.first) ? "case-twins-installed" : "case-twins", group.second[0],
            "names that differ only in case: " + names);
    }

    // Set when no card folder was named on the command line, that is, when lint looks at the unit
    // it runs on.
    if (onDevice) ExamineUnit(card, facts, report);

    if (!manifest.found) {
        // With no type selected nothing would be installed, so a missing manifest is not worth a
        // second finding beside no-package.
        if (report->type)
            Add(report, "no-manifest", kManifestName, "the card has no manifest: nothing is checked");
        return;
    }
    std::vector<FileCheckResult> failures;
    // The slow step: the listed files are hashed here, and `progress` is called along the way. It
    // is given the text read at the start, not the file, so the checks and isListed agree on the
    // same list.
    CheckListedFiles(kCardFolder, manifest.text, manifest.readable, &failures, progress);
    for (const FileCheckResult& failure : failures) {
        const std::string line = failure.line ? " (line " + std::to_string(failure.line) + ")" : "";
        switch (failure.check) {
        case FileCheck::Differs:
            Add(report, "manifest-mismatch", failure.name,
                "its SHA-256 is not the one SHA256SUMS lists" + line);
            break;
        case FileCheck::Missing:
            Add(report, "manifest-missing", failure.name, "SHA256SUMS lists it and the card lacks it" + line);
            break;
        case FileCheck::Unreadable:
            Add(report, "manifest-unreadable", failure.name,
                "SHA256SUMS lists it and it cannot be read" + line);
            break;
        case FileCheck::ManifestUnusable:
        case FileCheck::Matches:
            Add(report, "manifest-unusable", kManifestName, "it cannot be read or parsed" + line);
            break;
        }
    }
    // The parsed list is empty when the manifest is unusable, so going on would report each
    // installed file as unlisted on top of the real cause.
    if (!failures.empty() && failures[0].check == FileCheck::ManifestUnusable) return;
    // Walks the entries again to report the name as the card spells it and not as the plan does;
    // case twins are each reported.
    for (const std::wstring& name : installed)
        if (!isListed(name))
            for (const Entry& entry : entries)
                if (SameName(entry.name, name))
                    Add(report, "manifest-unlisted", entry.name,
                        "installed, and SHA256SUMS does not list it");
}

// The card's signature over the manifest bytes lint read, checked as a unit that trusts only
// `trusted` would check it (null: not checked).
void ExamineSignature(Report* report, const ManifestBytes& manifest, const PublicKey* trusted)
{
    const std::wstring folder = kCardFolder;
    const bool present = ProbeExists((folder + kSignatureName).c_str());
    // Goes by the type the names select, as the upgrade would, and not by the type in the card
    // record that Examine prefers.
    const InstallPlan* plan = FindInstallPlan(report->type);
    // Without a key or a plan the state line just says whether a signature file is there, and no
    // finding is added.
    if (!trusted || !plan) {
        report->signature = std::string(present ? "present, " : "none, ") +
                            (plan ? "not checked (--trust PUB.pem checks it)" : "not checked (no package)");
        return;
    }
    // The list holds this one key, so a card signed by another comes out as unknown-key even if a
    // real unit trusts that signer. A null manifest pointer stands for a card without SHA256SUMS.
    CheckCardSignature(PlannedCardFiles(*plan), manifest.found ? &manifest.text : nullptr,
                       {TrustedKey{Utf8ToWide(trusted->fingerprint), trusted->blob}},
                       &report->signatureCheck);
    const SignatureCheck& check = report->signatureCheck;
    report->signature = SignatureStateLine(check);
    // Indexed by the number of the SignatureState, so the array must follow that enum's order. The
    // first two states have no finding and therefore an empty code.
    static const char* const kCodes[] = {"", "", "no-signature", "unknown-key", "bad-signature"};
    if (check.Count() && check.state != SignatureState::Good)
        Add(report, kCodes[static_cast<int>(check.state)], kSignatureName, SignatureFailureText(check));
    // Reported apart from the state: these are planned files that the signed list leaves out.
    for (const std::wstring& name : check.unlisted)
        Add(report, "unsigned-file", name, "installed, and the signed SHA256SUMS does not list it");
}

// "K5(2세대) [K5 (2nd generation)]" for a line the upgrade shows.
std::string Vehicle(const std::string& utf8)
{
    // The report keeps its texts in UTF-8 for output, while VehicleText takes wide characters,
    // hence the way back.
    return VehicleText(Utf8ToWide(utf8).c_str());
}

// Builds the whole text first and writes it in one go. Lines that would have nothing to say, such
// as "made for" without a record or "installs" without a type, are left out.
void PrintText(const Report& r)
{
    std::string out = "update type:  " + std::to_string(r.type) + (r.type ? "" : " (no package)") + "\n";
    if (r.madeFor) {
        const OfferedRow* made = FindOfferedRow(r.madeFor);
        out += "made for:     type " + std::to_string(r.madeFor) +
               (made && made->vehicle ? " " + VehicleText(made->vehicle) : std::string()) +
               " (CARDINFO.txt)\n";
    }
    // The probe that decided (numbered as in zorvcard types), the names found on the way, and how
    // many were looked for in vain: by name those the card's own type installs.
    const ProbeTrace::Seen* matched = nullptr;
    // A name may be found without deciding anything, so the probe must also carry the selected
    // type. `matched` stays null when no type is selected by a found probe.
    for (const ProbeTrace::Seen& seen : r.probes)
        if (seen.found && seen.probe->value == r.type) matched = &seen;
    TypeFacts judged;
    // The same choice as in Examine: the recorded type if there is one, else the selected type.
    // The two must agree, or the names listed as needed would belong to another type than the
    // findings.
    const bool hasPlan = FindTypeFacts(r.madeFor ? r.madeFor : r.type, &judged);
    std::string found, needed;
    int missed = 0;
    for (const ProbeTrace::Seen& seen : r.probes) {
        if (seen.found) {
            found += (found.empty() ? "" : ", ") + Utf8(seen.probe->name) + " -> " +
                     std::to_string(seen.probe->value);
        } else {
            ++missed;
            bool needs = false;
            if (hasPlan)
                for (const wchar_t* name : PlanFileNames(*judged.plan))
                    needs = needs || SameName(name, seen.probe->name);
            if (needs) needed += (needed.empty() ? "" : ", ") + Utf8(seen.probe->name);
        }
    }
    if (matched) {
        // Looked up afresh for the selected type, because `judged` may describe the type in the
        // card record.
        TypeFacts selected;
        FindTypeFacts(r.type, &selected);
        out += "selected by:  " + Utf8(matched->probe->name) + " (probe " +
               std::to_string(selected.probeNumber) + ": " +
               ProbeKindWords(static_cast<int>(matched->probe->kind)) + ")\n";
    }
    if (!found.empty()) out += "found:        " + found + "\n";
    if (missed) {
        // For example "3 name(s) looked for in vain, none of them one the card's type installs".
        // The middle part is dropped when there is no plan to compare with.
        out += "not found:    " + std::to_string(missed) + " name(s) looked for in vain";
        if (hasPlan)
            out += needed.empty() ? ", none of them one the card's type installs"
                                  : ", " + needed + " among them, which type " + std::to_string(judged.type) +
                                        " installs";
        out += " (--json lists every probe)\n";
    }
    out += std::string("test card:    ") + (r.testCard ? "yes (files are copied)" : "no (files are moved)") +
           "\n";
    out += "signature:    " + r.signature + "\n";
    if (r.type) {
        out += "shows:        " + Vehicle(r.vehicle) + " / " + r.appVersion + " / " + r.fwVersion + "\n";
        std::string installs;
        for (const std::string& name : r.installs)
            installs += (installs.empty() ? "" : ", ") + name;
        out += "installs:     " + installs + "\n";
    }
    int errors = 0, warnings = 0, notes = 0;
    // Indexed by the number of the Severity, so the order must be that of the enum. Padding to
    // eight characters lines up the codes.
    static const char* const kLabels[] = {"info    ", "warning ", "error   "};
    for (const Finding& f : r.findings) {
        // The conditional yields one of the three counters itself, and the increment applies to
        // that one.
        const FindingKind& kind = KindOf(f.code);
        (kind.severity == Severity::Error ? errors : kind.severity == Severity::Warning ? warnings : notes)++;
        out += std::string(kLabels[static_cast<int>(kind.severity)]) + f.code + ": " + f.file + ": " +
               f.message + "\n        " + kind.advice + "\n";
    }
    out += std::to_string(errors) + " error(s), " + std::to_string(warnings) + " warning(s)" +
           (notes ? ", " + std::to_string(notes) + " for information" : std::string()) + "\n";
    Write(out);
}

// Writes the same report for programs. Every BeginObject and BeginArray needs its End in the right
// order; unlike the text, all probes are listed, found or not.
void PrintJson(const Report& r)
{
    JsonWriter json;
    json.BeginObject(JsonWriter::Layout::Lines);
    json.Key("update_type").Number(r.type);
    // Null and not 0 when there is no usable record, so a reader need not know that 0 is no type.
    // `update_type` does stay 0 when nothing is selected.
    json.Key("made_for");
    if (r.madeFor)
        json.Number(r.madeFor);
    else
        json.Null();
    json.Key("test_card").Bool(r.testCard);
    json.Key("probes").BeginArray();
    for (const ProbeTrace::Seen& seen : r.probes) {
        json.BeginObject();
        json.Key("name").String(Utf8(seen.probe->name));
        json.Key("type").Number(seen.probe->value);
        json.Key("found").Bool(seen.found);
        json.End();
    }
    json.End();
    json.Key("offered").BeginObject();
    json.Key("vehicle").String(r.vehicle);
    json.Key("app_version").String(r.appVersion);
    json.Key("fw_version").String(r.fwVersion);
    json.End();
    json.Key("installs").StringList(r.installs);
    // Key returns the writer, so the helper puts its value right after the name.
    WriteSignatureJson(json.Key("signature"), r.signatureCheck);
    json.Key("findings").BeginArray(JsonWriter::Layout::Lines);
    for (const Finding& f : r.findings) {
        // Severity and advice are looked up here and not stored in the finding, so text and JSON
        // draw on the same table.
        const FindingKind& kind = KindOf(f.code);
        json.BeginObject();
        json.Key("code").String(f.code);
        json.Key("severity")
            .String(kind.severity == Severity::Error     ? "error"
                    : kind.severity == Severity::Warning ? "warning"
                                                         : "info");
        json.Key("file").String(f.file);
        json.Key("message").String(f.message);
        json.Key("advice").String(kind.advice);
        json.End();
    }
    // Closes the list of findings; the next End closes the outer object.
    json.End();
    json.End();
    Write(json.Text());
}

} // namespace

// Returns 0, 1 or 2 for a card that was examined, and kExitUsage when the arguments, the card
// folder or the key file are unusable. In those cases nothing goes to standard output; the reason
// goes to stderr.
int RunLint(const std::vector<std::string>& args)
{
    bool json = false;
    std::string cardDir, trustPath;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--trust" && i + 1 < args.size()) {
            // Takes the next argument as it is, even one that starts with dashes. A trailing
            // --trust without a value matches none of the branches and ends in the usage error, as
            // does a second folder.
            trustPath = args[++i];
        } else if (arg.compare(0, 2, "--") != 0 && cardDir.empty()) {
            cardDir = arg;
        } else {
            std::fprintf(stderr, "zorvcard lint: unexpected argument \"%s\" (see zorvcard --help)\n",
                         arg.c_str());
            return kExitUsage;
        }
    }
    // Declared outside the block below so that the opened folder stays in place until the report
    // is printed. Without a folder argument it is not opened, and the card paths are those of the
    // device itself.
    ScratchDevice device;
    if (!cardDir.empty()) {
        std::string error;
        if (!device.Open(cardDir, {}, &error)) {
            std::fprintf(stderr, "zorvcard lint: %s\n", error.c_str());
            return kExitUsage;
        }
    }
    // Lint changes nothing on a device, its debug log included.
    KeepToolDebugLog(false);
    PublicKey trusted;
    std::string keyError;
    // Read before the hashing starts, so a wrong path or key is reported at once and not after
    // minutes of work.
    if (!trustPath.empty() && !ReadPublicKeyFile(trustPath, &trusted, &keyError)) {
        std::fprintf(stderr, "zorvcard lint: --trust \"%s\": %s\n", trustPath.c_str(), keyError.c_str());
        return kExitUsage;
    }
    Report report;
    const ManifestBytes manifest = ReadCardManifest();
    {
        // Hashing a card takes minutes: on a terminal its progress is shown as install's is.
        ProgressMeter meter(!json && StderrIsTerminal() ? ProgressStyle::Line : ProgressStyle::None, {},
                            nullptr, std::chrono::steady_clock::now());
        Examine(&report, manifest, cardDir.empty(),
                [&meter](const std::wstring& file, uint64_t done, uint64_t total) {
                    meter.Hashing(ProgressMeter::Phase::Check, WideToUtf8(file), done, total);
                    return true;
                });
    }
    // Must follow Examine, which sets the type this step takes its plan from.
    ExamineSignature(&report, manifest, trustPath.empty() ? nullptr : &trusted);
    if (json)
        PrintJson(report);
    else
        PrintText(report);
    // Information alone leaves the card clean.
    Severity worst = Severity::Info;
    // std::max compares by the enum's order, so Info, Warning and Error must stay in rising order.
    for (const Finding& f : report.findings)
        worst = std::max(worst, KindOf(f.code).severity);
    // Two warnings and a note give 1; a single error among them gives 2.
    return worst == Severity::Error ? 2 : worst == Severity::Warning ? 1 : 0;
}
