// zorvcard: the upgrader's card examination and upgrade without its screens, for the people
// who prepare SD cards and service head units, through the upgrader's card door.
#include "contract/outside.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/CardRecord.h"
#include "engine/FileNames.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "engine/InstallRecord.h"
#include "engine/PlanTables.h"
#include "upgrader/CardUpgrade.h"

#include "card_progress.h"
#include "card_report.h"
#include "card_tool.h"

#include "common/command_line.h"
#include "common/wide_format.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "usage: zorvcard inspect [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--progress json|none]\n"
    "                        [--echo-debug]\n"
    "       zorvcard install [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--progress json|none]\n"
    "                        [--echo-debug]\n"
    "       zorvcard types [N | --search TEXT] [--json]\n"
    "       zorvcard make --type N --from RELEASE_DIR CARD_DIR [--pick NAME]... [--test-card]\n"
    "                     [--force | --clean] [--sign KEY.pem]\n"
    "       zorvcard lint [CARD_DIR | --device DIR [--mount \"VOLUME=DIR\"]...] [--trust PUB.pem] [--json]\n"
    "       zorvcard keygen KEY.pem\n"
    "       zorvcard sign CARD_DIR --key KEY.pem\n"
    "       zorvcard trust add|remove [--device DIR] PUB.pem | trust list [--device DIR]\n"
    "       zorvcard trust export PUB.pem > trust.reg\n"
    "       zorvcard verify [--device DIR] [--json]\n"
    "       zorvcard history [--device DIR] [--json]\n"
    "       zorvcard --help | --version\n"
    "\n"
    "Examines the SD card of a head unit as the upgrader " ZORV_UPGRADER_NAME
    " does, and installs its package.\n"
    "\n"
    "  inspect   shows the update type the card folder \"" ZORV_CARD_FOLDER "\" selects, whether a\n"
    "            package was found, whether the card is a test card (it holds\n"
    "            \"" ZORV_TEST_MARKER "\": files are then copied, else moved off the\n"
    "            card), the vehicle, application and firmware version lines the card offers and those\n"
    "            installed in \"" ZORV_INSTALL_FOLDER
    "\", and the installation plan step by step: each install's\n"
    "            source and destination and whether the source is present, each firmware pattern with\n"
    "            the card file it would install or \"no match\". Nothing is changed.\n"
    "  install   runs the confirmed upgrade without the screens: the plan of the update type, in the\n"
    "            mode the test marker selects, and reports each step's result and time. On a\n"
    "            terminal, stderr shows the progress meanwhile: checking the card (bytes hashed),\n"
    "            then each step as inspect numbers it with its file, the rate of the last seconds\n"
    "            and the time left once it is known (not with --json, not when stderr is a file or\n"
    "            a pipe). SIGINT or SIGTERM stops it at the next point where the unit is whole\n"
    "            (never inside a file's replacement; a second signal changes nothing): it says\n"
    "            what was done and what is left, and running it again finishes the install.\n"
    "  verify    checks the installed files against the record the last completed install left\n"
    "            on the unit (\"\\" ZORV_PROGRAM_VOLUME "\\" ZORV_PROGRAM_FOLDER_NAME
    ".record\\record.txt\"): each file's name, size and\n"
    "            SHA-256; names every file that differs, is missing or was added.\n"
    "  history   the unit's installs, newest first (the last 100): when, which program, the type,\n"
    "            the versions before and after, the result, the card's SHA256SUMS and the trusted\n"
    "            key that signed it.\n"
    "\n"
    "  --device DIR          the device folder (each top-level folder is a volume, e.g. DIR/NAND,\n"
    "                        \"DIR/Storage Card\"); default: the current folder\n"
    "  --mount VOLUME=DIR    a volume taken from another folder, e.g. a card mounted elsewhere:\n"
    "                        --mount \"Storage Card=/media/sdcard\" (repeatable)\n"
    "  --echo-debug          also print the upgrade's debug lines on stderr (install also keeps\n"
    "                        them in DIR/.state/debug.log; inspect writes nothing there)\n"
    "  --json                one JSON object instead of text: update_type (number), package_found,\n"
    "                        test_card (bool), offered and installed ({vehicle, app_version,\n"
    "                        fw_version}), plan (list of steps: step = delete-settings, clear,\n"
    "                        program, library or firmware; source, destination, pattern, present;\n"
    "                        install adds result = done, failed, no match or not run);\n"
    "                        check_failures [{file, problem, line of SHA256SUMS or need and\n"
    "                        have in bytes; code for the card record's}], warnings [text],\n"
    "                        result = ok, no package, check failed, step failed or stopped;\n"
    "                        install adds each step's bytes and seconds, and times {check,\n"
    "                        install, record, run: {bytes, seconds}}.\n"
    "                        types: a list of types (types N: of one; --search TEXT: those\n"
    "                        whose text holds TEXT, case aside); lint: update_type, made_for\n"
    "                        (CARDINFO.txt's type or null), test_card, probes,\n"
    "                        offered, installs, findings [{code, severity, file, message,\n"
    "                        advice}]. UTF-8.\n"
    "  --progress json       install and inspect: one JSON object a line on stderr, at least\n"
    "                        twice a second: phase (check, install, record, done), step (1-based\n"
    "                        as inspect numbers them, or null), steps, file, done and total\n"
    "                        (bytes of the whole run), rate (bytes a second over the last\n"
    "                        seconds, or null), seconds_left (null until it is known), elapsed\n"
    "                        (seconds since the start). --progress none: no progress at all.\n"
    "\n"
    "make decides the type from the names before it writes a byte: it refuses, naming them, when\n"
    "files in the card folder would make the card select another type, when a release image of one\n"
    "firmware pattern is not the only one (--pick NAME chooses it) or when a file it writes is\n"
    "there already (--force writes over it). --clean removes from the card folder every file the\n"
    "type does not install. It writes CARDINFO.txt, the record of what the card was made for.\n"
    "\n"
    "Before anything changes, install checks the card and the plan: a card record CARDINFO.txt\n"
    "(zorvcard make writes one) must name the type the card selects, the sizes of its files and\n"
    "the firmware images the plan would install; the files SHA256SUMS lists\n"
    "must match it; every file the plan installs by name must be a readable regular file on the\n"
    "card (firmware patterns without a match are passed over); the flash must have room for the\n"
    "plan, what the clear frees counted (\"need 1.57 GiB (1686121872 bytes), have 1.00 GiB: free\n"
    "at least 585 MiB\"). The card is hashed only once the other checks have passed. Inspect runs\n"
    "the same checks, lint --device the room check too; both warn of an unfinished last install\n"
    "on the unit (by either program), of an install that changes the unit's vehicle and of a\n"
    "program or firmware version that goes back (dotted fields compared as numbers).\n"
    "\n"
    "Signed cards: SHA256SUMS.sig beside SHA256SUMS is an RSA signature (PKCS #1 v1.5, SHA-256,\n"
    "3072-bit key) over SHA256SUMS, whose first line names the key (\"# signed by key\n"
    "1a2b3c4d5e6f7a8b\": the first 16 hex digits of the SHA-256 of the public key's DER). Any\n"
    "machine checks it: openssl dgst -sha256 -verify PUB.pem -signature SHA256SUMS.sig SHA256SUMS.\n"
    "A head unit trusts the keys under HKEY_LOCAL_MACHINE\\Software\\Quellon\\ZorvTrustedKeys; one\n"
    "that trusts a key installs only a card signed by one of its keys whose SHA256SUMS lists every\n"
    "file the plan installs (inspect and install say \"signature: not checked\" on a unit that\n"
    "trusts none).\n"
    "  keygen    writes a new private key KEY.pem (its owner's only, never over a file) and KEY.pub.pem.\n"
    "  sign      signs a card whose files match its SHA256SUMS (refused otherwise, exit 5).\n"
    "  trust     add, remove (PUB.pem or its fingerprint) or list the keys the device trusts;\n"
    "            export writes the regedit text that provisions a real unit (regedit /s trust.reg).\n"
    "  make --sign KEY.pem signs the card it writes; lint --trust PUB.pem checks the signature.\n"
