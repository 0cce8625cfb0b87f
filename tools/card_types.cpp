// zorvcard types: every update type and what it installs, read from the engine's own tables.
#include "card_tool.h"

#include "detection/DetectionTable.h"
#include "detection/VehicleTables.h"
#include "package/PackageNames.h"
#include "engine/PlanTables.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Joins the engine's tables into one description per update type and prints it as text or JSON.
// RunTypes reads the arguments, walks the install plans and has FindTypeFacts gather the plan,
// probe, vehicle, program and firmware rows of each type. TypeText and TypeJson then render those
// facts; both dereference the plan and the probe unchecked, so they may only be given facts for
// which FindTypeFacts returned true. The other rows may be null, and the renderers test for that.
const char* ShapeName(PlanShape shape)
{
    switch (shape) {
    case PlanShape::ProgramOnly:
        return "program-only";
    case PlanShape::Full:
        return "full";
    case PlanShape::SingleProgram:
        return "single-program";
    case PlanShape::FirmwareOnly:
        return "firmware-only";
    }
    return "";
}

// A null set gives an empty list, and null entries within a set are skipped.
std::vector<std::string> Patterns(const FirmwareSetRow* set)
{
    std::vector<std::string> patterns;
    if (set)
        for (const wchar_t* pattern : set->patterns)
            if (pattern) patterns.push_back(Utf8(pattern));
    return patterns;
}

