// The card record's text: read strictly (it is card input like any other) and written as the
// reader reads it back. Apart from the checks, so that the reader stands alone (its fuzz target).
#include "CardRecord.h"

#include "FileNames.h"
#include "PlanTables.h"

#include "common/text_encoding.h"

namespace {

// As the dialog's line buffers hold them, terminator aside.
constexpr size_t kMaxValueChars = 259;
// A name the card folder's paths still hold whole.
constexpr size_t kMaxNameChars = 200;

bool IsRecordName(const std::wstring& name)
{
    if (name.empty() || name.size() > kMaxNameChars || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\' || c == L'*' || c == L'?') return false;
    return true;
}

bool IsRecordValue(const std::wstring& value)
{
    if (value.size() > kMaxValueChars) return false;
    for (wchar_t c : value)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool ParseDecimal(const std::string& text, size_t maxDigits, uint64_t* value)
{
    if (text.empty() || text.size() > maxDigits || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (result > (UINT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

// One "key = value" line into the record; `seen` collects the single keys met so far.
bool ParseLine(const std::string& line, CardRecord* record, std::vector<std::string>* seen)
{
    const size_t equals = line.find(" = ");
    if (equals == std::string::npos || equals == 0) return false;
    const std::string key = line.substr(0, equals), rawValue = line.substr(equals + 3);
    std::wstring value;
    if (!Utf8ToWideStrict(rawValue, &value) || !IsRecordValue(value)) return false;

    if (key.compare(0, 5, "size ") == 0) {
        CardRecordSize size;
        if (!Utf8ToWideStrict(key.substr(5), &size.name) || !IsRecordName(size.name) ||
            !ParseDecimal(rawValue, 20, &size.bytes))
            return false;
        for (const CardRecordSize& other : record->sizes)
            if (SameName(other.name, size.name)) return false;
        record->sizes.push_back(size);
        return true;
    }
    if (key == "firmware") {
        if (!IsRecordName(value) || Listed(record->firmware, value)) return false;
        record->firmware.push_back(value);
        return true;
    }
    for (const std::string& other : *seen)
        if (other == key) return false;
    seen->push_back(key);
    if (key == "type") {
        uint64_t type = 0;
        if (!ParseDecimal(rawValue, 3, &type) || !FindInstallPlan(static_cast<DWORD>(type))) return false;
        record->type = static_cast<DWORD>(type);
    } else if (key == "program") {
        if (!IsRecordName(value)) return false;
        record->program = value;
    } else if (key == "vehicle") {
        record->vehicle = value;
    } else if (key == "app version") {
        record->appVersion = value;
    } else if (key == "fw version") {
        record->fwVersion = value;
    } else if (key == "tool") {
        record->tool = value;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool ParseCardRecord(const std::string& text, CardRecord* record, int* badLine)
{
    *record = CardRecord();
    *badLine = 0;
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int number = 0;
    std::vector<std::string> seen;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (!ParseLine(line, record, &seen)) {
            *badLine = number;
            return false;
        }
    }
    if (record->type == 0) {
        *badLine = number ? number : 1;
        return false;
    }
    return true;
}

std::string CardRecordText(const CardRecord& record)
{
    std::string text = "# What this card was made for; the upgrade checks the card against it.\n";
    text += "type = " + std::to_string(record.type) + "\n";
    text += "vehicle = " + WideToUtf8(record.vehicle) + "\n";
    text += "app version = " + WideToUtf8(record.appVersion) + "\n";
    text += "fw version = " + WideToUtf8(record.fwVersion) + "\n";
    if (!record.program.empty()) text += "program = " + WideToUtf8(record.program) + "\n";
    for (const std::wstring& image : record.firmware)
        text += "firmware = " + WideToUtf8(image) + "\n";
    for (const CardRecordSize& size : record.sizes)
        text += "size " + WideToUtf8(size.name) + " = " + std::to_string(size.bytes) + "\n";
    if (!record.tool.empty()) text += "tool = " + WideToUtf8(record.tool) + "\n";
    return text;
}

const char* RecordProblemCode(RecordProblem problem)
{
    switch (problem) {
    case RecordProblem::Unusable:
        return "record-unusable";
    case RecordProblem::OtherType:
        return "record-other-type";
    case RecordProblem::SizeDiffers:
        return "record-size-differs";
    case RecordProblem::FileMissing:
        return "record-file-missing";
    case RecordProblem::OtherImage:
        return "record-other-image";
    case RecordProblem::Spent:
        return "spent-card";
    }
    return "";
}
