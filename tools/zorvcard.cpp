// zorvcard: the upgrader's card examination and upgrade without its screens, for the people
// who prepare SD cards and service head units, through the upgrader's card door.
#include "contract/outside.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/CardRecord.h"
#include "engine/FileNames.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "engine/PlanTables.h"
#include "upgrader/CardUpgrade.h"

#include "card_report.h"
#include "card_tool.h"

#include "common/command_line.h"
#include "common/wide_format.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUsage[] =
    "usage: zorvcard inspect [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--echo-debug]\n"
    "       zorvcard install [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--echo-debug]\n"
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
    "            mode the test marker selects, and reports each step's result. On a terminal,\n"
    "            stderr shows the progress meanwhile: the step's bytes and the whole plan's, with\n"
    "            the rate (not with --json, not when stderr is a file or a pipe).\n"
    "  verify    checks the installed files against the record the last completed install left\n"
    "            on the unit (\"\\" ZORV_PROGRAM_VOLUME "\\" ZORV_PROGRAM_FOLDER_NAME
    ".record\\record.txt\"): each file's name, size and\n"
    "            SHA-256; names every file that differs, is missing or was added.\n"
    "  history   the unit's installs, newest first (the last 100): when, which program, the type,\n"
    "            the versions before and after, the result and the card's SHA256SUMS.\n"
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
    "                        have in bytes; code for the card record's}], warnings [text], result = ok, no "
    "package, check\n"
    "                        failed or step failed.\n"
    "                        types: a list of types (types N: of one; --search TEXT: those\n"
    "                        whose text holds TEXT, case aside); lint: update_type, made_for\n"
    "                        (CARDINFO.txt's type or null), test_card, probes,\n"
    "                        offered, installs, findings [{code, severity, file, message,\n"
    "                        advice}]. UTF-8.\n"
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
    "plan, what the clear frees counted (\"need X bytes, have Y\"). Inspect runs the same checks.\n"
    "\n"
    "Signed cards: SHA256SUMS.sig beside SHA256SUMS is an RSA signature (PKCS #1 v1.5, SHA-256,\n"
    "3072-bit key) over SHA256SUMS, whose first line names the key (\"# signed by key\n"
    "1a2b3c4d5e6f7a8b\": the first 16 hex digits of the SHA-256 of the public key's DER). Any\n"
    "machine checks it: openssl dgst -sha256 -verify PUB.pem -signature SHA256SUMS.sig SHA256SUMS.\n"
    "A head unit trusts the keys under HKEY_LOCAL_MACHINE\\Software\\Quellon\\ZorvTrustedKeys; one\n"
    "that trusts a key installs only a card signed by one of its keys whose SHA256SUMS lists every\n"
    "file the plan installs (inspect and install say \"signature: not checked\" on a unit that\n"
    "trusts none).\n"
    "  keygen    writes a new private key KEY.pem (mode 0600, never over a file) and KEY.pub.pem.\n"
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
    "refused the card (nothing was changed); 2 on bad usage or a device that cannot be read; 4\n"
    "when another install (zorvcard or the upgrader " ZORV_UPGRADER_NAME ") is running on the device:\n"
    "installs take the device-wide mutex \"" ZORV_UPGRADER_NAME "\", and the second one refuses.\n"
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

// On a terminal, while an install runs: the current step's bytes and the whole plan's, with the
// rate and the time left, redrawn on one line of stderr that fits the terminal. Copies of SD
// cards take minutes; this shows they move. Steps are numbered as they begin: the program's
// copy begins before the plan's first step. The ticker lists the stage folder through the
// platform while the install runs; a listing changes nothing the install reads.
class ProgressBar : public Recorder {
  public:
    explicit ProgressBar(const std::vector<ReportStep>& plan)
        : plan_(plan), finished_(plan.size(), false), position_(plan.size(), 0)
    {
        for (const ReportStep& step : plan) {
            bytes_.push_back(step.present > 0 ? FileBytes(step.source) : 0);
            total_ += bytes_.back();
        }
        start_ = std::chrono::steady_clock::now();
        ticker_ = std::thread([this] { Tick(); });
    }
    ~ProgressBar() override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        ticker_.join();
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

