// zorvcard: the upgrader's card examination and upgrade without its screens, for the people
// who prepare SD cards and service head units, through the upgrader's card door.
#include "contract/outside.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "engine/PlanTables.h"
#include "upgrader/CardUpgrade.h"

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

#ifdef _WIN32
#include <io.h>
#else
#include "host/host_device.h"
#include "host/host_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kUsage[] =
    "usage: zorvcard inspect [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--echo-debug]\n"
    "       zorvcard install [--device DIR] [--mount \"VOLUME=DIR\"]... [--json] [--echo-debug]\n"
    "       zorvcard types [--json]\n"
    "       zorvcard make --type N --from RELEASE_DIR CARD_DIR [--test-card] [--force]\n"
    "       zorvcard lint [CARD_DIR | --device DIR [--mount \"VOLUME=DIR\"]...] [--json]\n"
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
    "\n"
#ifdef _WIN32
    "  The device is the current drive: start zorvcard from the drive that holds \"\\NAND\" and\n"
    "  \"\\Storage Card\" (--device and --mount are for the host build).\n"
#else
    "  --device DIR          the device folder (each top-level folder is a volume, e.g. DIR/NAND,\n"
    "                        \"DIR/Storage Card\"); default: the current folder\n"
    "  --mount VOLUME=DIR    a volume taken from another folder, e.g. a card mounted elsewhere:\n"
    "                        --mount \"Storage Card=/media/sdcard\" (repeatable)\n"
    "  --echo-debug          also print the upgrade's debug lines on stderr (install also keeps\n"
    "                        them in DIR/.state/debug.log; inspect writes nothing there)\n"
#endif
    "  --json                one JSON object instead of text: update_type (number), package_found,\n"
    "                        test_card (bool), offered and installed ({vehicle, app_version,\n"
    "                        fw_version}), plan (list of steps: step = delete-settings, clear,\n"
    "                        program, library or firmware; source, destination, pattern, present;\n"
    "                        install adds result = done, failed, no match or not run);\n"
    "                        check_failures [{file, problem, line of SHA256SUMS or need and\n"
    "                        have in bytes}], warnings [text], result = ok, no package, check\n"
    "                        failed or step failed.\n"
    "                        types: a list of types; lint: update_type, test_card, probes,\n"
    "                        offered, installs, findings [{code, severity, file, message,\n"
    "                        advice}]. UTF-8.\n"
    "\n"
    "Before anything changes, install checks the card and the plan: the files SHA256SUMS lists\n"
    "must match it; every file the plan installs by name must be a readable regular file on the\n"
    "card (firmware patterns without a match are passed over); the flash must have room for the\n"
    "plan, what the clear frees counted (\"need X bytes, have Y\"). Inspect runs the same checks.\n"
    "\n"
    "Exit status: inspect 0 when a package was found and install would pass the checks, 1 when no\n"
    "package was found, 5 when install would be refused (the warnings say why); install 0 when\n"
    "every step succeeded, 1 when there was no package, 3 when a step failed, 5 when the checks\n"
    "refused the card (nothing was changed); 2 on bad usage or a device that cannot be read; 4\n"
    "when another install (zorvcard or the upgrader " ZORV_UPGRADER_NAME ") is running on the device:\n"
    "installs take the device-wide mutex \"" ZORV_UPGRADER_NAME "\", and the second one refuses.\n"
    "make 0 when the card was written and selects type N, 1 when it refused or the card selects\n"
    "another type. lint 0 clean, 1 warnings only, 2 errors (or bad usage).\n"
    "\n"
    "Example:\n"
#ifdef _WIN32
    "  D:\\> zorvcard inspect\n"
    "  D:\\> zorvcard install --json\n"
    "  D:\\> zorvcard make --type 3 --from Z:\\release && zorvcard lint\n";
#else
    "  zorvcard inspect --device ./headunit --mount \"Storage Card=/media/sdcard\"\n"
    "  zorvcard install --device ./headunit --json\n"
    "  zorvcard make --type 3 --from ./release /media/sdcard/ZORV && zorvcard lint /media/sdcard/ZORV\n";