#ifdef _WIN32
    "  keygen, sign and make --sign need the Linux build (this build checks and provisions only);\n"
    "  trust add, remove and list work on the registry of this computer.\n"
#endif
    "\n"
    "Exit status: inspect 0 when a package was found and install would pass the checks, 1 when no\n"
    "package was found, 5 when install would be refused (the warnings say why); install 0 when\n"
    "every step succeeded, 1 when there was no package, 3 when a step failed, 5 when the checks\n"
    "refused the card (nothing was changed), 130 when a signal stopped it. A card that holds\n"
    "CARDINFO.txt and no package is refused as one of another type, 5 (a spent card: an install\n"
    "in move mode took its package). 2 on bad usage or a device that cannot be read; 4 when\n"
    "another install (zorvcard or the upgrader " ZORV_UPGRADER_NAME ") is running on the device:\n"
    "installs take the device-wide mutex \"" ZORV_UPGRADER_NAME "\", and the second one refuses (so\n"
    "does one that cannot take it).\n"
    "make 0 when the card was written and selects type N, 1 when it refused or the card selects\n"
    "another type. lint 0 clean (information alone), 1 warnings only, 2 errors (or bad usage).\n"
    "types 0, 1 when --search matched no type, 2 on bad usage (N not a type with a plan). keygen,\n"
    "sign and trust 0 when done, 1 when refused (a key file exists, an untrusted key), 5 when sign\n"
    "finds files that do not match, 2 on bad usage. verify 0\n"
    "when the installation is as its record says, 5 when it differs or there is no record.\n"
    "history 0.\n"
    "\n"
    "Folders are named as this computer names them: on Windows, for example, --device\n"
    "C:\\units\\unit1, --mount \"Storage Card=E:\\\" and E:\\ZORV.\n"
    "\n"
    "Example:\n"
    "  zorvcard inspect --device ./headunit --mount \"Storage Card=/media/sdcard\"\n"
    "  zorvcard install --device ./headunit --json\n"
    "  zorvcard make --type 3 --from ./release /media/sdcard/ZORV && zorvcard lint /media/sdcard/ZORV\n";

