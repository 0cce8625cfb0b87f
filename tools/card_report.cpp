/*
 * Turns a filled CardReport into output, as aligned text for people or as JSON for programs. Both
 * printers only read the report, build their whole output in memory and pass it to Write in one
 * call at the end. The JSON lists the failures of the pre-install check as objects in one array.
 * The text printer does not list them: CheckFailureTexts renders the same failures, in the same
 * order, as one line each.
 */
#include "card_report.h"

#include "card_tool.h"

#include "package/PackageNames.h"

#include "common/text_encoding.h"

#include <cstdio>
#include <utility>

namespace {

// A step that was never reached still holds kStepNotRun, which ends in the default here like any
// value without a case.
const char* ResultName(int result)
{
    switch (result) {
    case kStepDone:
        return "done";
    case kStepFailed:
        return "failed";
    case kStepNoMatch:
        return "no match";
    default:
        return "not run";
    }
}

std::string LinesText(const RecordedLines& lines)
{
    // The vehicle with its English meaning, where it has one.
    return "  vehicle:      " + VehicleText(Utf8ToWide(lines.vehicle).c_str()) + "\n" +
           "  app version:  " + lines.appVersion + "\n" + "  fw version:   " + lines.fwVersion + "\n";
}

} // namespace

// Writes the object only, so the key must come first, as in PrintReportJson, which passes on the
// writer that Key returns. The vehicle goes out as recorded, without the English meaning that
// LinesText adds.
void WriteLinesJson(JsonWriter& json, const RecordedLines& lines)
{
    json.BeginObject();
    json.Key("vehicle").String(lines.vehicle);
    json.Key("app_version").String(lines.appVersion);
    json.Key("fw_version").String(lines.fwVersion);
    json.End();
}

std::vector<std::string> CheckFailureTexts(const PreInstallFailures& failures)
{
    std::vector<std::string> texts;
    for (const RecordCheckFailure& failure : failures.record)
        texts.push_back(Utf8(kCardFolder) + Utf8(kCardRecordName) + ": " + WideToUtf8(failure.text));
    for (const FileCheckResult& failure : failures.manifest)
        texts.push_back(Utf8(kCardFolder) + WideToUtf8(failure.name) + ": " + FileCheckName(failure.check) +
                        (failure.line ? " (SHA256SUMS line " + std::to_string(failure.line) + ")" : ""));
    // A plan failure names its path in full, so no card folder is put in front. Only NoRoom has
    // figures to show.
    for (const PlanCheckFailure& failure : failures.plan) {
        std::string text = WideToUtf8(failure.path) + ": " + PlanProblemText(failure.problem);
        if (failure.problem == PlanProblem::NoRoom) text += ": " + RoomText(failure.need, failure.have);
        texts.push_back(text);
    }
    for (const std::string& text : SignatureFailureTexts(failures.signature))
        texts.push_back(text);
    return texts;
}

void PrintReportText(const CardReport& r)
{
    std::string out;
    out += "update type:    " + std::to_string(r.updateType) + " " + r.updateTypeName + "\n";
    out += std::string("package found:  ") + (r.packageFound ? "yes" : "no") + "\n";
    out += std::string("test card:      ") +
           (r.testCard ? "yes (files are copied)" : "no (files are moved)") + "\n";
    // Without a package the text has no signature line, while the JSON has its signature object in
    // either case.
    if (r.packageFound) out += "signature:      " + SignatureStateLine(r.checkFailures.signature) + "\n";
    out += "offered:\n" + LinesText(r.offered);
    out += "installed:\n" + LinesText(r.installed);
    out += r.plan.empty() ? "plan:           none\n" : "plan:\n";
    int number = 0;
    for (const ReportStep& s : r.plan) {
        // Step 3 gives "  3. " and the name padded to 16 characters, 21 in all, so the details
        // line up up to step 9 and move one column from step 10. A name too long for the buffer is
        // cut, not written past its end.
        char head[32];
        std::snprintf(head, sizeof head, "  %d. %-16s", ++number, Utf8(StepKindName(s.kind)).c_str());
        out += head;
        // There is no default: a new StepKind without a case here prints its name and no details.
        switch (s.kind) {
        case StepKind::DeleteSettings:
        case StepKind::Clear:
            out += s.destination;
            break;
        case StepKind::Program:
        case StepKind::Library:
            out += s.source + " -> " + s.destination;
            // Three states: below 0 adds nothing, 0 adds "(missing)" and 1 adds "(present)".
            if (s.present >= 0) out += s.present ? " (present)" : " (missing)";
            break;
        case StepKind::Firmware:
            // The pattern is always shown. The source is printed only when present is above 0, so
            // both -1 and 0 read as "no match".
            out += s.pattern + ": ";
            out += s.present > 0 ? s.source + " -> " + s.destination : std::string("no match");
            break;
        }
        if (r.withResults) out += std::string("  [") + ResultName(s.result) + "]";
        out += "\n";
    }
    for (const std::string& warning : r.warnings)
        out += "warning:        " + warning + "\n";
    // The format ends in its own newline, so none is added after it. Figures are in tenths of a
    // second: 12.34 prints as "12.3 s".
    if (r.timed) {
        char took[160];
        std::snprintf(took, sizeof took,
                      "%.1f s: checking the card %.1f s, the steps %.1f s, the record %.1f s\n",
                      r.run.seconds, r.check.seconds, r.install.seconds, r.record.seconds);
        out += "took:           " + std::string(took);
    }
    out += "result:         " + r.summary + "\n";
    Write(out);
}

