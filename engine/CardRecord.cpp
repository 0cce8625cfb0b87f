// The card record compared with the card before an upgrade changes anything.
#include "CardRecord.h"

#include "FileNames.h"
#include "FileOperations.h"
#include "Manifest.h"
#include "PlanTables.h"

#include "detection/Probe.h"
#include "detection/VehicleTables.h"
#include "package/PackageNames.h"

#include "common/text_encoding.h"

namespace {

// "200 MiB", "8.4 KiB", "512 bytes": sizes as the card tool shows them.
std::wstring SizeWords(uint64_t bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_wstring(bytes) + L" bytes";
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    std::string number;
    if (value >= 10) {
        number = std::to_string(static_cast<uint64_t>(value + 0.5));
    } else {
        const uint64_t tenths = static_cast<uint64_t>(value * 10 + 0.5);
        number = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
    }
    return Utf8ToWide(number + " " + kUnits[unit]);
}

// The names a plan installs by name: program, then libraries.
std::vector<std::wstring> PlanNames(const InstallPlan* plan)
{
    std::vector<std::wstring> names;
    if (plan)
        for (const wchar_t* name : PlanFileNames(*plan))
            names.push_back(name);
    return names;
}

// The card's names select `selected` and not the recorded type: the files that make them do so.
RecordCheckFailure OtherTypeFailure(const CardRecord& record, DWORD selected)
{
    const std::vector<std::wstring> recorded = PlanNames(FindInstallPlan(record.type));
    std::vector<std::wstring> missing, leftover, folders;
    for (const std::wstring& name : recorded)
        if (!ProbeExists((kCardFolder + name).c_str())) missing.push_back(name);
    // A folder of such a name counts for the detection as a file does.
    for (const std::wstring& name : PlanNames(FindInstallPlan(selected))) {
        FoundEntry entry;
        if (Listed(recorded, name) || !FindEntry((kCardFolder + name).c_str(), &entry)) continue;
        (entry.IsFolder() ? folders : leftover).push_back(name);
    }
    auto clause = [](const std::vector<std::wstring>& names, const wchar_t* one, const wchar_t* several) {
        std::wstring text;
        for (const std::wstring& name : names)
            text += (text.empty() ? L"" : L", ") + name;
        return text + (names.size() == 1 ? one : several);
    };
    std::wstring cause;
    if (!missing.empty()) cause = clause(missing, L" is missing", L" are missing");
    if (!leftover.empty())
        cause += (cause.empty() ? L"" : L"; ") +
                 clause(leftover, L" is left from another card", L" are left from another card");
    if (!folders.empty())
        cause += (cause.empty() ? L"" : L"; ") +
                 clause(folders, L" is a folder on the card", L" are folders on the card");
    RecordCheckFailure failure;
    failure.problem = RecordProblem::OtherType;
    failure.name = !missing.empty()    ? missing[0]
                   : !leftover.empty() ? leftover[0]
                   : !folders.empty()  ? folders[0]
                                       : kCardRecordName;
    failure.text = L"made for " + TypeWithVehicle(record.type) + L", selects " +
                   (selected ? TypeWithVehicle(selected) : std::wstring(L"no package")) +
                   (cause.empty() ? L"" : L": " + cause);
    return failure;
}

} // namespace

std::wstring TypeWithVehicle(DWORD type)
{
    std::wstring text = L"type " + std::to_wstring(type);
    const OfferedRow* row = FindOfferedRow(type);
    if (row && row->vehicle) text += std::wstring(L" ") + row->vehicle;
    return text;
}

bool ReadCardRecord(const wchar_t* folder, CardRecord* record, bool* found, int* badLine)
{
    *badLine = 0;
    const std::wstring path = std::wstring(folder) + kCardRecordName;
    *found = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!*found) return false;
    std::string text;
    return ReadSmallFile(path.c_str(), kMaxCardRecordBytes, &text) && ParseCardRecord(text, record, badLine);
}

