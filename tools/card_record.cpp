// zorvcard verify and history: what a head unit holds against the record its last install left,
// and the installs it has seen.
#include "card_tool.h"

#include "detection/VersionLines.h"
#include "engine/InstallRecord.h"
#include "package/PackageNames.h"
#include "upgrader/CardUpgrade.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// `json` is false unless the flag is given; repeating the flag does no harm. Any other argument is
// reported on stderr, and the callers turn false into the usage exit code.
bool ParseJsonOnly(const char* command, const std::vector<std::string>& args, bool* json)
{
    *json = false;
    for (const std::string& arg : args) {
        if (arg != "--json") {
            std::fprintf(stderr, "zorvcard %s: unexpected argument \"%s\" (see zorvcard --help)\n", command,
                         arg.c_str());
            return false;
        }
        *json = true;
    }
    return true;
}

std::string LinesText(const RecordedLines& lines)
{
    return lines.vehicle + " / " + lines.appVersion + " / " + lines.fwVersion;
}

// How one installed file stands against the record.
struct Difference {
    std::string name, kind, detail; // kind: differs, missing, added
};

// "2.0.3.1", "A100-B 2.05" -> its dotted numbers {2, 0, 3, 1}, {2, 5}: the last word of the line.
// False when that word is not numbers and dots.
bool DottedVersion(const std::string& line, std::vector<unsigned long>* fields)
{
    fields->clear();
    // A line without a space is one word and is taken whole.
    const size_t space = line.find_last_of(' ');
    const std::string word = space == std::string::npos ? line : line.substr(space + 1);
    // Rejects a dot at either end and two in a row, so each field cut out below has at least one
    // digit and std::stoul always finds a number.
    if (word.empty() || word.find_first_not_of("0123456789.") != std::string::npos || word.front() == '.' ||
        word.back() == '.' || word.find("..") != std::string::npos)
        return false;
    size_t start = 0;
    // The last field sets the dot to the word's size, so start becomes size + 1 and the loop ends.
    while (start <= word.size()) {
        size_t dot = word.find('.', start);
        if (dot == std::string::npos) dot = word.size();
        const std::string digits = word.substr(start, dot - start);
        // Nine digits fit even a 32-bit unsigned long, so std::stoul cannot throw for a value out
        // of range.
        if (digits.size() > 9) return false;
        fields->push_back(std::stoul(digits));
        start = dot + 1;
    }
    return true;
}

// Field by field as numbers, a missing field as 0: "1.10" is after "1.9", "2.0" equals "2".
bool GoesBack(const std::string& installed, const std::string& offered)
{
    std::vector<unsigned long> was, will;
    // When either line has no dotted version the two cannot be compared, and that counts as not
    // going back.
    if (!DottedVersion(installed, &was) || !DottedVersion(offered, &will)) return false;
    // Padded to equal length because a shorter vector would otherwise sort before a longer one
    // with the same start: {2} before {2, 0}. Installed "2.1" against offered "2.0.5" compares {2,
    // 1, 0} with {2, 0, 5} and goes back.
    const size_t fields = std::max(was.size(), will.size());
    was.resize(fields, 0);
    will.resize(fields, 0);
    return will < was;
}

// An empty line and the placeholder for an unknown one both say nothing, so neither is fit for a
// comparison.
bool Known(const CString& line)
{
    return !line.IsEmpty() && line != CString(kUnknownText);
}

} // namespace

// Collects what the user should know before an install, each warning as a fixed code and a
// sentence. It only reports; whether to go on is left to the caller.
std::vector<UnitWarning> UnitWarnings(const CardUpgrade& card)
{
    std::vector<UnitWarning> warnings;
    HistoryEntry unfinished;
    // Concerns the unit alone, so it is looked for even when the card has no package; the warnings
    // further down need one.
    if (FindUnfinishedInstall(&unfinished))
        warnings.push_back(
            {"unfinished-install", UnfinishedInstallText(unfinished) + ": run install again to finish"});
    if (!card.PackageFound()) return warnings;
    const VersionLines installed = card.Installed(), offered = card.Offered();
    // Both sides must be known: a unit whose vehicle cannot be told would otherwise be reported as
    // changed.
    if (Known(installed.vehicle) && Known(offered.vehicle) && installed.vehicle != offered.vehicle)
        warnings.push_back({"vehicle-change", "the install changes the unit's vehicle: installed " +
                                                  Utf8(installed.vehicle) + ", the card's " +
                                                  Utf8(offered.vehicle)});
    // Holds references to the two locals above, so the table must not outlive them.
    const struct {
        const char* what;
        const CString &installed, &offered;
    } versions[] = {{"program", installed.appVersion, offered.appVersion},
                    {"firmware", installed.fwVersion, offered.fwVersion}};
    // Lines that cannot be read as versions need no check here, as GoesBack answers false for
    // them.
    for (const auto& version : versions)
        if (GoesBack(Utf8(version.installed), Utf8(version.offered)))
            warnings.push_back(
                {"version-back", std::string("the ") + version.what + " version goes back: installed " +
                                     Utf8(version.installed) + ", the card's " + Utf8(version.offered)});
    return warnings;
}