#endif

// One step as reported: what inspect foresees or what install did.
struct Step {
    StepKind kind;
    std::string source, destination, pattern; // empty: not applicable
    int present = -1;                         // -1: not applicable
    int result = kStepNotRun;
};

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

class Recorder : public InstallObserver {
  public:
    void OnStep(const PlanStep& step, const CString& source, const CString& destination, int result) override
    {
        Step s;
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
    void OnCheckFailed(const FileCheckResult& failure) override { checkFailures.manifest.push_back(failure); }
    void OnPlanCheckFailed(const PlanCheckFailure& failure) override
    {
        checkFailures.plan.push_back(failure);
    }
    std::vector<Step> steps;
    PreInstallFailures checkFailures;
};

// One line per failure: "\Storage Card\ZORV\car_mr.dll: missing from the card", the room with
// its figures, a manifest failure with its line.
std::vector<std::string> CheckFailureTexts(const PreInstallFailures& failures)
{
    std::vector<std::string> texts;
    for (const FileCheckResult& failure : failures.manifest)
        texts.push_back(Utf8(kCardFolder) + WideToUtf8(failure.name) + ": " + FileCheckName(failure.check) +
                        (failure.line ? " (SHA256SUMS line " + std::to_string(failure.line) + ")" : ""));
    for (const PlanCheckFailure& failure : failures.plan) {
        std::string text = WideToUtf8(failure.path) + ": " + PlanProblemText(failure.problem);
        if (failure.problem == PlanProblem::NoRoom)
            text += ", need " + std::to_string(failure.need) + " bytes, have " + std::to_string(failure.have);
        texts.push_back(text);
    }
    return texts;
}

uint64_t FileBytes(const std::string& utf8Path)
{
    if (utf8Path.empty()) return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Utf8ToWide(utf8Path).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    FindClose(find);
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Bytes of the files in a device folder ("\A\B\"), read while the install runs on another
// thread. The host build looks at the host folder itself, so that the watcher never touches the
// platform's call and fault bookkeeping, which belongs to the install.
uint64_t FolderBytes(const wchar_t* folder)
{
    uint64_t total = 0;
#ifdef _WIN32
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((std::wstring(folder) + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            total += (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } while (FindNextFileW(find, &data));
    FindClose(find);
#else
    std::wstring path = folder;
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    zhost::ResolvedPath resolved;
    if (zhost::ResolvePath(path.c_str(), &resolved) != ERROR_SUCCESS || !resolved.exists ||
        !resolved.isFolder)
        return 0;
    DIR* dir = opendir(resolved.host.c_str());
    if (!dir) return 0;
    while (struct dirent* entry = readdir(dir)) {
        struct stat info;
        if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            total += static_cast<uint64_t>(info.st_size);
    }
    closedir(dir);
#endif
    return total;
}

// On a terminal, while an install runs: the current step's bytes and the whole plan's, with the
// rate and the time left, redrawn on one line of stderr that fits the terminal. Copies of SD
// cards take minutes; this shows they move. Steps are numbered as they begin: the program's
// copy begins before the plan's first step.
class ProgressBar : public Recorder {
  public:
    explicit ProgressBar(const std::vector<Step>& plan)
        : plan_(plan), finished_(plan.size(), false), position_(plan.size(), 0)
    {
        for (const Step& step : plan) {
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

    std::vector<Step> plan_;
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
    if (!plan) return "(no plan)";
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
#ifndef _WIN32
    // The volumes the examination and the plan read; any other mount is never looked at.
    const std::wstring cardVolume = L"" ZORV_CARD_VOLUME, installVolume = L"" ZORV_PROGRAM_VOLUME;
    for (const zhost::VolumeMount& mount : zhost::Mounts()) {
        const std::string volume = WideToUtf8(mount.volume);
        if (!zhost::SameName(mount.volume, cardVolume) && !zhost::SameName(mount.volume, installVolume)) {
            warnings.push_back("--mount \"" + volume + "=" + mount.hostPath +
                               "\": zorvcard never reads the volume \"" + volume +
                               "\" (it reads \"" ZORV_CARD_VOLUME "\" and \"" ZORV_PROGRAM_VOLUME "\")");
            continue;
        }
        std::string folder = mount.hostPath;
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        const std::string base = folder.substr(folder.rfind('/') + 1);
        std::wstring baseName;
        if (zhost::SameName(cardVolume, mount.volume) && zhost::DeviceNameOfHostName(base, &baseName) &&
            zhost::SameName(baseName, L"" ZORV_CARD_FOLDER_NAME))
            warnings.push_back("--mount \"" + volume + "=" + mount.hostPath +
                               "\" names the ZORV folder itself, one level too deep: mount the folder that "
                               "holds ZORV (the card's root)");
    }
#endif
    if (!card.PackageFound()) {
        std::string where = Utf8(kCardFolder);
#ifndef _WIN32
        zhost::ResolvedPath resolved;
        std::wstring folder = kCardFolder;
        folder.pop_back();
        if (zhost::ResolvePath(folder.c_str(), &resolved) == ERROR_SUCCESS)
            where +=
                " (host folder " + resolved.host + (resolved.exists ? "" : ", which does not exist") + ")";
        else
            where += " (its volume \"" ZORV_CARD_VOLUME "\" is neither in the device folder nor mounted)";
#endif
        warnings.push_back("no package found: looked in " + where +
                           " for the names that select an update type (zorvcard types lists them)");
    }
    return warnings;
}

// The outcome in a word (ok, no package, check failed: refused or inspect foresees a refusal,
// step failed) and the warnings behind it.
struct Outcome {
    const char* result;
    std::vector<std::string> warnings;
};

// What the plan of the card's update type would do on the card as it is now.
std::vector<Step> Foresee(const CardUpgrade& card)
{
    std::vector<Step> result;
    for (const ForeseenStep& foreseen : card.Plan()) {
        Step s;
        s.kind = foreseen.step.kind;
        if (s.kind == StepKind::Firmware) s.pattern = Utf8(foreseen.step.name);
        s.source = Utf8(foreseen.source);
        s.destination = Utf8(foreseen.destination);
        s.present = foreseen.present;
        result.push_back(s);
    }
    return result;
}

void PrintJson(const CardUpgrade& card, const std::vector<Step>& steps, bool withResults,
               const PreInstallFailures& checkFailures, const Outcome& outcome)
{
    auto lines = [](const VersionLines& box) {
        return "{\"vehicle\": " + JsonString(Utf8(box.vehicle)) +
               ", \"app_version\": " + JsonString(Utf8(box.appVersion)) +
               ", \"fw_version\": " + JsonString(Utf8(box.fwVersion)) + "}";
    };
    auto optional = [](const std::string& text) {
        return text.empty() ? std::string("null") : JsonString(text);
    };
    std::string out = "{\n";
    out += "  \"update_type\": " + std::to_string(card.UpdateType()) + ",\n";
    out += "  \"update_type_name\": " + JsonString(ShortTypeName(card.UpdateType())) + ",\n";
    out += std::string("  \"package_found\": ") + (card.PackageFound() ? "true" : "false") + ",\n";
    out += std::string("  \"test_card\": ") + (card.TestCard() ? "true" : "false") + ",\n";
    out += "  \"offered\": " + lines(card.Offered()) + ",\n";
    out += "  \"installed\": " + lines(card.Installed()) + ",\n";
    out += "  \"plan\": [";
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        out += i ? ",\n    " : "\n    ";
        out += "{\"step\": " + JsonString(Utf8(StepKindName(s.kind)));
        out += ", \"source\": " + optional(s.source);
        out += ", \"destination\": " + optional(s.destination);
        out += ", \"pattern\": " + optional(s.pattern);
        out += ", \"present\": ";
        out += s.present < 0 ? "null" : (s.present ? "true" : "false");
        if (withResults) out += ", \"result\": " + JsonString(ResultName(s.result));
        out += "}";
    }
    out += steps.empty() ? "]" : "\n  ]";
    out += ",\n  \"check_failures\": [";
    std::vector<std::string> entries;
    for (const FileCheckResult& failure : checkFailures.manifest)
        entries.push_back("{\"file\": " + JsonString(Utf8(kCardFolder) + WideToUtf8(failure.name)) +
                          ", \"problem\": " + JsonString(FileCheckName(failure.check)) +
                          ", \"line\": " + std::to_string(failure.line) + "}");
    for (const PlanCheckFailure& failure : checkFailures.plan) {
        std::string entry = "{\"file\": " + JsonString(WideToUtf8(failure.path)) +
                            ", \"problem\": " + JsonString(PlanProblemText(failure.problem));
        if (failure.problem == PlanProblem::NoRoom)
            entry +=
                ", \"need\": " + std::to_string(failure.need) + ", \"have\": " + std::to_string(failure.have);
        entries.push_back(entry + "}");
    }
    for (size_t i = 0; i < entries.size(); ++i)
        out += (i ? ", " : "") + entries[i];
    out += "],\n  \"warnings\": [";
    for (size_t i = 0; i < outcome.warnings.size(); ++i)
        out += (i ? ", " : "") + JsonString(outcome.warnings[i]);
    out += "],\n  \"result\": " + JsonString(outcome.result) + "\n}\n";
    Write(out);
}

void PrintText(const CardUpgrade& card, const std::vector<Step>& steps, bool withResults)
{
    std::string out;
    out += "update type:    " + std::to_string(card.UpdateType()) + " " + ShortTypeName(card.UpdateType()) +
           "\n";
    out += std::string("package found:  ") + (card.PackageFound() ? "yes" : "no") + "\n";
    out += std::string("test card:      ") +
           (card.TestCard() ? "yes (files are copied)" : "no (files are moved)") + "\n";
    const VersionLines offered = card.Offered(), installed = card.Installed();
    out += "offered:\n";
    out += "  vehicle:      " + Utf8(offered.vehicle) + "\n";
    out += "  app version:  " + Utf8(offered.appVersion) + "\n";
    out += "  fw version:   " + Utf8(offered.fwVersion) + "\n";
    out += "installed:\n";
    out += "  vehicle:      " + Utf8(installed.vehicle) + "\n";
    out += "  app version:  " + Utf8(installed.appVersion) + "\n";
    out += "  fw version:   " + Utf8(installed.fwVersion) + "\n";
    out += steps.empty() ? "plan:           none\n" : "plan:\n";
    int number = 0;
    for (const Step& s : steps) {
        char head[32];
        std::snprintf(head, sizeof head, "  %d. %-16s", ++number, Utf8(StepKindName(s.kind)).c_str());
        out += head;
        switch (s.kind) {
        case StepKind::DeleteSettings:
        case StepKind::Clear:
            out += s.destination;
            break;
        case StepKind::Program:
        case StepKind::Library:
            out += s.source + " -> " + s.destination;
            if (s.present >= 0) out += s.present ? " (present)" : " (missing)";
            break;
        case StepKind::Firmware:
            out += s.pattern + ": ";
            out += s.present > 0 ? s.source + " -> " + s.destination : std::string("no match");
            break;
        }
        if (withResults) out += std::string("  [") + ResultName(s.result) + "]";
        out += "\n";
    }
    Write(out);
}

} // namespace

int main(int argc, char** argv)
{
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

#ifdef _WIN32
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--device", 8) == 0 || std::strncmp(argv[i], "--mount", 7) == 0) {
            std::fprintf(stderr, "zorvcard: %s: the device is the current drive on this build\n", argv[i]);
            return kExitUsage;
        }
    }
#else
    // A device folder that is not there is not created: nothing to examine.
    std::string error;
    if (!zhost::OpenDeviceFromArguments(argc, argv, &error, zhost::DeviceFolder::MustExist)) {
        return cli::UsageError("zorvcard", error);
    }
#endif
    if (first == "lint") return RunLint(std::vector<std::string>(argv + 2, argv + argc));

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
        return cli::UsageError("zorvcard", "no command given (inspect, install, types, make or lint)");

    // Two installs on one device never interleave: both take the upgrader's single-instance mutex.
    struct InstallLock {
        HANDLE handle = nullptr;
        ~InstallLock()
        {
            if (handle) CloseHandle(handle);
        }
    } installLock;
    if (command == "install") {
        installLock.handle = CreateMutexW(nullptr, TRUE, kUpgraderName);
        if (installLock.handle && GetLastError() == ERROR_ALREADY_EXISTS) {
            std::fprintf(
                stderr,
                "zorvcard: another install is running on this device (zorvcard install or " ZORV_UPGRADER_NAME
                "); nothing was changed, try again when it has ended\n");
            return kExitBusy;
        }
    }
#ifndef _WIN32
    // Inspect leaves the device folder as it was, its debug log included.
    if (command == "inspect") zhost::KeepDebugLog(false);
#endif

    CardUpgrade card(command == "inspect" ? CardUpgrade::Examination::ReadOnly
                                          : CardUpgrade::Examination::PrepareInstall);

    Outcome outcome{"ok", CardWarnings(card)};
    if (command == "inspect") {
        std::vector<Step> steps = Foresee(card);
        // The very checks install runs first: what would make it refuse.
        PreInstallFailures wouldFail;
        card.CheckBeforeInstall(&wouldFail);
        for (const std::string& text : CheckFailureTexts(wouldFail))
            outcome.warnings.push_back("install would be refused: " + text);
        outcome.result = !card.PackageFound() ? "no package" : wouldFail.Count() ? "check failed" : "ok";
        if (json) {
            PrintJson(card, steps, false, wouldFail, outcome);
        } else {
            PrintText(card, steps, false);
            for (const std::string& warning : outcome.warnings)
                Write("warning:        " + warning + "\n");
            Write(std::string("result:         ") +
                  (!card.PackageFound() ? "no package on the card"
                   : wouldFail.Count()  ? "install would be refused, nothing would change"
                                        : "the card can be installed") +
                  "\n");
        }
        if (!card.PackageFound()) return kExitNoPackage;
        return wouldFail.Count() ? kExitCheckFailed : kExitOk;
    }

    Recorder plain;
    std::unique_ptr<ProgressBar> progress;
    if (card.PackageFound() && !json && StderrIsTerminal()) progress.reset(new ProgressBar(Foresee(card)));
    Recorder& recorder = progress ? *progress : plain;
    int failed = card.Install(&recorder);
    // Copied out: the recorder may be the progress bar, which goes before the report.
    std::vector<Step> done = recorder.steps;
    const PreInstallFailures refused = recorder.checkFailures;
    progress.reset();                          // its line is cleared before the report
    if (refused.Count()) done = Foresee(card); // as it stands, none of it run
    // The installed side as the install left it.
    card.ReadInstalled();
    outcome.result = !card.PackageFound() ? "no package"
                     : refused.Count()    ? "check failed"
                     : failed             ? "step failed"
                                          : "ok";
    if (json) {
        PrintJson(card, done, true, refused, outcome);
    } else {
        PrintText(card, done, true);
        for (const std::string& warning : outcome.warnings)
            Write("warning:        " + warning + "\n");
        if (refused.Count()) {
            std::string list;
            for (const std::string& text : CheckFailureTexts(refused))
                list += "\n  " + text;
            Write("result:         the card failed its checks, nothing was changed:" + list + "\n");
        } else if (!card.PackageFound())
            Write("result:         no package on the card, nothing installed\n");
        else if (failed)
            Write("result:         " + std::to_string(failed) + " install(s) failed\n");
        else
            Write("result:         every step succeeded\n");
    }
    if (!card.PackageFound()) return kExitNoPackage;
    if (refused.Count()) return kExitCheckFailed;
    return failed ? kExitStepFailed : kExitOk;
}
