// The card tool's commands and what they share (zorvcard.cpp dispatches to them).
#pragma once

#include "zplatform.h"

#include "common/device_options.h"
#include "card_keys.h"
#include "card_signer.h"
#include "json_text.h"

#include "engine/Signature.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

enum CardExitCode {
    kExitOk = 0,
    kExitNoPackage = 1, // inspect and install; make: refused (nothing or not all was written)
    kExitUsage = 2,
    kExitStepFailed = 3,
    kExitBusy = 4,
    kExitCheckFailed = 5, // install: the checks before the plan refused it, nothing was changed
    kExitStopped = 130,   // install: stopped by SIGINT or SIGTERM, with the unit whole
};

// `zorvcard types [N | --search TEXT] [--json]`: every update type and what it installs, one type,
// or those whose text holds TEXT.
int RunTypes(const std::vector<std::string>& args);
// `zorvcard make --type N --from RELEASE_DIR [CARD_DIR] [--pick NAME]... [--test-card] [--force | --clean]`.
int RunMake(const std::vector<std::string>& args);
// `zorvcard lint [CARD_DIR | --device DIR] [--json]`; exit 0 clean, 1 warnings, 2 errors.
int RunLint(const std::vector<std::string>& args);
// `zorvcard verify [--json]` on the opened device: 0 when the installation is as its record
// says, 5 when a file differs, is missing or was added (or there is no record).
int RunVerify(const std::vector<std::string>& args);
// `zorvcard history [--json]` on the opened device: its installs, newest first.
int RunHistory(const std::vector<std::string>& args);

// "an install of type 3 (zorvcard) stopped after step 4 of 8 on 2027-01-02 14:03".
struct HistoryEntry;
std::string UnfinishedInstallText(const HistoryEntry& entry);
// What a technician must not miss on the unit before an install; they refuse nothing. Codes:
// unfinished-install (the last install did not end, whichever program ran it; run install
// again to finish), vehicle-change
// (the installed vehicle line differs from the card's), version-back (the program's or the
// firmware's version goes back; dotted fields compared as numbers).
struct UnitWarning {
    const char* code;
    std::string message;
};
class CardUpgrade;
std::vector<UnitWarning> UnitWarnings(const CardUpgrade& card);

// `zorvcard keygen KEY.pem`: a private key (its owner's only, never over a file) and KEY.pub.pem.
int RunKeygen(const std::vector<std::string>& args);
// `zorvcard sign CARD_DIR --key KEY.pem`: SHA256SUMS.sig for a card that matches its manifest.
int RunSign(const std::vector<std::string>& args);
// `zorvcard trust add|list|remove|export`: the keys a unit trusts.
int RunTrust(const std::vector<std::string>& args);

// A small file of the card folder, written whole through the platform (replaced when it exists).
bool WriteCardFile(const wchar_t* name, const std::string& bytes);
// The signature's state in a line: "good (key 1a2b3c4d5e6f7a8b)", "not checked (the unit trusts
// no key)", "no signature", ...
std::string SignatureStateLine(const SignatureCheck& check);
// {"state": ..., "key": ... or null}.
void WriteSignatureJson(JsonWriter& json, const SignatureCheck& check);
struct RecordedLines;
// The three lines of a box of the main screen: {"vehicle": ..., "app_version": ..., "fw_version": ...}.
void WriteLinesJson(JsonWriter& json, const RecordedLines& lines);
// Each failure of the check: the file, the problem, the key where one is named.
struct SignatureFailure {
    std::string file, problem, key;
};
std::vector<SignatureFailure> SignatureFailures(const SignatureCheck& check);
// "\Storage Card\ZORV\SHA256SUMS.sig: unknown key 1a2b3c4d5e6f7a8b", one per failure.
std::vector<std::string> SignatureFailureTexts(const SignatureCheck& check);

// A private key that signs cards' manifests.
class SigningKey {
  public:
    // A 3072-bit RSA private key in PEM; false with the reason in `error`.
    bool Load(const std::string& path, std::string* error);
    // Puts the "# signed by key" line first in `manifest` and signs the result; the signature
    // in standard byte order, as openssl writes it.
    bool Sign(std::string* manifest, std::string* signature, std::string* error) const;
    const std::string& Fingerprint() const { return public_.fingerprint; }

  private:
    SignerKey key_;
    PublicKey public_;
};

