// What `zorvcard inspect` and `zorvcard install` tell: one report, filled by either command and
// printed as text or as JSON. A new line of the report is one field here and one line in each
// printer.
#pragma once

#include "engine/InstallObserver.h"
#include "engine/InstallRecord.h"
#include "engine/PlanTables.h"
#include "engine/PreInstallCheck.h"

#include <string>
#include <vector>

// One step as reported: what inspect foresees or what install did.
struct ReportStep {
    StepKind kind;
    std::string source, destination, pattern; // empty: not applicable
    int present = -1;                         // -1: not applicable
    int result = kStepNotRun;
    uint64_t bytes = 0; // install: the bytes it copied, and the seconds it took
    double seconds = 0;
};

struct ReportFigures {
    uint64_t bytes = 0;
    double seconds = 0;
};

struct CardReport {
    bool withResults = false; // install: each step's result
    DWORD updateType = 0;
    std::string updateTypeName; // "Zorv_smart + car_scv (full)"
    bool packageFound = false;
    bool testCard = false;
    RecordedLines offered, installed; // the three lines of each box of the main screen
    std::vector<ReportStep> plan;
    PreInstallFailures checkFailures; // inspect: those install would meet; install: those it met
    std::vector<std::string> warnings;
    // install: the bytes and seconds of the card's check, the steps, the record and the whole run
    bool timed = false;
    ReportFigures check, install, record, run;
    const char* result = "ok"; // ok, no package, check failed, step failed or stopped
    std::string summary;       // the outcome in words, for people
};

// One line per failure: "\Storage Card\ZORV\car_mr.dll: missing from the card", the room with
// its figures, a manifest failure with its line, a card record's with its cause.
std::vector<std::string> CheckFailureTexts(const PreInstallFailures& failures);

void PrintReportText(const CardReport& report);
void PrintReportJson(const CardReport& report);