class Recorder : public InstallObserver {
  public:
    void OnStep(const PlanStep& step, const CString& source, const CString& destination, int result) override
    {
        ReportStep s;
        s.kind = step.kind;
        s.source = Utf8(source);
        s.destination = Utf8(destination);
        if (step.kind == StepKind::Firmware) s.pattern = Utf8(step.name);
        if (step.kind == StepKind::Program || step.kind == StepKind::Library ||
            step.kind == StepKind::Firmware)
            s.present = result == kStepNoMatch ? 0 : (result == kStepNotRun ? -1 : 1);
        if (step.kind == StepKind::Program || step.kind == StepKind::Library) {
            // A failed install whose source has gone: say so.
            if (result == kStepFailed && !ProbeExists(source)) s.present = 0;
        }
        s.result = result;
        steps.push_back(s);
    }
    void OnRecordCheckFailed(const RecordCheckFailure& failure) override
    {
        checkFailures.record.push_back(failure);
    }
    void OnCheckFailed(const FileCheckResult& failure) override { checkFailures.manifest.push_back(failure); }
    void OnPlanCheckFailed(const PlanCheckFailure& failure) override
    {
        checkFailures.plan.push_back(failure);
    }
    void OnSignatureChecked(const SignatureCheck& check) override { checkFailures.signature = check; }
    std::vector<ReportStep> steps;
    PreInstallFailures checkFailures;
};

uint64_t FileBytes(const std::string& utf8Path)
{
    if (utf8Path.empty()) return 0;
    FoundEntry entry;
    return FindEntry(Utf8ToWide(utf8Path).c_str(), &entry) ? entry.bytes : 0;
}

// Signals heard while an install runs: the first stops it at the next point where the unit is
// whole, a second changes nothing.
volatile std::sig_atomic_t g_stopSignals = 0;

extern "C" void OnStopSignal(int signal)
{
    g_stopSignals = 1;
#ifdef _WIN32
    // The C runtime puts the default back before each call.
    std::signal(signal, OnStopSignal);
#else
    (void)signal;
#endif
}