// ---- What the tables say of one update type ---------------------------------------------
struct DetectionProbe;
struct FirmwareSetRow;
struct InstallPlan;
struct OfferedRow;
struct ZorvTypeRow;
struct TypeFacts {
    WORD type = 0;
    const InstallPlan* plan = nullptr;
    const DetectionProbe* probe = nullptr; // the probe that assigns the type
    int probeNumber = 0;                   // its place among the probes, 1-based
    const wchar_t* groupProgram = nullptr; // the group it belongs to, when it is not the group's own probe
    const OfferedRow* offered = nullptr;
    const ZorvTypeRow* zorvType = nullptr; // the program's row
    const FirmwareSetRow* firmware = nullptr;
};
// False for a type without a plan (0, 69, 78, beyond 112).
bool FindTypeFacts(DWORD type, TypeFacts* facts);
const char* ProbeKindName(int kind);
// How a probe of that kind decides, in plain words: "the first of its list found assigns its type".
const char* ProbeKindWords(int kind);
// The English meaning of a vehicle line the upgrader shows ("K5 (2nd generation)"); nullptr when
// there is none.
const char* EnglishVehicleName(const wchar_t* shown);
// "K5(2세대) [K5 (2nd generation)]": the line with its English meaning, when it has one.
std::string VehicleText(const wchar_t* shown);

// ---- Output -------------------------------------------------------------------------------
void Write(const std::string& text);
std::string Utf8(const wchar_t* text);
bool StderrIsTerminal();
// "12.3 MiB".
std::string SizeText(uint64_t bytes);
// The room check's figures for people: "need 1.57 GiB (1686121872 bytes), have 1.00 GiB: free
// at least 585 MiB".
std::string RoomText(uint64_t need, uint64_t have);
// "[####------------]", `width` marks between the brackets.
std::string BarText(uint64_t part, uint64_t whole, int width = 16);

// One progress line: the current item ("3/6 library", "2/20 car_sdm.dll") and the whole.
struct ProgressFigures {
    std::string item;
    std::string file; // the item's file, when there is room for it
    uint64_t itemDone = 0, itemBytes = 0;
    uint64_t allDone = 0, allBytes = 0;
    double rate = -1;        // bytes a second; negative while unknown
    double secondsLeft = -1; // negative while unknown
};
// The rate of a piece of work over its last seconds (not since it began): known once they cover
// a second.
class RecentRate {
  public:
    void Add(double seconds, uint64_t done);
    double Rate() const { return rate_; } // bytes a second; negative while unknown
    void Clear();

  private:
    std::deque<std::pair<double, uint64_t>> samples_;
    double rate_ = -1;
};
// The line fitted to `columns` without using the last one (a full line would wrap): the item's
// file, bar and sizes, the whole's bar and sizes, the rate and the time left (once known); what
// is needed least is left out first, and the whole's bar last.
std::string ProgressLine(const ProgressFigures& figures, size_t columns);
// The width of the terminal stderr shows on: its window, else $COLUMNS, else 80.
size_t TerminalColumns();

// The device the card tool works on, as its command line names it: --device DIR (default: the
// current folder, which must exist), --mount "VOLUME=DIR" and --echo-debug, taken out of argv.
// Device paths then resolve there on both builds: on the host build the platform's device folder,
// on the Windows build its device folders (win32_api.h), so that a unit on any folder or drive is
// seen at its device paths. False with a message.
bool OpenToolDevice(int& argc, char** argv, std::string* error);
// The named mutex an install holds: the upgrader's single-instance mutex, the device's. On the
// host build names are the device session's; on Windows they are the whole computer's, so there
// the name also holds the device folder, and installs on two units run side by side.
std::wstring InstallLockName();
// Whether the device keeps this run's debug output in its debug log (inspect changes nothing).
void KeepToolDebugLog(bool keep);
// The volumes mounted from elsewhere on the command line.
const std::vector<DeviceMount>& ToolMounts();
// The folder of this computer that a device folder path ("\\Storage Card\\ZORV\\") is, and
// whether it exists; false when its volume is neither in the device folder nor mounted.
bool HostFolderOf(const wchar_t* devicePath, std::string* folder, bool* exists);

// A card folder given as a folder of this computer: a folder named ZORV (any case) is the card
// folder itself and its parent the card; any other folder is the card, and its ZORV folder the card
// folder. Opens a scratch device (removed by the returned guard) whose "Storage Card" is that
// card, so that the platform sees the folder as "\Storage Card\ZORV\".
class ScratchDevice {
  public:
    ScratchDevice() = default;
    ~ScratchDevice();
    ScratchDevice(const ScratchDevice&) = delete;
    ScratchDevice& operator=(const ScratchDevice&) = delete;
    // `extraMounts`: more volumes, "NAME=DIR". False with a message.
    bool Open(const std::string& cardDir, const std::vector<std::string>& extraMounts, std::string* error);
    // The host folder of "\Storage Card\ZORV\".
    const std::string& CardFolder() const { return cardFolder_; }

  private:
    std::string root_, cardFolder_;
};
