// zorvcard: the upgrader's card examination and upgrade without its screens, for the people
// who prepare SD cards and service head units. Built on the upgrader's own dialog class, which
// it creates without showing.
#include "contract/outside.h"
#include "detection/Probe.h"
#include "package/PackageNames.h"
#include "engine/FileOperations.h"
#include "engine/InstallObserver.h"
#include "engine/PlanTables.h"
#include "upgrader/ZorvSetupDlg.h"

#include "card_tool.h"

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
    "       zorvcard --help\n"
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
    "                        install adds result = done, failed, no match or not run, and\n"
    "                        check_failures: [{file, problem, line}] of the manifest check).\n"
    "                        types: a list of types; lint: update_type, test_card, probes,\n"
    "                        offered, installs, findings [{code, severity, file, message,\n"
    "                        advice}]. UTF-8.\n"
    "\n"
    "Exit status: inspect 0 when a package was found, 1 when none; install 0 when every step\n"
    "succeeded, 1 when there was no package, 3 when a step failed, 5 when the card failed its\n"
    "manifest check; 2 on bad usage or a device that cannot be read; 4 when another install\n"
    "(zorvcard or the upgrader " ZORV_UPGRADER_NAME ") is running on the device: installs take the device-wide\n"
    "mutex \"" ZORV_UPGRADER_NAME "\", and the second one refuses. make 0 when the card was written and selects\n"
    "type N, 1 when it refused or the card selects another type. lint 0 clean, 1 warnings only,\n"
    "2 errors (or bad usage).\n"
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
    void OnCheckFailed(const FileCheckResult& failure) override { checkFailures.push_back(failure); }
    std::vector<Step> steps;
    std::vector<FileCheckResult> checkFailures;
};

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
// rate, redrawn on one line of stderr. Copies of SD cards take minutes; this shows they move.
class ProgressBar : public Recorder {
  public:
    explicit ProgressBar(const std::vector<Step>& plan) : plan_(plan), finished_(plan.size(), false)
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
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char line[256];
        std::snprintf(line, sizeof line, "\r%d/%zu %-9s %s %s/%s  all %s %s/%s %6.1f MB/s\033[K",
                      current_ + 1, plan_.size(), Utf8(StepKindName(plan_[current_].kind)).c_str(),
                      BarText(stepDone, stepBytes).c_str(), SizeText(stepDone).c_str(),
                      SizeText(stepBytes).c_str(), BarText(overall, total_).c_str(),
                      SizeText(overall).c_str(), SizeText(total_).c_str(),
                      seconds > 0 ? overall / seconds / 1e6 : 0.0);
        std::fputs(line, stderr);
        std::fflush(stderr);
    }

    std::vector<Step> plan_;
    std::vector<uint64_t> bytes_;
    std::vector<bool> finished_;
    uint64_t total_ = 0, done_ = 0, baseline_ = 0;
    int current_ = -1;
    std::chrono::steady_clock::time_point start_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread ticker_;
};

// What the plan of the dialog's update type would do on the card as it is now.
std::vector<Step> Foresee(const CZorvSetupDlg& dialog)
{
    std::vector<Step> result;
    const InstallPlan* plan = FindInstallPlan(dialog.m_Update_Zorv);
    if (!plan) return result;
    PlanStep steps[kMaxPlanSteps];
    int count = ExpandInstallPlan(*plan, steps);
    for (int i = 0; i < count; ++i) {
        CString source, destination;
        StepPaths(steps[i], &source, &destination);
        Step s;
        s.kind = steps[i].kind;
        if (steps[i].kind == StepKind::Firmware) {
            s.pattern = Utf8(steps[i].name);
            CString name;
            s.present = FindFirmwareImage(steps[i].name, &name) ? 1 : 0;
            if (s.present) {
                source = CString(kCardFolder) + name;
                destination = CString(kInstallFolder) + name;
            }
        } else if (steps[i].kind == StepKind::Program || steps[i].kind == StepKind::Library) {
            s.present = ProbeExists(source) ? 1 : 0;
        }
        s.source = Utf8(source);
        s.destination = Utf8(destination);
        result.push_back(s);
    }
    return result;
}