void CatchStopSignals()
{
#ifdef _WIN32
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#else
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the copy under way goes on to its end
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

// What the current copy has written: the stage folder's bytes, listed through the platform by
// the meter's thread while the install runs (a listing changes nothing the install reads).
uint64_t StagedBytes()
{
    return FolderBytes(kCopyStageFolder);
}

// The name a step's progress shows: the program or library, or the firmware image that matched.
std::string StepFile(const ReportStep& step)
{
    const std::string& path = step.present > 0 ? step.source : std::string();
    return path.substr(path.find_last_of('\\') + 1);
}

// The recorder that also tells the meter, and stops the install when a signal came.
class Watcher : public Recorder {
  public:
    Watcher(ProgressStyle style, const std::vector<ReportStep>& plan,
            std::chrono::steady_clock::time_point start)
        : plan_(plan), meter_(style, Steps(plan), StagedBytes, start)
    {
    }

    void OnHashProgress(HashPhase phase, const std::wstring& file, uint64_t done, uint64_t total) override
    {
        meter_.Hashing(phase == HashPhase::CheckCard ? ProgressMeter::Phase::Check
                                                     : ProgressMeter::Phase::Record,
                       WideToUtf8(file), done, total);
    }
    void OnStepStart(int index, int, const PlanStep&) override
    {
        if (index >= 0 && static_cast<size_t>(index) < plan_.size())
            meter_.StepBegins(index, StepFile(plan_[index]));
    }
    void OnStep(const PlanStep& step, const CString& source, const CString& destination, int result) override
    {
        const int index = static_cast<int>(steps.size());
        Recorder::OnStep(step, source, destination, result);
        if (result != kStepNotRun && static_cast<size_t>(index) < plan_.size())
            meter_.StepEnds(index, result == kStepDone && plan_[index].present > 0);
    }
    bool StopRequested() override { return g_stopSignals != 0; }
    ProgressMeter& Meter() { return meter_; }

  private:
    static std::vector<ProgressMeter::Step> Steps(const std::vector<ReportStep>& plan)
    {
        std::vector<ProgressMeter::Step> steps;
        for (const ReportStep& s : plan) {
            ProgressMeter::Step step;
            step.kind = Utf8(StepKindName(s.kind));
            step.bytes = s.present > 0 ? FileBytes(s.source) : 0;
            // The plan's fixed waits: before each copy, and the clear's two.
            step.waitMs = s.kind == StepKind::Clear ? 200 : s.present > 0 ? 10 : 0;
            steps.push_back(step);
        }
        return steps;
    }
    std::vector<ReportStep> plan_;
    ProgressMeter meter_;
};

// "Zorv_smart + car_scv (full)", "firmware C200 (firmware only)": what a type installs, briefly.
std::string ShortTypeName(DWORD type)
{
    const InstallPlan* plan = FindInstallPlan(type);
    if (!plan) return "(no package)";
    auto stem = [](const wchar_t* name) {
        std::string text = Utf8(name);
        const size_t dot = text.rfind('.');
        return dot == std::string::npos ? text : text.substr(0, dot);
    };
    static const char* const kShapes[] = {"program only", "full", "single program", "firmware only"};
    std::string name;
    if (plan->program) {
        name = stem(plan->program);
        const wchar_t* vehicle = plan->library2 ? plan->library2 : plan->library1;
        if (vehicle) name += " + " + stem(vehicle);
    } else if (const FirmwareSetRow* set = FindFirmwareSet(plan->firmware)) {
        name = "firmware " + Utf8(set->name);
    }
    return name + " (" + kShapes[static_cast<int>(plan->shape)] + ")";
}

// What is worth a warning about the command line and the card, before any check of the plan.
std::vector<std::string> CardWarnings(const CardUpgrade& card)
{
    std::vector<std::string> warnings;
    // The volumes the examination and the plan read; any other mount is never looked at.
    const std::wstring cardVolume = L"" ZORV_CARD_VOLUME, installVolume = L"" ZORV_PROGRAM_VOLUME;
    for (const DeviceMount& mount : ToolMounts()) {
        const std::string volume = WideToUtf8(mount.volume);
        if (!SameName(mount.volume, cardVolume) && !SameName(mount.volume, installVolume)) {
            warnings.push_back("--mount \"" + volume + "=" + mount.folder +
                               "\": zorvcard never reads the volume \"" + volume +
                               "\" (it reads \"" ZORV_CARD_VOLUME "\" and \"" ZORV_PROGRAM_VOLUME "\")");
            continue;
        }
        std::string folder = mount.folder;
        while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        const std::string base = folder.substr(folder.find_last_of("/\\") + 1);
        if (SameName(cardVolume, mount.volume) && SameName(Utf8ToWide(base), L"" ZORV_CARD_FOLDER_NAME))
            warnings.push_back("--mount \"" + volume + "=" + mount.folder +
                               "\" names the ZORV folder itself, one level too deep: mount the folder that "
                               "holds ZORV (the card's root)");
    }
    if (!card.PackageFound()) {
        std::string where = Utf8(kCardFolder);
        std::string host;
        bool exists = false;
        if (HostFolderOf(kCardFolder, &host, &exists))
            where += " (host folder " + host + (exists ? "" : ", which does not exist") + ")";
        else
            where += " (its volume \"" ZORV_CARD_VOLUME "\" is neither in the device folder nor mounted)";
        warnings.push_back("no package found: looked in " + where +
                           " for the names that select an update type (zorvcard types lists them)");
    }
    return warnings;
}

// A card without a package is not checked by the upgrade; one that holds a record is still not
// the card it was made as (spent, when an install in move mode took its package), and is refused
// as a card of another type is: the record check's causes (`log`: in the debug log too).
std::vector<RecordCheckFailure> RecordCheckWithoutPackage(bool log)
{
    std::vector<RecordCheckFailure> failures;
    bool found = false;
    CheckCardRecord(0, &found, &failures);
    if (log) LogRecordCheckFailures(failures);
    return failures;
}

RecordedLines Lines(const VersionLines& lines)
{
    return {Utf8(lines.vehicle), Utf8(lines.appVersion), Utf8(lines.fwVersion)};
}

// What the plan of the card's update type would do on the card as it is now.
std::vector<ReportStep> Foresee(const CardUpgrade& card)
{
    std::vector<ReportStep> result;
    for (const ForeseenStep& foreseen : card.Plan()) {
        ReportStep s;
        s.kind = foreseen.step.kind;
        if (s.kind == StepKind::Firmware) s.pattern = Utf8(foreseen.step.name);
        s.source = Utf8(foreseen.source);
        s.destination = Utf8(foreseen.destination);
        s.present = foreseen.present;
        result.push_back(s);
    }
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // The progress events count their time from here.
    const auto started = std::chrono::steady_clock::now();
    // UTF-8 on both builds (on Windows whatever the code page), and argv of their own that the
    // device options are taken out of.
    std::vector<std::string> arguments = cli::Utf8Arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments)
        pointers.push_back(&argument[0]);
    pointers.push_back(nullptr);
    argc = static_cast<int>(arguments.size());
    argv = pointers.data();
    for (int i = 1; i < argc; ++i) {
        if (cli::IsHelp(argv[i])) {
            Write(kUsage);
            return kExitOk;
        }
        if (cli::IsVersion(argv[i])) return cli::PrintVersion("zorvcard");
    }
    // The card preparer's commands take a card folder of their own.
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "types") return RunTypes(std::vector<std::string>(argv + 2, argv + argc));
    if (first == "make") return RunMake(std::vector<std::string>(argv + 2, argv + argc));
    if (first == "keygen") return RunKeygen(std::vector<std::string>(argv + 2, argv + argc));
    if (first == "sign") return RunSign(std::vector<std::string>(argv + 2, argv + argc));
    const std::string second = argc > 2 ? argv[2] : "";
    if (first == "trust" && second == "export")
        return RunTrust(std::vector<std::string>(argv + 2, argv + argc));

    // A device folder that is not there is not created: nothing to examine.
    std::string error;
    if (!OpenToolDevice(argc, argv, &error)) return cli::UsageError("zorvcard", error);
    if (first == "lint") return RunLint(std::vector<std::string>(argv + 2, argv + argc));
    if (first == "trust") return RunTrust(std::vector<std::string>(argv + 2, argv + argc));
    if (first == "verify" || first == "history") {
        // They read the unit's record and history and change nothing, its debug log included.
        KeepToolDebugLog(false);
        const std::vector<std::string> rest(argv + 2, argv + argc);
        return first == "verify" ? RunVerify(rest) : RunHistory(rest);
    }

    std::string command;
    bool json = false;
    // On a terminal the progress line, unless told otherwise.
    ProgressStyle progress = ProgressStyle::Line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--progress" || arg.rfind("--progress=", 0) == 0) {
            std::string value = arg.size() > 10 ? arg.substr(11) : (i + 1 < argc ? argv[++i] : "");
            if (value != "json" && value != "none")
                return cli::UsageError("zorvcard", "--progress takes json or none, got \"" + value + "\"");
            progress = value == "json" ? ProgressStyle::Json : ProgressStyle::None;
        } else if (command.empty() && (arg == "inspect" || arg == "install")) {
            command = arg;
        } else {
            return cli::UsageError("zorvcard", "unexpected argument \"" + arg + "\"");
        }
    }
    if (command.empty())
        return cli::UsageError(
            "zorvcard", "no command given (inspect, install, types, make, lint, keygen, sign or trust)");

    // Two installs on one device never interleave: both take the upgrader's single-instance mutex.
    struct InstallLock {
        HANDLE handle = nullptr;
        ~InstallLock()
        {
            if (handle) CloseHandle(handle);
        }
    } installLock;
    if (command == "install") {
        installLock.handle = CreateMutexW(nullptr, TRUE, InstallLockName().c_str());
        // A lock not taken excludes nobody: no install without it.
        if (!installLock.handle) {
            std::fprintf(stderr, "zorvcard: cannot take the install lock (error %lu); nothing was changed\n",
                         static_cast<unsigned long>(GetLastError()));
            return kExitBusy;
        }
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            std::fprintf(
                stderr,
                "zorvcard: another install is running on this device (zorvcard install or " ZORV_UPGRADER_NAME
                "); nothing was changed, try again when it has ended\n");
            return kExitBusy;
        }
    }
    // Inspect leaves the device folder as it was, its debug log included.
    if (command == "inspect") KeepToolDebugLog(false);

    CardUpgrade card(command == "inspect" ? CardUpgrade::Examination::ReadOnly
                                          : CardUpgrade::Examination::PrepareInstall);

    CardReport report;
    report.updateType = card.UpdateType();
    report.updateTypeName = ShortTypeName(card.UpdateType());
    report.packageFound = card.PackageFound();
    report.testCard = card.TestCard();
    report.offered = Lines(card.Offered());
    report.warnings = CardWarnings(card);
    for (const UnitWarning& warning : UnitWarnings(card))
        if (command == "inspect" || std::string(warning.code) != "unfinished-install")
            report.warnings.push_back(warning.message);
    // An install finishes what an unfinished one left: it says so instead.
    HistoryEntry unfinished;
    if (command == "install" && card.PackageFound() && FindUnfinishedInstall(&unfinished))
        report.warnings.push_back("this install finishes " + UnfinishedInstallText(unfinished));
    if (command == "inspect") {
        report.plan = Foresee(card);
        // The very checks install runs first: what would make it refuse. Hashing a card takes
        // minutes: its progress is shown as install's is.
        if (progress == ProgressStyle::Line && (json || !StderrIsTerminal())) progress = ProgressStyle::None;
        {
            ProgressMeter meter(progress, {}, nullptr, started);
            card.CheckBeforeInstall(
                &report.checkFailures, [&meter](const std::wstring& file, uint64_t done, uint64_t total) {
                    meter.Hashing(ProgressMeter::Phase::Check, WideToUtf8(file), done, total);
                    return true;
                });
            meter.Finish();
        }
        if (!card.PackageFound()) report.checkFailures.record = RecordCheckWithoutPackage(false);
        for (const std::string& text : CheckFailureTexts(report.checkFailures))
            report.warnings.push_back("install would be refused: " + text);
        const bool refused = report.checkFailures.Count() != 0;
        report.result = refused ? "check failed" : !card.PackageFound() ? "no package" : "ok";
        report.summary = refused                ? "install would be refused, nothing would change"
                         : !card.PackageFound() ? "no package on the card"
                                                : "the card can be installed";
        report.installed = Lines(card.Installed());
        (json ? PrintReportJson : PrintReportText)(report);
        return refused ? kExitCheckFailed : !card.PackageFound() ? kExitNoPackage : kExitOk;
    }

    if (progress == ProgressStyle::Line && (json || !StderrIsTerminal())) progress = ProgressStyle::None;
    CatchStopSignals();
    std::unique_ptr<Watcher> watcher(new Watcher(progress, Foresee(card), started));
    const int failed = card.Install(watcher.get(), "zorvcard");
    const bool stopped = card.Stopped();
    watcher->Meter().Finish();
    report.plan = watcher->steps;
    report.checkFailures = watcher->checkFailures;
    if (!card.PackageFound()) report.checkFailures.record = RecordCheckWithoutPackage(true);
    for (size_t i = 0; i < report.plan.size(); ++i) {
        const ProgressMeter::Figures figures = watcher->Meter().StepFigures(static_cast<int>(i));
        report.plan[i].bytes = figures.bytes;
        report.plan[i].seconds = figures.seconds;
    }
    report.timed = card.PackageFound();
    const ProgressMeter::Phase phases[] = {ProgressMeter::Phase::Check, ProgressMeter::Phase::Install,
                                           ProgressMeter::Phase::Record};
    ReportFigures* figures[] = {&report.check, &report.install, &report.record};
    for (int p = 0; p < 3; ++p) {
        const ProgressMeter::Figures phase = watcher->Meter().PhaseFigures(phases[p]);
        *figures[p] = {phase.bytes, phase.seconds};
    }
    const ProgressMeter::Figures run = watcher->Meter().RunFigures();
    report.run = {run.bytes, run.seconds};
    watcher.reset(); // the progress line is cleared before the report
    const bool refused = report.checkFailures.Count() != 0;
    if (refused) report.plan = Foresee(card); // as it stands, none of it run
    report.withResults = true;
    // The installed side as the install left it.
    card.ReadInstalled();
    report.installed = Lines(card.Installed());
    report.result = stopped                ? "stopped"
                    : refused              ? "check failed"
                    : !card.PackageFound() ? "no package"
                    : failed               ? "step failed"
                                           : "ok";
    if (stopped) {
        int done = 0;
        std::string left;
        for (size_t i = 0; i < report.plan.size(); ++i) {
            if (report.plan[i].result != kStepNotRun)
                ++done;
            else
                left += (left.empty() ? "" : ", ") + std::to_string(i + 1) + ". " +
                        Utf8(StepKindName(report.plan[i].kind));
        }
        report.summary = done == 0
                             ? std::string("stopped by a signal before anything changed: run install again")
                             : "stopped by a signal after step " + std::to_string(done) + " of " +
                                   std::to_string(report.plan.size()) + ", with the unit whole: done " +
                                   std::to_string(done) + " step(s), left " + left +
                                   "; the card keeps the package: run install again to finish";
    } else if (refused) {
        report.summary = "the card failed its checks, nothing was changed:";
        for (const std::string& text : CheckFailureTexts(report.checkFailures))
            report.summary += "\n  " + text;
    } else if (!card.PackageFound()) {
        report.summary = "no package on the card, nothing installed";
    } else if (failed) {
        report.summary = std::to_string(failed) + " install(s) failed";
    } else {
        report.summary = "every step succeeded";
    }
    (json ? PrintReportJson : PrintReportText)(report);
    if (stopped) return kExitStopped;
    if (refused) return kExitCheckFailed;
    if (!card.PackageFound()) return kExitNoPackage;
    return failed ? kExitStepFailed : kExitOk;
}