bool CheckCardRecord(DWORD selectedType, bool* found, std::vector<RecordCheckFailure>* failures,
                     CardRecord* read)
{
    failures->clear();
    CardRecord own;
    CardRecord& record = read ? *read : own;
    int badLine = 0;
    if (!ReadCardRecord(kCardFolder, &record, found, &badLine)) {
        record = CardRecord();
        if (!*found) return true;
        RecordCheckFailure failure;
        failure.problem = RecordProblem::Unusable;
        failure.name = kCardRecordName;
        failure.text = L"the card record cannot be read or parsed" +
                       (badLine ? L" (line " + std::to_wstring(badLine) + L")" : std::wstring());
        failure.line = badLine;
        failures->push_back(failure);
        return false;
    }
    // Spent: what it was made with has left it (a firmware-only card is selected by its images:
    // selecting nothing, they have gone).
    if (selectedType == 0) {
        bool left = false;
        for (const std::wstring& name : PlanNames(FindInstallPlan(record.type)))
            left = left || ProbeExists((kCardFolder + name).c_str());
        if (!left) {
            failures->push_back({RecordProblem::Spent, kCardRecordName,
                                 L"made for " + TypeWithVehicle(record.type) +
                                     L", holds no package now: it was installed in move mode; make it again",
                                 0});
            return false;
        }
    }
    const InstallPlan* selected = FindInstallPlan(selectedType);
    std::vector<std::wstring> named; // files a failure already names
    if (record.type != selectedType) {
        failures->push_back(OtherTypeFailure(record, selectedType));
        named = PlanNames(FindInstallPlan(record.type));
    }
    // The plan's own check names a program or library that is missing.
    for (const std::wstring& name : PlanNames(selected))
        named.push_back(name);

    for (const CardRecordSize& size : record.sizes) {
        FoundEntry entry;
        if (!FindEntry((kCardFolder + size.name).c_str(), &entry) || entry.IsFolder()) {
            if (!Listed(named, size.name))
                failures->push_back({RecordProblem::FileMissing, size.name,
                                     size.name + L" is missing: the card was made with it", 0});
            continue;
        }
        const uint64_t bytes = entry.bytes;
        if (bytes == size.bytes) continue;
        std::wstring has = SizeWords(bytes), had = SizeWords(size.bytes);
        if (has == had) {
            has = std::to_wstring(bytes) + L" bytes";
            had = std::to_wstring(size.bytes) + L" bytes";
        }
        failures->push_back(
            {RecordProblem::SizeDiffers, size.name,
             size.name + L" has " + has + L", the card was made with " + had +
                 (bytes < size.bytes ? L": cut short" : L": not the file the card was made with"),
             0});
    }

    // Each firmware pattern must install the image the card was made with.
    const FirmwareSetRow* set =
        selected && record.type == selectedType ? FindFirmwareSet(selected->firmware) : nullptr;
    for (int i = 0; set && i < kMaxSetPatterns; ++i) {
        const wchar_t* pattern = set->patterns[i];
        CString chosen;
        if (!pattern || !FindFirmwareImage(pattern, &chosen) || Listed(record.firmware, chosen.Str()))
            continue;
        std::wstring made;
        for (const std::wstring& name : CardMatches(pattern))
            if (Listed(record.firmware, name)) made = name;
        failures->push_back({RecordProblem::OtherImage, chosen.Str(),
                             std::wstring(pattern) + L" installs " + chosen.Str() +
                                 (made.empty() ? L", the card was made without it"
                                               : L" first, the card was made with " + made),
                             0});
    }
    return failures->empty();
}

void LogRecordCheckFailures(const std::vector<RecordCheckFailure>& failures)
{
    const CString path = CString(kCardFolder) + kCardRecordName;
    for (const RecordCheckFailure& failure : failures)
        NKDbgPrintfW(L"%s\tcard record check fail: %s !!! \r\n", static_cast<const wchar_t*>(path),
                     failure.text.c_str());
}