    void OnStepStart(int index, int, const PlanStep&) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || static_cast<size_t>(index) >= plan_.size()) return;
        // The program, announced again in its turn, was counted when its copy began.
        if (position_[index] != 0) return;
        position_[index] = ++begun_;
        FinishCurrent();
        current_ = index;
        baseline_ = FolderBytes(kCopyStageFolder);
        Draw(0);
    }
    void OnStep(const PlanStep& step, const CString& source, const CString& destination, int result) override
    {
        Recorder::OnStep(step, source, destination, result);
        std::lock_guard<std::mutex> guard(lock_);
        FinishCurrent();
        Draw(0);
    }

  private:
    void FinishCurrent()
    {
        if (current_ < 0 || finished_[current_]) return;
        finished_[current_] = true;
        done_ += bytes_[current_];
    }

    void Tick()
    {
        std::unique_lock<std::mutex> guard(lock_);
        while (!wake_.wait_for(guard, std::chrono::milliseconds(250), [this] { return stop_; })) {
            if (current_ < 0 || finished_[current_]) continue;
            const uint64_t now = FolderBytes(kCopyStageFolder);
            Draw(now > baseline_ ? now - baseline_ : 0);
        }
    }

    // `copied`: bytes of the current step's copy so far.
    void Draw(uint64_t copied)
    {
        if (current_ < 0) return;
        const uint64_t stepBytes = bytes_[current_];
        const uint64_t stepDone = finished_[current_] ? stepBytes : std::min(copied, stepBytes);
        const uint64_t overall = done_ + (finished_[current_] ? 0 : stepDone);
        char item[64];
        std::snprintf(item, sizeof item, "%d/%zu %-9s", position_[current_], plan_.size(),
                      Utf8(StepKindName(plan_[current_].kind)).c_str());
        ProgressFigures figures;
        figures.item = item;
        figures.itemDone = stepDone;
        figures.itemBytes = stepBytes;
        figures.allDone = overall;
        figures.allBytes = total_;
        figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Measured at every redraw: the terminal may have been resized.
        std::fputs(("\r" + ProgressLine(figures, TerminalColumns()) + "\033[K").c_str(), stderr);
        std::fflush(stderr);
    }

    std::vector<ReportStep> plan_;
    std::vector<uint64_t> bytes_;
    std::vector<bool> finished_;
    std::vector<int> position_; // 1-based, in the order the steps began; 0: not begun
    int begun_ = 0;
    uint64_t total_ = 0, done_ = 0, baseline_ = 0;
    int current_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread ticker_;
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
        // A card with a record and no package: an install in move mode took the package.
        CardRecord record;
        bool found = false;
        int badLine = 0;
        if (ReadCardRecord(kCardFolder, &record, &found, &badLine))
            warnings.push_back(
                "the card was made for " + WideToUtf8(TypeWithVehicle(record.type)) +
                " (CARDINFO.txt) and holds no package now: it was installed in move mode; make it "
                "again");
    }
    return warnings;
}

ReportLines Lines(const VersionLines& lines)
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
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            json = true;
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
        if (installLock.handle && GetLastError() == ERROR_ALREADY_EXISTS) {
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
    // An install finishes what an unfinished one left: only inspect warns of it.
    for (const UnitWarning& warning : UnitWarnings(card))
        if (command == "inspect" || std::string(warning.code) != "unfinished-install")
            report.warnings.push_back(warning.message);
    if (command == "inspect") {
        report.plan = Foresee(card);
        // The very checks install runs first: what would make it refuse.
        card.CheckBeforeInstall(&report.checkFailures);
        for (const std::string& text : CheckFailureTexts(report.checkFailures))
            report.warnings.push_back("install would be refused: " + text);
        const bool refused = report.checkFailures.Count() != 0;
        report.result = !card.PackageFound() ? "no package" : refused ? "check failed" : "ok";
        report.summary = !card.PackageFound() ? "no package on the card"
                         : refused            ? "install would be refused, nothing would change"
                                              : "the card can be installed";
        report.installed = Lines(card.Installed());
        (json ? PrintReportJson : PrintReportText)(report);
        if (!card.PackageFound()) return kExitNoPackage;
        return refused ? kExitCheckFailed : kExitOk;
    }

    Recorder plain;
    std::unique_ptr<ProgressBar> progress;
    if (card.PackageFound() && !json && StderrIsTerminal()) progress.reset(new ProgressBar(Foresee(card)));
    Recorder& recorder = progress ? *progress : plain;
    const int failed = card.Install(&recorder, "zorvcard");
    // Copied out: the recorder may be the progress bar, which goes before the report.
    report.plan = recorder.steps;
    report.checkFailures = recorder.checkFailures;
    progress.reset(); // its line is cleared before the report
    const bool refused = report.checkFailures.Count() != 0;
    if (refused) report.plan = Foresee(card); // as it stands, none of it run
    report.withResults = true;
    // The installed side as the install left it.
    card.ReadInstalled();
    report.installed = Lines(card.Installed());
    report.result = !card.PackageFound() ? "no package"
                    : refused            ? "check failed"
                    : failed             ? "step failed"
                                         : "ok";
    if (refused) {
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
    if (!card.PackageFound()) return kExitNoPackage;
    if (refused) return kExitCheckFailed;
    return failed ? kExitStepFailed : kExitOk;
}
