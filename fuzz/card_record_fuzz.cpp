// libFuzzer target for the card record reader: any bytes, as a card's CARDINFO.txt could hold.
//
// What parses is sound (a type with a plan, names without folders or wildcards) and is written
// back; that text must parse again to the same record, so a record make writes always reads back.
#include "engine/CardRecord.h"
#include "engine/PlanTables.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void Broken(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    __builtin_trap();
}

bool SoundName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L"..") return false;
    for (wchar_t c : name)
        if (c < 0x20 || c == L'/' || c == L'\\' || c == L'*' || c == L'?') return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CardRecord record;
    int badLine = 0;
    if (!ParseCardRecord(bytes, &record, &badLine)) {
        if (badLine < 1) Broken("a refused record names no line");
        return 0;
    }
    if (badLine != 0) Broken("a record that parses names a bad line");
    if (!FindInstallPlan(record.type)) Broken("a record names a type without a plan");
    if (!record.program.empty() && !SoundName(record.program)) Broken("an unsound program name");
    for (const std::wstring& image : record.firmware)
        if (!SoundName(image)) Broken("an unsound image name");
    for (const CardRecordSize& file : record.sizes)
        if (!SoundName(file.name)) Broken("an unsound file name");
    const std::string first = CardRecordText(record);
    CardRecord again;
    if (!ParseCardRecord(first, &again, &badLine) || CardRecordText(again) != first)
        Broken("a written record does not read back as written");
    return 0;
}