// ASCII letters in lower case: a search ignores their case (Korean has none).
std::string Lowered(std::string text)
{
    // Works byte by byte on UTF-8: the bytes of a Korean character all lie above the ASCII range,
    // so they pass through unchanged.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

// Option-store writes of the plan: the program's zorvtype code and its install kind; every other
// file installed sets the install kind to 1.
std::string OptionStoreText(const TypeFacts& f)
{
    // Large enough for the longer format with 32-bit numbers at their widest: 92 characters and
    // the terminator.
    char text[96];
    if (f.zorvType)
        std::snprintf(text, sizeof text, "%u = %d, %u = %d after the program, 1 after any other file",
                      static_cast<unsigned>(kZorvTypeAddress), f.zorvType->code,
                      static_cast<unsigned>(kInstallKindAddress), f.zorvType->installKind);
    else
        std::snprintf(text, sizeof text, "%u = 1 after each image; %u unchanged",
                      static_cast<unsigned>(kInstallKindAddress), static_cast<unsigned>(kZorvTypeAddress));
    return text;
}

void TypeJson(JsonWriter& json, const TypeFacts& f)
{
    std::vector<std::string> libraries;
    // Compares pointers, not text: the program is kept out of the libraries only where
    // PlanFileNames returns the plan's own pointer for it. TypeText makes its list the same way.
    for (const wchar_t* name : PlanFileNames(*f.plan))
        if (name != f.plan->program) libraries.push_back(Utf8(name));
    auto optional = [](JsonWriter& out, const wchar_t* text) {
        if (text)
            out.String(Utf8(text));
        else
            out.Null();
    };
    json.BeginObject();
    json.Key("type").Number(f.type);
    json.Key("selected_by").BeginObject();
    json.Key("name").String(Utf8(f.probe->name));
    json.Key("probe").Number(f.probeNumber);
    json.Key("kind").String(ProbeKindName(static_cast<int>(f.probe->kind)));
    // The key is written while the argument is evaluated, and the lambda then adds the text or
    // null, so the key is present even when there is no group.
    optional(json.Key("group"), f.groupProgram);
    json.End();
    optional(json.Key("vehicle"), f.offered ? f.offered->vehicle : nullptr);
    const char* english = f.offered ? EnglishVehicleName(f.offered->vehicle) : nullptr;
    json.Key("vehicle_english");
    if (english)
        json.String(english);
    else
        json.Null();
    json.Key("shape").String(ShapeName(f.plan->shape));
    optional(json.Key("program"), f.plan->program);
    json.Key("libraries").StringList(libraries);
    optional(json.Key("firmware_set"), f.firmware ? f.firmware->name : nullptr);
    json.Key("firmware_patterns").StringList(Patterns(f.firmware));
    optional(json.Key("marker"), f.zorvType ? f.zorvType->marker : nullptr);
    // Keyed by the option store's addresses.
    const std::string zorvType = "option_" + std::to_string(kZorvTypeAddress);
    const std::string installKind = "option_" + std::to_string(kInstallKindAddress);
    json.Key(zorvType.c_str());
    if (f.zorvType)
        json.Number(f.zorvType->code);
    else
        json.Null();
    // Without a program row the kind is 1, the value OptionStoreText gives for the same case.
    json.Key(installKind.c_str()).Number(f.zorvType ? f.zorvType->installKind : 1);
    json.End();
}

// This text is also what --search looks through, so a change of wording or labels changes which
// types a search finds: "firmware:" matches the types that have a firmware set.
std::string TypeText(const TypeFacts& f)
{
    std::string out = "type " + std::to_string(f.type);
    if (f.offered && f.offered->vehicle) out += "  " + VehicleText(f.offered->vehicle);
    out += "\n  selected by:   " + Utf8(f.probe->name);
    if (f.groupProgram) out += " with " + Utf8(f.groupProgram);
    out += " (probe " + std::to_string(f.probeNumber) + ": " +
           ProbeKindWords(static_cast<int>(f.probe->kind)) + ")\n";
    out += std::string("  plan:          ") + ShapeName(f.plan->shape) + "\n";
    if (f.plan->program)
        out += "  program:       " + Utf8(f.plan->program) + " -> " + Utf8(kInstalledProgram) + "\n";
    std::vector<std::string> libraries;
    for (const wchar_t* name : PlanFileNames(*f.plan))
        if (name != f.plan->program) libraries.push_back(Utf8(name));
    if (!libraries.empty()) out += "  libraries:     " + Joined(libraries) + "\n";
    if (f.firmware)
        out += "  firmware:      " + Utf8(f.firmware->name) + ": " + Joined(Patterns(f.firmware)) + "\n";
    if (f.zorvType && f.zorvType->marker) out += "  marker:        " + Utf8(f.zorvType->marker) + "\n";
    out += "  option store:  " + OptionStoreText(f) + "\n";
    return out;
}

// Each kind of probe: its name in the tools' output, and how it decides in plain words.
const struct {
    ProbeKind kind;
    const char* name;
    const char* words;
} kProbeKindTexts[] = {
    {ProbeKind::Group, "group", "the program of a group: the first group whose program is found decides"},
    {ProbeKind::Option, "option", "assigns its type when found, and the detection goes on"},
    {ProbeKind::FirstOf, "first-of", "the first of its list found assigns its type"},
    {ProbeKind::FirstOfEnds, "first-of-ends",
     "the first of its list found assigns its type and ends the detection"},
    {ProbeKind::Alone, "alone", "assigns its type when found and ends the detection"},
    {ProbeKind::End, "end", "ends its group"},
};

} // namespace

const char* ProbeKindWords(int kind)
{
    for (const auto& text : kProbeKindTexts)
        if (static_cast<int>(text.kind) == kind) return text.words;
    // Empty text, not null, for an unknown kind: TypeText appends the result directly.
    return "";
}

const char* ProbeKindName(int kind)
{
    for (const auto& text : kProbeKindTexts)
        if (static_cast<int>(text.kind) == kind) return text.name;
    return "";
}

