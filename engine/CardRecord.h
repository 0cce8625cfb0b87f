// The card record "CARDINFO.txt": what a card was made for, written by zorvcard make beside the
// package and checked before an upgrade changes anything. A missing library or a file left from
// another card changes the type the names select; the record tells the card that its maker meant
// from the card it has become. UTF-8 "key = value" lines:
//
//   type = 3                          the update type the card was made for (required)
//   vehicle = 모닝(2세대)              the offered lines the card showed when it was made
//   app version = 3.2.0.15
//   fw version = A100-B 1.08
//   program = Zorv_mr.exe             the program file of the plan
//   firmware = A100_B_QN_P_1.08.bin   each firmware image chosen, one line each
//   size car_mr.dll = 2048            the bytes of every file the plan installs
//   tool = zorvcard 1.1.0             what made it
//
// Lines that begin with '#' and empty lines are passed over; any other line must be one of the
// above, each key once (firmware and size once per name).
#pragma once

#include "zplatform.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr const wchar_t* kCardRecordName = L"CARDINFO.txt";
// A record holds a dozen short lines; anything longer is not one.
constexpr DWORD kMaxCardRecordBytes = 16 * 1024;

struct CardRecordSize {
    std::wstring name; // a plain name in the card folder
    uint64_t bytes = 0;
};

struct CardRecord {
    DWORD type = 0;
    std::wstring vehicle, appVersion, fwVersion;
    std::wstring program;
    std::vector<std::wstring> firmware;
    std::vector<CardRecordSize> sizes;
    std::wstring tool;
};

// Parses the record's bytes strictly: valid UTF-8 (a leading byte order mark is passed over),
// CR LF or LF line ends, known keys only, names without folders or wildcards, decimal sizes, a
// type that has a plan. False at the first line that fails; `badLine` (1-based) names it.
bool ParseCardRecord(const std::string& text, CardRecord* record, int* badLine);
// The record's text, as ParseCardRecord reads it back.
std::string CardRecordText(const CardRecord& record);

// How the card fares against its record.
enum class RecordProblem : BYTE {
    Unusable,    // the record cannot be read or parsed
    OtherType,   // the card's names select another update type than the one recorded
    SizeDiffers, // a file the plan installs has another size than recorded
    FileMissing, // a recorded firmware image is not on the card
    OtherImage,  // a firmware pattern would install an image the card was not made with
    Spent,       // the card selects nothing, and none of the recorded program and libraries is left
                 // on it: an install in move mode took its package
};
// The stable code tools report ("record-other-type", ...).
const char* RecordProblemCode(RecordProblem problem);

struct RecordCheckFailure {
    RecordProblem problem;
    std::wstring name; // the card file that causes it (the record's own name when none)
    std::wstring text; // English, for logs and tools: "made for type 3 ..., selects type 2 ...: ..."
    int line = 0;      // Unusable: the record's line, 1-based (0: it could not be read)
};

// Reads the card folder's record: false when there is none (`found` false) or it cannot be read
// or parsed (`found` true, `badLine` as ParseCardRecord's, 0 when it could not be read).
bool ReadCardRecord(const wchar_t* folder, CardRecord* record, bool* found, int* badLine);

// Compares the card folder "\Storage Card\ZORV\" with its record, for the update type its names
// select (0: none). True without a record (`found` false) or when the card is what it was made
// as; otherwise `failures` holds each cause (a spent card's is the only one). `record`
// (optional) hears the record as it was read and compared (type 0 when it could not be).
// Changes nothing.
bool CheckCardRecord(DWORD selectedType, bool* found, std::vector<RecordCheckFailure>* failures,
                     CardRecord* record = nullptr);
// One debug-log line per failure ("...CARDINFO.txt\tcard record check fail: ... !!! ").
void LogRecordCheckFailures(const std::vector<RecordCheckFailure>& failures);

// "type 3 모닝(2세대)": an update type with its vehicle line, as the record's texts name it.
std::wstring TypeWithVehicle(DWORD type);