void PrintJson(const CZorvSetupDlg& dialog, const std::vector<Step>& steps, bool withResults,
               const std::vector<FileCheckResult>& checkFailures = {})
{
    auto lines = [](const WCHAR* vehicle, const WCHAR* app, const WCHAR* fw) {
        return "{\"vehicle\": " + JsonString(Utf8(vehicle)) + ", \"app_version\": " + JsonString(Utf8(app)) +
               ", \"fw_version\": " + JsonString(Utf8(fw)) + "}";
    };
    auto optional = [](const std::string& text) {
        return text.empty() ? std::string("null") : JsonString(text);
    };
    std::string out = "{\n";
    out += "  \"update_type\": " + std::to_string(dialog.m_Update_Zorv) + ",\n";
    out += std::string("  \"package_found\": ") + (dialog.m_bPackageFound ? "true" : "false") + ",\n";
    out += std::string("  \"test_card\": ") + (dialog.m_TestCard ? "true" : "false") + ",\n";
    out +=
        "  \"offered\": " + lines(dialog.m_szNewVehicle, dialog.m_szNewAppVer, dialog.m_szNewFwVer) + ",\n";
    out +=
        "  \"installed\": " + lines(dialog.m_szCurVehicle, dialog.m_szCurAppVer, dialog.m_szCurFwVer) + ",\n";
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
    if (withResults) {
        out += ",\n  \"check_failures\": [";
        for (size_t i = 0; i < checkFailures.size(); ++i)
            out += std::string(i ? ", " : "") +
                   "{\"file\": " + JsonString(Utf8(kCardFolder) + WideToUtf8(checkFailures[i].name)) +
                   ", \"problem\": " + JsonString(FileCheckName(checkFailures[i].check)) +
                   ", \"line\": " + std::to_string(checkFailures[i].line) + "}";
        out += "]";
    }
    out += "\n}\n";
    Write(out);
}

void PrintText(const CZorvSetupDlg& dialog, const std::vector<Step>& steps, bool withResults)
{
    std::string out;
    out += "update type:    " + std::to_string(dialog.m_Update_Zorv) + "\n";
    out += std::string("package found:  ") + (dialog.m_bPackageFound ? "yes" : "no") + "\n";
    out += std::string("test card:      ") +
           (dialog.m_TestCard ? "yes (files are copied)" : "no (files are moved)") + "\n";
    out += "offered:\n";
    out += "  vehicle:      " + Utf8(dialog.m_szNewVehicle) + "\n";
    out += "  app version:  " + Utf8(dialog.m_szNewAppVer) + "\n";
    out += "  fw version:   " + Utf8(dialog.m_szNewFwVer) + "\n";
    out += "installed:\n";
    out += "  vehicle:      " + Utf8(dialog.m_szCurVehicle) + "\n";
    out += "  app version:  " + Utf8(dialog.m_szCurAppVer) + "\n";
    out += "  fw version:   " + Utf8(dialog.m_szCurFwVer) + "\n";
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
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            Write(kUsage);
            return kExitOk;
        }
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
        std::fprintf(stderr, "zorvcard: %s\n", error.c_str());
        return kExitUsage;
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
            std::fprintf(stderr, "zorvcard: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
            return kExitUsage;
        }
    }
    if (command.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }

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

    CZorvSetupDlg dialog;
    dialog.ExamineCard(command == "inspect" ? CZorvSetupDlg::Examination::ReadOnly
                                            : CZorvSetupDlg::Examination::PrepareInstall);

    if (command == "inspect") {
        std::vector<Step> steps = Foresee(dialog);
        if (json)
            PrintJson(dialog, steps, false);
        else
            PrintText(dialog, steps, false);
        return dialog.m_bPackageFound ? kExitOk : kExitNoPackage;
    }

    Recorder plain;
    std::unique_ptr<ProgressBar> progress;
    if (dialog.m_bPackageFound && !json && StderrIsTerminal())
        progress.reset(new ProgressBar(Foresee(dialog)));
    Recorder& recorder = progress ? *progress : plain;
    int failed = dialog.m_bPackageFound ? dialog.RunInstallPlan(&recorder) : 0;
    std::vector<Step> done = recorder.steps;
    progress.reset(); // its line is cleared before the report
    const std::vector<FileCheckResult>& refused = recorder.checkFailures;
    if (json) {
        PrintJson(dialog, done, true, refused);
    } else {
        PrintText(dialog, done, true);
        if (!refused.empty()) {
            std::string list;
            for (const FileCheckResult& failure : refused)
                list += "\n  " + Utf8(kCardFolder) + WideToUtf8(failure.name) + ": " +
                        FileCheckName(failure.check) +
                        (failure.line ? " (SHA256SUMS line " + std::to_string(failure.line) + ")" : "");
            Write("result:         the card failed its manifest check, nothing was changed:" + list + "\n");
        } else if (!dialog.m_bPackageFound)
            Write("result:         no package on the card, nothing installed\n");
        else if (failed)
            Write("result:         " + std::to_string(failed) + " install(s) failed\n");
        else
            Write("result:         every step succeeded\n");
    }
    if (!dialog.m_bPackageFound) return kExitNoPackage;
    if (!refused.empty()) return kExitCheckFailed;
    return failed ? kExitStepFailed : kExitOk;
}