std::string UnfinishedInstallText(const HistoryEntry& entry)
{
    // Shows the first 16 characters of the time; a shorter text is kept whole.
    return "an install of type " + std::to_string(entry.type) + " (" + entry.program +
           ") stopped after step " + std::to_string(entry.stepsDone) + " of " + std::to_string(entry.steps) +
           " on " + entry.when.substr(0, 16);
}

// Hashes the installed files anew and matches them by name with the record. Exits with kExitOk
// only when nothing differs; a missing record and a difference both give kExitCheckFailed, and
// only the output tells them apart.
int RunVerify(const std::vector<std::string>& args)
{
    bool json = false;
    if (!ParseJsonOnly("verify", args, &json)) return kExitUsage;
    InstallRecord record;
    if (!ReadInstallRecord(&record)) {
        const std::string text = "no install record on this unit (" + Utf8(kRecordFolder) +
                                 "record.txt): no completed install has left one, nothing to verify against";
        if (json) {
            // Has the same "record", "differences" and "result" keys as a real comparison, so a
            // script can read both alike; "message" comes on top.
            JsonWriter out;
            out.BeginObject(JsonWriter::Layout::Lines);
            out.Key("record").Null();
            out.Key("differences").BeginArray().End();
            out.Key("result").String("no record");
            out.Key("message").String(text);
            out.End();
            Write(out.Text());
        } else
            Write("result:    " + text + "\n");
        return kExitCheckFailed;
    }
    // The map below points into this vector, so it must not grow or be reordered while the map is
    // in use.
    std::vector<RecordedFile> now = HashInstalledFiles();
    std::map<std::wstring, const RecordedFile*> present;
    for (const RecordedFile& file : now)
        present[file.name] = &file;
    std::vector<Difference> differences;
    uint64_t bytes = 0;
    // Each recorded file found is taken out of the map, so what remains after the loop was never
    // recorded and is reported as added.
    for (const RecordedFile& was : record.files) {
        // Adds up the recorded sizes, missing files included, so the total on the "checked" line
        // describes the record and not what was found.
        bytes += was.bytes;
        auto found = present.find(was.name);
        if (found == present.end()) {
            differences.push_back(
                {WideToUtf8(was.name), "missing", "recorded with " + std::to_string(was.bytes) + " bytes"});
            continue;
        }
        const RecordedFile& is = *found->second;
        // `is` refers to the element in the vector, not to the map's entry, so it stays valid
        // after the erase.
        present.erase(found);
        // The tests run from the plainest to the finest: size, then an empty hash, which stands
        // for a file that could not be read, then the hash itself. Only the first that applies is
        // reported, so a file appears at most once.
        if (is.bytes != was.bytes)
            differences.push_back(
                {WideToUtf8(was.name), "differs",
                 std::to_string(is.bytes) + " bytes, recorded " + std::to_string(was.bytes)});
        else if (is.sha256.empty())
            differences.push_back({WideToUtf8(was.name), "differs", "cannot be read"});
        else if (is.sha256 != was.sha256)
            differences.push_back(
                {WideToUtf8(was.name), "differs",
                 "SHA-256 " + is.sha256.substr(0, 16) + "..., recorded " + was.sha256.substr(0, 16) + "..."});
    }
    for (const auto& added : present)
        differences.push_back(
            {WideToUtf8(added.first), "added", std::to_string(added.second->bytes) + " bytes"});
    // The loops above leave missing and differing files first and added ones after them; sorting
    // merges them into one list by name.
    std::sort(differences.begin(), differences.end(),
              [](const Difference& a, const Difference& b) { return a.name < b.name; });

    const std::string result = differences.empty() ? "ok" : "differs";
    if (json) {
        JsonWriter out;
        out.BeginObject(JsonWriter::Layout::Lines);
        out.Key("record").BeginObject();
        out.Key("when").String(record.when);
        out.Key("program").String(record.program);
        out.Key("update_type").Number(record.type);
        // The key is written first, and the call then supplies its value, so nothing may come
        // between the two.
        WriteLinesJson(out.Key("versions"), record.lines);
        out.Key("manifest_sha256").StringOrNull(record.manifest);
        out.Key("files").Number(static_cast<int64_t>(record.files.size()));
        out.End();
        out.Key("differences").BeginArray(JsonWriter::Layout::Lines);
        for (const Difference& d : differences) {
            out.BeginObject();
            out.Key("file").String(d.name);
            out.Key("difference").String(d.kind);
            out.Key("detail").String(d.detail);
            out.End();
        }
        out.End();
        out.Key("result").String(result);
        out.End();
        Write(out.Text());
    } else {
        std::string out = "record:    type " + std::to_string(record.type) + ", installed by " +
                          record.program + " on " + record.when + "\n";
        out += "versions:  " + LinesText(record.lines) + "\n";
        out += "checked:   " + std::to_string(record.files.size()) + " file(s), " + SizeText(bytes) + " in " +
               Utf8(kInstallFolder) + "\n";
        // Pads the kind to a common column: "differs" gets 3 spaces and "added" 5, in line with
        // the headings above. A kind longer than 10 characters would make the unsigned subtraction
        // wrap.
        for (const Difference& d : differences)
            out += d.kind + ":" + std::string(10 - d.kind.size(), ' ') + d.name + " (" + d.detail + ")\n";
        out += differences.empty() ? std::string("result:    the installation is as its record says\n")
                                   : "result:    the installation differs from its record in " +
                                         std::to_string(differences.size()) + " file(s)\n";
        Write(out);
    }
    return differences.empty() ? kExitOk : kExitCheckFailed;
}