// Resets `facts` first, so nothing of an earlier type remains. It is false without a plan, and
// also when a plan exists but no probe assigns the type; in that second case the other fields are
// already filled, so the result must be checked before they are used.
bool FindTypeFacts(DWORD type, TypeFacts* facts)
{
    *facts = TypeFacts();
    facts->plan = FindInstallPlan(type);
    if (!facts->plan) return false;
    facts->type = static_cast<WORD>(type);
    const wchar_t* group = nullptr;
    int number = 0;
    for (size_t i = 0; i < kDetectionOrderSize; ++i) {
        const DetectionProbe& probe = kDetectionOrder[i];
        if (probe.kind == ProbeKind::End) {
            group = nullptr;
            continue;
        }
        // End rows have been skipped by now, so they take no number. For the order Group A, Option
        // B, End, Alone C the numbers are 1, 2 and 3; B belongs to group A, and C to none because
        // End cleared the group.
        ++number;
        if (probe.kind == ProbeKind::Group) group = probe.name;
        // The first probe with this value wins, as the loop stops there.
        if (probe.value == type) {
            facts->probe = &probe;
            facts->probeNumber = number;
            facts->groupProgram =
                probe.kind == ProbeKind::Group || probe.kind == ProbeKind::Alone ? nullptr : group;
            break;
        }
    }
    facts->offered = FindOfferedRow(type);
    // A plan without a program keeps zorvType null. Here the names are compared as text, and as
    // the loop runs to its end, the last matching row would count if there were several.
    if (facts->plan->program)
        for (size_t i = 0; i < kZorvTypeRowCount; ++i)
            if (std::wstring(kZorvTypeRows[i].program) == facts->plan->program)
                facts->zorvType = &kZorvTypeRows[i];
    facts->firmware = FindFirmwareSet(facts->plan->firmware);
    return facts->probe != nullptr;
}

int RunTypes(const std::vector<std::string>& args)
{
    bool json = false, searching = false;
    // 0 stands for "no number given"; the argument "0" cannot be mistaken for it, since type 0 has
    // no plan and is refused below.
    long only = 0;
    std::string search;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--search" && i + 1 < args.size() && !searching) {
            searching = true;
            // Takes the next argument whatever it looks like, so "--search --json" searches for
            // the text "--json". A second --search, or one with nothing after it, ends as an
            // unexpected argument.
            search = args[++i];
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos && only == 0 &&
                   arg.size() <= 3) {
            // At most three digits get here, so the conversion cannot overflow, and leading zeros
            // are harmless: "007" is type 7.
            only = std::strtol(arg.c_str(), nullptr, 10);
            TypeFacts facts;
            if (!FindTypeFacts(static_cast<DWORD>(only), &facts)) {
                std::fprintf(
                    stderr, "zorvcard types: %s is not an update type with a plan (1 to 112 but 69 and 78)\n",
                    arg.c_str());
                return kExitUsage;
            }
        } else {
            std::fprintf(stderr, "zorvcard types: unexpected argument \"%s\" (see zorvcard --help)\n",
                         arg.c_str());
            return kExitUsage;
        }
    }
    // Tested after the loop because the number and the search may come in either order.
    if (searching && (only || search.empty())) {
        std::fprintf(stderr, "zorvcard types: --search takes a text, and not beside a type number\n");
        return kExitUsage;
    }
    std::string out;
    bool any = false;
    JsonWriter list;
    list.BeginArray(JsonWriter::Layout::Lines);
    for (size_t i = 0; i < kInstallPlanCount; ++i) {
        TypeFacts facts;
        if (!FindTypeFacts(kInstallPlans[i].updateType, &facts)) continue;
        if (only && facts.type != only) continue;
        // Built for JSON output too, because the search reads this text; both forms therefore list
        // the same types.
        const std::string text = TypeText(facts);
        if (searching && Lowered(text).find(Lowered(search)) == std::string::npos) continue;
        if (json)
            TypeJson(list, facts);
        else
            out += (out.empty() ? "" : "\n") + text;
        any = true;
    }
    list.End();
    if (searching && !any) {
        std::fprintf(stderr, "zorvcard types: no update type mentions \"%s\"\n", search.c_str());
        // The array is empty but complete, so a program reading stdout still gets valid JSON while
        // the message goes to stderr.
        if (json) Write(list.Text());
        return kExitNoPackage;
    }
    Write(json ? list.Text() : out);
    return kExitOk;
}
