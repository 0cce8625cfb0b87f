// The install record and the history of installs.
#include "InstallRecord.h"

#include "FileNames.h"
#include "FileOperations.h"
#include "PlanTables.h"
#include "Signature.h"

#include "contract/outside.h"
#include "package/PackageNames.h"
#include "upgrader/ZorvSetupDlg.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#define ZORV_RECORD_FOLDER "\\" ZORV_PROGRAM_VOLUME "\\" ZORV_PROGRAM_FOLDER_NAME ".record\\"
const wchar_t kRecordFolder[] = L"" ZORV_RECORD_FOLDER;

namespace {

constexpr const wchar_t* kRecordFile = L"" ZORV_RECORD_FOLDER "record.txt";
constexpr const wchar_t* kHistoryFile = L"" ZORV_RECORD_FOLDER "history.txt";
// The running install's last step done: one small file written over at each step, cheaper than
// the history's replacement; it names the entry it belongs to, and counts only while the history
// says that entry is running. It goes once the history holds the install's end.
constexpr const wchar_t* kStepFile = L"" ZORV_RECORD_FOLDER "step.txt";
constexpr const wchar_t* kReplacementSuffix = L".new";
// Far more than 100 entries or a package's files take.
constexpr DWORD kMaxStateBytes = 1 << 20;

// A line's check: FNV-1a over its text, so that a line cut short or garbled is known.
std::string CheckOf(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

// Values on one line: the separators and line ends they hold are escaped.
std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char next = text[++i];
        out += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// "key=value" fields separated by tabs, the check last.
struct Fields {
    std::vector<std::pair<std::string, std::string>> items;
    void Add(const std::string& key, const std::string& value) { items.emplace_back(key, value); }
    std::string Get(const std::string& key) const
    {
        for (const auto& item : items)
            if (item.first == key) return item.second;
        return std::string();
    }
    std::string Line() const
    {
        std::string text;
        for (const auto& item : items)
            text += (text.empty() ? "" : "\t") + item.first + "=" + Escape(item.second);
        return text + "\tcheck=" + CheckOf(text) + "\n";
    }
    // False for a line whose check does not match (cut short, garbled).
    bool Parse(const std::string& line)
    {
        items.clear();
        const size_t check = line.rfind("\tcheck=");
        if (check == std::string::npos || line.substr(check + 7) != CheckOf(line.substr(0, check)))
            return false;
        size_t start = 0;
        while (start <= check) {
            size_t end = line.find('\t', start);
            if (end == std::string::npos || end > check) end = check;
            const std::string field = line.substr(start, end - start);
            const size_t equals = field.find('=');
            if (equals == std::string::npos) return false;
            Add(field.substr(0, equals), Unescape(field.substr(equals + 1)));
            start = end + 1;
        }
        return true;
    }
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break; // a last line without its end was cut short
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A replacement left complete by a cut between the removal of the old file and its rename
// takes the file's name.
void SettleReplacement(const std::wstring& path)
{
    const std::wstring fresh = path + kReplacementSuffix;
    if (!Exists(path) && Exists(fresh)) MoveFileW(fresh.c_str(), path.c_str());
}

// The file's content is replaced whole: written beside, flushed, then renamed over it.
bool ReplaceFileContent(const std::wstring& path, const std::string& bytes)
{
    if (!Exists(kRecordFolder)) CreateDirectoryW(kRecordFolder, nullptr);
    SettleReplacement(path);
    const std::wstring fresh = path + kReplacementSuffix;
    HANDLE file =
        CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    bool ok = (size == 0 || WriteFile(file, bytes.data(), size, &written, nullptr)) && written == size &&
              FlushFileBuffers(file);
    ok = CloseHandle(file) && ok;
    if (!ok) {
        DeleteFileW(fresh.c_str());
        return false;
    }
    DeleteFileW(path.c_str());
    return MoveFileW(fresh.c_str(), path.c_str()) != FALSE;
}

bool ReadReplaced(const std::wstring& path, std::string* bytes)
{
    if (Exists(path)) return ReadSmallFile(path.c_str(), kMaxStateBytes, bytes);
    return ReadSmallFile((path + kReplacementSuffix).c_str(), kMaxStateBytes, bytes);
}

unsigned Number(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

void AddLines(Fields& fields, const char* prefix, const RecordedLines& lines)
{
    fields.Add(std::string(prefix) + "vehicle", lines.vehicle);
    fields.Add(std::string(prefix) + "app", lines.appVersion);
    fields.Add(std::string(prefix) + "fw", lines.fwVersion);
}

RecordedLines GetLines(const Fields& fields, const char* prefix)
{
    return {fields.Get(std::string(prefix) + "vehicle"), fields.Get(std::string(prefix) + "app"),
            fields.Get(std::string(prefix) + "fw")};
}

const InstallResult kResults[] = {InstallResult::Running, InstallResult::Ok, InstallResult::Failed,
                                  InstallResult::Stopped};

std::string HistoryLine(const HistoryEntry& entry)
{
    Fields fields;
    fields.Add("when", entry.when);
    fields.Add("program", entry.program);
    fields.Add("type", std::to_string(entry.type));
    fields.Add("result", InstallResultName(entry.result));
    fields.Add("steps", std::to_string(entry.stepsDone) + "/" + std::to_string(entry.steps));
    AddLines(fields, "before.", entry.before);
    AddLines(fields, "after.", entry.after);
    fields.Add("manifest", entry.manifest);
    fields.Add("key", entry.key);
    fields.Add("id", entry.id);
    return fields.Line();
}

bool ParseHistoryLine(const std::string& line, HistoryEntry* entry)
{
    Fields fields;
    if (!fields.Parse(line)) return false;
    entry->when = fields.Get("when");
    entry->program = fields.Get("program");
    entry->type = Number(fields.Get("type"));
    const std::string result = fields.Get("result");
    bool known = false;
    for (InstallResult candidate : kResults)
        if (result == InstallResultName(candidate)) {
            entry->result = candidate;
            known = true;
        }
    const std::string steps = fields.Get("steps");
    const size_t slash = steps.find('/');
    if (!known || slash == std::string::npos) return false;
    entry->stepsDone = static_cast<int>(Number(steps.substr(0, slash)));
    entry->steps = static_cast<int>(Number(steps.substr(slash + 1)));
    entry->before = GetLines(fields, "before.");
    entry->after = GetLines(fields, "after.");
    entry->manifest = fields.Get("manifest");
    entry->key = fields.Get("key");
    entry->id = fields.Get("id");
    return true;
}

std::string StepLine(const std::string& id, int stepNumber)
{
    Fields fields;
    fields.Add("id", id);
    fields.Add("step", std::to_string(stepNumber));
    return fields.Line();
}

// The record's text: a head line, a line per file, then the check of all of them.
std::string RecordText(const InstallRecord& record)
{
    Fields head;
    head.Add("when", record.when);
    head.Add("program", record.program);
    head.Add("type", std::to_string(record.type));
    AddLines(head, "", record.lines);
    head.Add("manifest", record.manifest);
    std::string body = head.Line();
    for (const RecordedFile& file : record.files) {
        Fields line;
        line.Add("file", WideToUtf8(file.name));
        line.Add("bytes", std::to_string(file.bytes));
        line.Add("sha256", file.sha256);
        body += line.Line();
    }
    return body + "check=" + CheckOf(body) + "\n";
}

uint64_t ExistingBytes(const std::wstring& path)
{
    FoundEntry entry;
    return FindEntry(path.c_str(), &entry) && !entry.IsFolder() ? entry.bytes : 0;
}

// A cut while the step file is written leaves it empty or short: the history's figure stands.
int StepOf(const HistoryEntry& entry)
{
    std::string text;
    Fields fields;
    if (!ReadSmallFile(kStepFile, kMaxStateBytes, &text) || text.empty() || text.back() != '\n' ||
        !fields.Parse(text.substr(0, text.size() - 1)) || fields.Get("id") != entry.id)
        return entry.stepsDone;
    return std::max(entry.stepsDone, static_cast<int>(Number(fields.Get("step"))));
}

} // namespace

const char* InstallResultName(InstallResult result)
{
    switch (result) {
    case InstallResult::Running:
        return "running";
    case InstallResult::Ok:
        return "ok";
    case InstallResult::Failed:
        return "failed";
    case InstallResult::Stopped:
        return "stopped";
    }
    return "";
}

std::string LocalTimeText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return text;
}

std::vector<RecordedFile> HashInstalledFiles(const HashProgress& progress,
                                             const std::vector<RecordedFile>& known)
{
    std::vector<RecordedFile> files;
    for (const FoundEntry& entry : FindEntries(kInstallFolderAll))
        if (!entry.IsFolder()) files.push_back({entry.name, entry.bytes, std::string()});
    std::sort(files.begin(), files.end(),
              [](const RecordedFile& a, const RecordedFile& b) { return NameOrder()(a.name, b.name); });
    for (RecordedFile& file : files)
        for (const RecordedFile& told : known)
            if (SameName(told.name, file.name) && told.bytes == file.bytes) file.sha256 = told.sha256;
    uint64_t total = 0, before = 0;
    for (const RecordedFile& file : files)
        if (file.sha256.empty()) total += file.bytes;
    FileHasher hasher;
    for (RecordedFile& file : files) {
        if (!file.sha256.empty()) continue;
        BYTE digest[kSha256Size];
        const std::wstring path = std::wstring(kInstallFolder) + file.name;
        auto heard = [&](uint64_t done) {
            return progress(file.name, before + done, std::max(total, before + done));
        };
        // A file that cannot be read is recorded without a hash: verify names it.
        if (progress ? hasher.Hash(path.c_str(), digest, heard) : hasher.Hash(path.c_str(), digest))
            file.sha256 = DigestHex(digest);
        before += file.bytes;
    }
    return files;
}

std::vector<uint64_t> RecordFolderWrites(const std::vector<std::wstring>& installed)
{
    // Each value at its longest: a version line is what the upgrader's screen holds, at most 4
    // UTF-8 bytes a character once escaped (two backslashes escape to four); the programs name
    // themselves in a short word.
    const std::string line(2 * (kLineLength - 1), '\\');
    const std::string when = LocalTimeText(), digest(2 * kSha256Size, 'f');
    const RecordedLines lines{line, line, line};
    InstallRecord record;
    record.when = when;
    record.program = std::string(32, 'p');
    record.type = UINT32_MAX;
    record.lines = lines;
    record.manifest = digest;
    for (const std::wstring& name : installed)
        record.files.push_back({name, UINT64_MAX, digest});

    HistoryEntry entry;
    entry.when = when;
    entry.program = record.program;
    entry.type = record.type;
    entry.before = entry.after = lines;
    entry.stepsDone = entry.steps = kMaxPlanSteps;
    entry.manifest = digest;
    entry.key = std::string(kFingerprintDigits, 'f');
    entry.id = when + " ffffffff";
    // The history is written again with this install's entry added; the entries it keeps are
    // written as they were read, but for an unfinished one whose step figure may gain digits.
    const uint64_t history = std::max(ExistingBytes(kHistoryFile),
                                      ExistingBytes(std::wstring(kHistoryFile) + kReplacementSuffix)) +
                             HistoryLine(entry).size() + std::to_string(kMaxPlanSteps).size();
    return {RecordText(record).size(), history, StepLine(entry.id, kMaxPlanSteps).size()};
}

bool ReadInstallRecord(InstallRecord* record)
{
    std::string text;
    if (!ReadReplaced(kRecordFile, &text)) return false;
    std::vector<std::string> lines = Lines(text);
    // The last line checks the whole record: a record cut short is no record.
    if (lines.empty()) return false;
    const std::string last = lines.back();
    lines.pop_back();
    std::string body;
    for (const std::string& line : lines)
        body += line + "\n";
    if (last != "check=" + CheckOf(body)) return false;
    *record = InstallRecord();
    for (const std::string& line : lines) {
        Fields fields;
        if (!fields.Parse(line)) return false;
        if (!fields.Get("file").empty()) {
            RecordedFile file;
            file.name = Utf8ToWide(fields.Get("file"));
            file.bytes = std::strtoull(fields.Get("bytes").c_str(), nullptr, 10);
            file.sha256 = fields.Get("sha256");
            record->files.push_back(file);
            continue;
        }
        record->when = fields.Get("when");
        record->program = fields.Get("program");
        record->type = Number(fields.Get("type"));
        record->lines = GetLines(fields, "");
        record->manifest = fields.Get("manifest");
    }
    return true;
}

std::vector<HistoryEntry> ReadInstallHistory()
{
    std::vector<HistoryEntry> entries;
    std::string text;
    if (!ReadReplaced(kHistoryFile, &text)) return entries;
    for (const std::string& line : Lines(text)) {
        HistoryEntry entry;
        if (ParseHistoryLine(line, &entry)) entries.push_back(entry);
    }
    if (!entries.empty() && entries.back().result == InstallResult::Running)
        entries.back().stepsDone = StepOf(entries.back());
    return entries;
}

bool FindUnfinishedInstall(HistoryEntry* entry)
{
    const std::vector<HistoryEntry> entries = ReadInstallHistory();
    if (entries.empty()) return false;
    const HistoryEntry& last = entries.back();
    if (last.result != InstallResult::Running && last.result != InstallResult::Stopped) return false;
    *entry = last;
    if (last.result == InstallResult::Running) entry->stepsDone = StepOf(last);
    return true;
}

void InstallJournal::Begin(const HistoryEntry& entry)
{
    entries_ = ReadInstallHistory();
    entries_.push_back(entry);
    char id[32];
    std::snprintf(id, sizeof id, "%08lx", static_cast<unsigned long>(GetTickCount()));
    entries_.back().id = entry.when + " " + id;
    if (entries_.size() > kHistoryLength)
        entries_.erase(entries_.begin(), entries_.end() - static_cast<ptrdiff_t>(kHistoryLength));
    begun_ = true;
    Write();
}

void InstallJournal::StepDone(int stepNumber)
{
    if (!begun_) return;
    entries_.back().stepsDone = stepNumber;
    const std::string line = StepLine(entries_.back().id, stepNumber);
    HANDLE file =
        CreateFileW(kStepFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

void InstallJournal::End(InstallResult result, const InstallRecord* record)
{
    if (!begun_) return;
    if (record) ReplaceFileContent(kRecordFile, RecordText(*record));
    entries_.back().result = result;
    // The history now holds the steps done: the step file is no longer read. A cut before it
    // goes leaves one that names an entry that is not running, which nothing reads; a history
    // that could not be written still says running, and the step file still tells how far.
    if (Write()) DeleteFileW(kStepFile);
    begun_ = false;
}

bool InstallJournal::Write()
{
    std::string text;
    for (const HistoryEntry& entry : entries_)
        text += HistoryLine(entry);
    return ReplaceFileContent(kHistoryFile, text);
}