// Lists the recorded installs in either form. An unfinished or failed install does not change the
// exit code: reading the history is the whole task.
int RunHistory(const std::vector<std::string>& args)
{
    bool json = false;
    if (!ParseJsonOnly("history", args, &json)) return kExitUsage;
    std::vector<HistoryEntry> entries = ReadInstallHistory();
    std::reverse(entries.begin(), entries.end()); // newest first
    if (json) {
        JsonWriter out;
        // With no entries this gives an empty array, where the text form prints a sentence.
        out.BeginArray(JsonWriter::Layout::Lines);
        for (const HistoryEntry& e : entries) {
            out.BeginObject();
            out.Key("when").String(e.when);
            out.Key("program").String(e.program);
            out.Key("update_type").Number(e.type);
            // Keeps the stored result's own name, also for an install still marked as running; the
            // text form below words that case differently.
            out.Key("result").String(InstallResultName(e.result));
            out.Key("steps_done").Number(e.stepsDone);
            out.Key("steps").Number(e.steps);
            WriteLinesJson(out.Key("before"), e.before);
            WriteLinesJson(out.Key("after"), e.after);
            out.Key("manifest_sha256").StringOrNull(e.manifest);
            out.Key("key").StringOrNull(e.key);
            out.End();
        }
        out.End();
        Write(out.Text());
        return kExitOk;
    }
    if (entries.empty()) {
        Write("no installs recorded on this unit\n");
        return kExitOk;
    }
    std::string out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HistoryEntry& e = entries[i];
        std::string result = InstallResultName(e.result);
        // The newest entry still running did not end; an older one was cut off too.
        if (e.result == InstallResult::Running) result = "did not finish";
        out += e.when + "  " + e.program + "  type " + std::to_string(e.type) + "  " + result + " (" +
               std::to_string(e.stepsDone) + " of " + std::to_string(e.steps) + " steps)\n";
        out += "  before: " + LinesText(e.before) + "\n";
        out += "  after:  " + LinesText(e.after) + "\n";
        // The card and signature lines appear only when the entry has them, while the JSON form
        // lists both keys for each entry.
        if (!e.manifest.empty()) out += "  card:   SHA256SUMS " + e.manifest + "\n";
        if (!e.key.empty()) out += "  signed: by the trusted key " + e.key + "\n";
    }
    Write(out);
    return kExitOk;
}