// End closes the innermost open object or array alike, so each Begin needs its End in the right
// place; one too few would nest all that follows a level too deep.
void PrintReportJson(const CardReport& r)
{
    JsonWriter json;
    json.BeginObject(JsonWriter::Layout::Lines);
    json.Key("update_type").Number(r.updateType);
    json.Key("update_type_name").String(r.updateTypeName);
    json.Key("package_found").Bool(r.packageFound);
    json.Key("test_card").Bool(r.testCard);
    WriteLinesJson(json.Key("offered"), r.offered);
    WriteLinesJson(json.Key("installed"), r.installed);
    WriteSignatureJson(json.Key("signature"), r.checkFailures.signature);
    json.Key("plan").BeginArray(JsonWriter::Layout::Lines);
    for (const ReportStep& s : r.plan) {
        json.BeginObject();
        json.Key("step").String(Utf8(StepKindName(s.kind)));
        // These keys are written for every step, with null where a field is empty, so a reader
        // finds the same set whatever the kind. Only result, bytes and seconds depend on the
        // report's flags.
        json.Key("source").StringOrNull(s.source);
        json.Key("destination").StringOrNull(s.destination);
        json.Key("pattern").StringOrNull(s.pattern);
        json.Key("present");
        // null, false and true stand for -1, 0 and 1: "not applicable" must stay apart from
        // "missing".
        if (s.present < 0)
            json.Null();
        else
            json.Bool(s.present != 0);
        if (r.withResults) json.Key("result").String(ResultName(s.result));
        if (r.timed) {
            json.Key("bytes").Number(static_cast<int64_t>(s.bytes));
            json.Key("seconds").Real(s.seconds, 3);
        }
        json.End();
    }
    json.End();
    // The array is written even when nothing failed. All four kinds of failure have "file" and
    // "problem"; the other keys depend on the kind.
    json.Key("check_failures").BeginArray();
    for (const RecordCheckFailure& failure : r.checkFailures.record) {
        json.BeginObject();
        json.Key("file").String(Utf8(kCardFolder) + WideToUtf8(failure.name));
        json.Key("problem").String(WideToUtf8(failure.text));
        json.Key("code").String(RecordProblemCode(failure.problem));
        json.End();
    }
    for (const FileCheckResult& failure : r.checkFailures.manifest) {
        json.BeginObject();
        json.Key("file").String(Utf8(kCardFolder) + WideToUtf8(failure.name));
        json.Key("problem").String(FileCheckName(failure.check));
        // Written even when it is 0, where the text form leaves the line out.
        json.Key("line").Number(failure.line);
        json.End();
    }
    for (const PlanCheckFailure& failure : r.checkFailures.plan) {
        json.BeginObject();
        json.Key("file").String(WideToUtf8(failure.path));
        json.Key("problem").String(PlanProblemText(failure.problem));
        if (failure.problem == PlanProblem::NoRoom) {
            json.Key("need").Number(static_cast<int64_t>(failure.need));
            json.Key("have").Number(static_cast<int64_t>(failure.have));
        }
        json.End();
    }
    // One check can give several entries here: one for the signature itself and one for each
    // unlisted file.
    for (const SignatureFailure& failure : SignatureFailures(r.checkFailures.signature)) {
        json.BeginObject();
        json.Key("file").String(failure.file);
        json.Key("problem").String(failure.problem);
        if (!failure.key.empty()) json.Key("key").String(failure.key);
        json.End();
    }
    json.End();
    json.Key("warnings").StringList(r.warnings);
    if (r.timed) {
        json.Key("times").BeginObject();
        // Pointers, so the figures are read in place. The order here is the order in the output,
        // and the names are the keys that readers look up.
        const std::pair<const char*, const ReportFigures*> phases[] = {
            {"check", &r.check}, {"install", &r.install}, {"record", &r.record}, {"run", &r.run}};
        for (const auto& phase : phases) {
            json.Key(phase.first).BeginObject();
            json.Key("bytes").Number(static_cast<int64_t>(phase.second->bytes));
            json.Key("seconds").Real(phase.second->seconds, 3);
            json.End();
        }
        json.End();
    }
    json.Key("result").String(r.result);
    json.End();
    Write(json.Text());
}
