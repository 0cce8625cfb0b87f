// zorv_bench: speed and memory figures of the host build, each as a ratio against a physical
// reference measured in the same run (memcpy, cp), with the goal it should meet.
//
//   zorv_bench [WORK_DIR]     (default build/bench/work; removed at the end)
//
// Exit status 0 when every goal holds, 1 when one is missed, 2 when a measurement failed.
#include "engine/Manifest.h"
#include "engine/Signature.h"
#include "host/host_device.h"
#include "package/PackageNames.h"
#include "upgrader/CardUpgrade.h"
#include "zplatform.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kBigFile = 256 * kMiB;
constexpr uint64_t kInstallFile = 64 * kMiB; // each installed file of the timed install
constexpr int kFrameWidth = 800, kFrameHeight = 480;

// Set by Fail and not cleared again. main looks at it before `missed`, so a failed measurement
// ends in status 2 even when a goal was missed as well.
bool failed = false;
// Set by Report and by the probe bound in Detection; the measurements after a miss still run.
bool missed = false;

// Only records the failure and comes back. Where a caller cannot go on it must leave by itself,
// hence `return Fail(...)`, which a void function allows.
void Fail(const std::string& what)
{
    std::fprintf(stderr, "zorv_bench: %s\n", what.c_str());
    failed = true;
}

double Now()
{
    // The steady clock has an arbitrary origin, so only differences of two calls mean anything; a
    // change of the wall clock does not disturb them.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds of each body, best of `rounds`: the bodies take turns, so that a busy moment of the
// machine falls on a figure and its reference alike, and the best run is the one nothing disturbed.
std::vector<double> Best(int rounds, const std::vector<std::function<void()>>& bodies)
{
    // Larger than any real time, so the first round replaces it.
    std::vector<double> best(bodies.size(), 1e300);
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < bodies.size(); ++i) {
            const double start = Now();
            bodies[i]();
            best[i] = std::min(best[i], Now() - start);
        }
    return best;
}

// Lower is better, and both figures must come in the same unit. 104 ms against 100 ms is 1.04 and
// meets a goal of 1.05; 106 ms misses it. A ratio that is not a number fails the comparison and
// counts as missed.
void Report(const char* figure, double value, double reference, const char* unit, double goal)
{
    const double ratio = value / reference;
    const bool ok = ratio <= goal;
    if (!ok) missed = true;
    std::printf("%-44s %10.3f %s / %10.3f %s = %6.3f  (goal <= %.2f) %s\n", figure, value, unit, reference,
                unit, ratio, goal, ok ? "ok" : "MISSED");
}

// Appends patterned bytes until the file has `size` bytes: real data, no holes for cp to skip.
void GrowTo(const fs::path& path, uint64_t size, unsigned seed)
{
    std::error_code error;
    // A file that does not exist yet counts as 0 bytes; the error_code overload keeps that from
    // throwing.
    uint64_t have = fs::exists(path, error) ? fs::file_size(path, error) : 0;
    // Append mode keeps what is there, so a program grown this way still starts with its own
    // bytes. It also creates the file when `size` is 0, and a file already long enough stays as it
    // is.
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return Fail("cannot write " + path.string());
    std::vector<unsigned char> chunk(kMiB);
    // With seed 1 the bytes run 2, 33, 64 and so on, modulo 256. As 31 is odd, each stretch of 256
    // bytes holds every byte value once.
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<unsigned char>(i * 31 + seed + 1);
    while (have < size) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - have));
        if (std::fwrite(chunk.data(), 1, n, file) != n) break;
        have += n;
    }
    // fclose writes out what is still buffered, so its result counts too; a short fwrite left the
    // loop early and shows as `have < size`.
    if (std::fclose(file) != 0 || have < size) Fail("cannot fill " + path.string());
}

// Runs a program with stdout and stderr on /dev/null; its exit status, and its peak memory.
int Run(const std::vector<std::string>& args, long* maxRssKiB = nullptr)
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        // The pointers refer to the strings in `args`, which live until the exec replaces the
        // process; execvp needs the null pointer at the end.
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // Looks a bare name such as cp up in PATH and takes a name with a slash as it is. It
        // returns only when the program could not be started.
        execvp(argv[0], argv.data());
        // Not exit(): that would flush the child's copy of the parent's stdio buffers and print
        // pending report lines twice.
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would give the largest of all
    // children so far. A failed fork gives -1.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    if (maxRssKiB) *maxRssKiB = usage.ru_maxrss;
    // A child ended by a signal has no exit status and gives -1, so callers need only compare with
    // 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Version reading ---------------------------------------------------------------------------

bool ReadVersion(const wchar_t* path)
{
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    // The path `\` asks for the fixed version block. `value` points into `block`, so it must not
    // outlive this function.
    return VerQueryValueW(block.data(), L"\\", &value, &length) && length > 0;
}

void VersionReading(const fs::path& device, const fs::path& program)
{
    // ReadVersion takes device paths, so this host folder must be the one that `\Storage Card`
    // stands for on the device main opened.
    const fs::path card = device / ZORV_CARD_VOLUME;
    fs::create_directories(card);
    fs::copy_file(program, card / "small.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(program, card / "big.exe", fs::copy_options::overwrite_existing);
    // Both files are the same program and differ only in the bytes appended behind it. The ratio
    // therefore shows whether the cost of a version read depends on the file's length.
    GrowTo(card / "small.exe", 2048, 1);
    GrowTo(card / "big.exe", kBigFile, 2);
    // Tried once before the clock runs, because the timed batches ignore the result and a read
    // that fails early would look fast.
    if (!ReadVersion(L"\\Storage Card\\small.exe") || !ReadVersion(L"\\Storage Card\\big.exe"))
        return Fail("version resource not read");
    auto batch = [](const wchar_t* path) {
        return [path] {
            for (int i = 0; i < 200; ++i)
                ReadVersion(path);
        };
    };
    const std::vector<double> times =
        Best(9, {batch(L"\\Storage Card\\small.exe"), batch(L"\\Storage Card\\big.exe")});
    // Back to one read: a batch of 0.002 s over 200 reads is 0.00001 s, reported as 10 us.
    const double small = times[0] / 200, big = times[1] / 200;
    Report("version read: 256 MiB program / 2 KiB program", big * 1e6, small * 1e6, "us", 1.5);
    fs::remove(card / "big.exe");
    fs::remove(card / "small.exe");
}

// ---- File copies -------------------------------------------------------------------------------

void FileCopies(const fs::path& device)
{
    const fs::path card = device / ZORV_CARD_VOLUME, nand = device / ZORV_PROGRAM_VOLUME;
    fs::create_directories(card);
    fs::create_directories(nand);
    GrowTo(card / "copy.bin", kBigFile, 3);
    std::vector<double> ours(1, 1e300), theirs(1, 1e300);
    // Takes turns as Best does, but by hand: Best times a whole body, and here the removal of the
    // copy must stay outside the timed span.
    for (int round = 0; round < 7; ++round) {
        double start = Now();
        if (Run({"cp", (card / "copy.bin").string(), (nand / "cp.bin").string()}) != 0) Fail("cp failed");
        theirs[0] = std::min(theirs[0], Now() - start);
        // Removed each time, so that both contestants write a new file in every round instead of
        // replacing an old one.
        fs::remove(nand / "cp.bin");
        start = Now();
        if (!CopyFileW(L"\\Storage Card\\copy.bin", L"\\NAND\\copy.bin", FALSE)) Fail("CopyFileW failed");
        ours[0] = std::min(ours[0], Now() - start);
        fs::remove(nand / "copy.bin");
    }
    Report("CopyFileW 256 MiB / cp", ours[0] * 1e3, theirs[0] * 1e3, "ms", 1.05);
    fs::remove(card / "copy.bin");
}

// ---- Drawing -----------------------------------------------------------------------------------

void Drawing()
{
    // Bitmaps compatible with the screen are 565, as the upgrader's are.
    HDC screen = GetDC(nullptr);
    HDC source = CreateCompatibleDC(screen), target = CreateCompatibleDC(screen);
    HBITMAP sourceBitmap = CreateCompatibleBitmap(screen, kFrameWidth, kFrameHeight);
    HBITMAP targetBitmap = CreateCompatibleBitmap(screen, kFrameWidth, kFrameHeight);
    if (!source || !target || !sourceBitmap || !targetBitmap) return Fail("no bitmaps");
    // The previous objects are kept because a bitmap or font must be selected out of its DC before
    // it is deleted; the end of the function puts them back.
    HGDIOBJ oldSource = SelectObject(source, sourceBitmap);
    HGDIOBJ oldTarget = SelectObject(target, targetBitmap);
    // A picture with the key colour in stripes, as the upgrader's popups have.
    const COLORREF key = RGB(255, 0, 255);
    // Sets one pixel in each 4x4 cell: (0,0) and (12,0) get the key, (4,0) and (8,0) a picture
    // colour. Their blue of 90 keeps the picture colours apart from the key, whose blue is 255.
    for (int y = 0; y < kFrameHeight; y += 4)
        for (int x = 0; x < kFrameWidth; x += 4)
            SetPixel(source, x, y, (x / 4 + y / 4) % 3 == 0 ? key : RGB(x % 256, y % 256, 90));

    // Two bytes a pixel: 800 x 480 x 2 = 768000 bytes, what a 565 frame holds. A row of 1600 bytes
    // needs no padding.
    const size_t frameBytes = size_t(kFrameWidth) * kFrameHeight * 2;
    std::vector<uint8_t> from(frameBytes, 0x5a), into(frameBytes);
    constexpr int kFrames = 400;
    const std::vector<double> times =
        Best(9, {[&] {
                     for (int i = 0; i < kFrames; ++i) {
                         // A changed byte in each pass gives the compiler less room to merge the
                         // copies. Only bytes 0 to 399 change, so the middle byte, 384000, keeps
                         // its 0x5a for the check below.
                         from[i % frameBytes] = static_cast<uint8_t>(i);
                         std::memcpy(into.data(), from.data(), frameBytes);
                     }
                 },
                 [&] {
                     for (int i = 0; i < kFrames; ++i)
                         BitBlt(target, 0, 0, kFrameWidth, kFrameHeight, source, 0, 0, SRCCOPY);
                 },
                 [&] {
                     for (int i = 0; i < kFrames; ++i)
                         TransparentImage(target, 0, 0, kFrameWidth, kFrameHeight, source, 0, 0, kFrameWidth,
                                          kFrameHeight, key);
                 }});
    // In the order of the bodies above; each is the time of kFrames frames, so 0.02 s is 50 us a
    // frame.
    const double copy = times[0], blit = times[1], transparent = times[2];
    // `into` started as zeros, so 0x5a in its middle can only have come from the memcpy. Reading
    // it also keeps the copy from being dropped as unused.
    if (into[frameBytes / 2] != 0x5a) Fail("memcpy reference did not copy");
    Report("TransparentImage 800x480 565 / memcpy", transparent / kFrames * 1e6, copy / kFrames * 1e6, "us",
           2.0);
    Report("BitBlt 800x480 565 / memcpy", blit / kFrames * 1e6, copy / kFrames * 1e6, "us", 1.2);

    LOGFONTW font{};
    font.lfHeight = 20;
    std::wcscpy(font.lfFaceName, L"Tahoma");
    HFONT handle = CreateFontIndirectW(&font);
    HGDIOBJ oldFont = SelectObject(target, handle);
    RECT rect{20, 100, 780, 140};
    const double text =
        Best(7, {[&] {
                 for (int i = 0; i < 100; ++i)
                     DrawTextW(target, L"Ver:3.2.0.15  올뉴카니발(3세대)  A400-B 1.08", -1, &rect, DT_LEFT);
             }})[0];
    // Printed without Report: there is no reference for text, so this figure cannot miss a goal.
    std::printf("%-44s %10.3f us (for the record)\n", "DrawTextW of one version line", text / 100 * 1e6);
    SelectObject(target, oldFont);
    DeleteObject(handle);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
    DeleteObject(sourceBitmap);
    DeleteObject(targetBitmap);
    DeleteDC(source);
    DeleteDC(target);
    ReleaseDC(nullptr, screen);
}

// ---- Detection ---------------------------------------------------------------------------------

void Detection(const fs::path& device, const fs::path& sample)
{
    const fs::path card = device / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME;
    fs::create_directories(card);
    for (const auto& entry : fs::directory_iterator(sample / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME))
        fs::copy_file(entry.path(), card / entry.path().filename(), fs::copy_options::overwrite_existing);
    // The folder is counted again before each file, and `i` only makes the names: 12 files from
    // the sample would get extra_0 to extra_37. A card that already has 50 or more gets none.
    for (int i = 0; std::distance(fs::directory_iterator(card), fs::directory_iterator()) < 50; ++i)
        GrowTo(card / ("extra_" + std::to_string(i) + ".txt"), 16, 4);

    // The counters run on for the whole process, so one detection is the difference around a
    // single call. It has to be taken before Best, which detects 21 times more.
    const uint64_t searches = zhost::SearchesStarted(), listings = zhost::FolderListings();
    const DWORD type = CardUpgrade::Detect();
    const uint64_t probes = zhost::SearchesStarted() - searches, scans = zhost::FolderListings() - listings;
    const double detect = Best(21, {[] { CardUpgrade::Detect(); }})[0];
    // One listing of the card folder: what detection would cost with a single scan.
    const double list = Best(21, {[] {
                                 WIN32_FIND_DATAW data;
                                 HANDLE find = FindFirstFileW(L"" ZORV_CARD_FOLDER "*", &data);
                                 if (find == INVALID_HANDLE_VALUE) return;
                                 while (FindNextFileW(find, &data)) {
                                 }
                                 FindClose(find);
                             }})[0];
    if (type == 0) Fail("detection found no update type");
    std::printf("%-44s %10llu probes (bound 50), %llu folder scans, %.3f ms; one listing %.3f ms\n",
                "detection on a card of 50 files", static_cast<unsigned long long>(probes),
                static_cast<unsigned long long>(scans), detect * 1e3, list * 1e3);
    // Only the number of probes can miss a goal here; the folder scans and the times are just
    // printed.
    if (probes > 50) missed = true;
}

// ---- zorvcard install --------------------------------------------------------------------------

const char* const kPlanFiles[] = {"Zorv_smart.exe", "car_sdm.dll", "car_scv.dll", "A400_B_QN_P_0108.bin",
                                  "D200_B_QN_P_0031.bin"};

// A sample device whose card holds 20 files, the installed ones grown to `size`; a test card,
// so that the files are copied (a move within one host file system is a rename).
bool MakeInstallDevice(const fs::path& bin, const fs::path& device, uint64_t size)
{
    // mksample lays out the whole device first; the steps below only add to its card.
    if (Run({(bin / "mksample").string(), device.string()}) != 0) return false;
    const fs::path card = device / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME;
    GrowTo(card / "quellon_test.txt", 0, 0);
    // With a size of 0 these files keep the length the sample gave them.
    for (const char* name : kPlanFiles)
        GrowTo(card / name, size, 5);
    for (int i = 0; std::distance(fs::directory_iterator(card), fs::directory_iterator()) < 20; ++i)
        GrowTo(card / ("extra_" + std::to_string(i) + ".txt"), 4096, 6);
    return true;
}

// Seconds of the whole process, start-up included. A failed install still returns its time, but
// Fail has already settled the exit status.
double Install(const fs::path& bin, const fs::path& device, long* maxRssKiB = nullptr)
{
    const double start = Now();
    if (Run({(bin / "zorvcard").string(), "install", "--device", device.string(), "--json"}, maxRssKiB) != 0)
        Fail("zorvcard install failed on " + device.string());
    return Now() - start;
}

void Installs(const fs::path& bin, const fs::path& work)
{
    // The small device measures the fixed costs, the 64 MiB one the speed, the 256 MiB one the
    // memory. Manifests and Signatures use the first two again, so they are left in place.
    const fs::path small = work / "install-small", timed = work / "install-64", big = work / "install-256";
    if (!MakeInstallDevice(bin, small, 0) || !MakeInstallDevice(bin, timed, kInstallFile) ||
        !MakeInstallDevice(bin, big, kBigFile))
        return Fail("mksample failed");

    // Each install starts from an empty installation folder, each cp from an empty target. A
    // card without a manifest gives the install no digests to reuse: its record hashes what it
    // installed, so the reference copies and then hashes the copies. The same install with tiny
    // files takes the fixed waits (and the start-up) alone.
    auto fresh = [](const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };
    const fs::path target = work / "cp-target";
    std::vector<std::string> args{"cp"};
    for (const char* name : kPlanFiles)
        args.push_back((timed / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME / name).string());
    // cp takes several sources only when the last argument is an existing folder, so
    // `fresh(target)` has to run before each cp.
    args.push_back(target.string());
    std::vector<std::string> sums{"sha256sum"};
    for (const char* name : kPlanFiles)
        sums.push_back((target / name).string());
    double waits = 1e300, install = 1e300, copy = 1e300;
    for (int round = 0; round < 7; ++round) {
        fresh(small / ZORV_PROGRAM_VOLUME / ZORV_PROGRAM_FOLDER_NAME);
        // The folder is emptied before Install starts its clock, so the clean-up is not part of
        // the figure.
        waits = std::min(waits, Install(bin, small));
        fresh(timed / ZORV_PROGRAM_VOLUME / ZORV_PROGRAM_FOLDER_NAME);
        install = std::min(install, Install(bin, timed));
        fresh(target);
        const double start = Now();
        if (Run(args) != 0 || Run(sums) != 0) Fail("cp or sha256sum failed");
        copy = std::min(copy, Now() - start);
    }
    fs::remove_all(target);
    // Subtracting the tiny install leaves the work that grows with the data: 1.85 s less 0.80 s of
    // waits against a reference of 1.00 s is 1.05, within the goal.
    Report("zorvcard install 20 files - waits / cp+sha256sum", (install - waits) * 1e3, copy * 1e3, "ms", 1.1);
    std::printf("%-44s %10.3f ms\n", "  (fixed waits and start-up, tiny files)", waits * 1e3);

    long smallRss = 0, bigRss = 0;
    Install(bin, small, &smallRss);
    Install(bin, big, &bigRss);
    // ru_maxrss is in KiB on Linux, hence the division. A goal near 1 means that memory must not
    // grow with the files: an install that held one 256 MiB file whole would miss it by far.
    Report("zorvcard install peak memory 256 MiB / tiny", bigRss / 1024.0, smallRss / 1024.0, "MiB", 1.1);
}

// ---- The manifest: its check, an install that checks it, a card made with it -------------------

// The plan files of a device's card, as paths.
std::vector<std::string> PlanFilePaths(const fs::path& device)
{
    std::vector<std::string> paths;
    for (const char* name : kPlanFiles)
        paths.push_back((device / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME / name).string());
    return paths;
}

// SHA256SUMS of the plan files, written by sha256sum itself.
void WriteSums(const fs::path& device)
{
    const fs::path card = device / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME;
    // The cd comes first so that the sums list bare file names and the redirected SHA256SUMS lands
    // in the card folder. The quotes keep a path with a space in one piece.
    std::string command = "cd '" + card.string() + "' && sha256sum";
    for (const char* name : kPlanFiles)
        command += std::string(" '") + name + "'";
    if (std::system((command + " > SHA256SUMS").c_str()) != 0) Fail("sha256sum failed in " + card.string());
}

// The devices of Installs(): their cards, with a manifest now.
void Manifests(const fs::path& bin, const fs::path& work)
{
    const fs::path small = work / "install-small", timed = work / "install-64";
    WriteSums(small);
    WriteSums(timed);
    std::vector<std::string> sums{"sha256sum"};
    for (const std::string& path : PlanFilePaths(timed))
        sums.push_back(path);
    const fs::path target = work / "cp-target";
    std::vector<std::string> copy{"cp"};
    for (const std::string& path : PlanFilePaths(timed))
        copy.push_back(path);
    copy.push_back(target.string());
    auto fresh = [](const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    };

    std::string error;
    // The check runs inside this process and takes a device path, so the 64 MiB device must be
    // opened in place of the one main opened.
    if (!zhost::OpenDevice(timed.string(), {}, &error)) return Fail(error);
    std::vector<double> check =
        Best(7, {[] {
                     bool found = false;
                     std::vector<FileCheckResult> failures;
                     // A check that found no manifest is a failure too, otherwise its time would
                     // pass for a very fast check.
                     if (!CheckAgainstManifest(L"\\Storage Card\\ZORV\\", &found, &failures) || !found)
                         Fail("the manifest check failed");
                 },
                 [&] {
                     if (Run(sums) != 0) Fail("sha256sum failed");
                 }});
    Report("manifest check 5 x 64 MiB / sha256sum", check[0] * 1e3, check[1] * 1e3, "ms", 1.1);

    // The signing key of make --sign, made for this run.
    const std::string key = (work / "bench-key.pem").string();
    // Signatures signs with this same key file and trusts its public half, so the key stays in the
    // work folder after this function.
    if (Run({(bin / "zorvcard").string(), "keygen", key}) != 0) return Fail("zorvcard keygen failed");
    double waits = 1e300, install = 1e300, reference = 1e300, make = 1e300, makeSigned = 1e300;
    const fs::path card = work / "made" / ZORV_CARD_FOLDER_NAME;
    const std::string release = (timed / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME).string();
    // All contestants run in every round, as in Best, but each needs its folder emptied first and
    // outside its timed span.
    for (int round = 0; round < 7; ++round) {
        fresh(small / ZORV_PROGRAM_VOLUME / ZORV_PROGRAM_FOLDER_NAME);
        waits = std::min(waits, Install(bin, small));
        fresh(timed / ZORV_PROGRAM_VOLUME / ZORV_PROGRAM_FOLDER_NAME);
        install = std::min(install, Install(bin, timed));
        fresh(card);
        double start = Now();
        if (Run({(bin / "zorvcard").string(), "make", "--type", "36", "--from", release, card.string()}) != 0)
            Fail("zorvcard make failed");
        make = std::min(make, Now() - start);
        fresh(card);
        start = Now();
        if (Run({(bin / "zorvcard").string(), "make", "--type", "36", "--from", release, card.string(),
                 "--sign", key}) != 0)
            Fail("zorvcard make --sign failed");
        makeSigned = std::min(makeSigned, Now() - start);
        fresh(target);
        start = Now();
        // These sums read the card's own files, not the copies as in Installs. The one reference
        // serves the three figures below.
        if (Run(copy) != 0 || Run(sums) != 0) Fail("cp or sha256sum failed");
        reference = std::min(reference, Now() - start);
    }
    fs::remove_all(target);
    fs::remove_all(work / "made");
    Report("zorvcard install with manifest - waits / cp+sha256sum", (install - waits) * 1e3, reference * 1e3,
           "ms", 1.1);
    Report("zorvcard make 5 x 64 MiB / cp+sha256sum", make * 1e3, reference * 1e3, "ms", 1.2);
    Report("zorvcard make --sign 5 x 64 MiB / cp+sha256sum", makeSigned * 1e3, reference * 1e3, "ms", 1.2);
}

// What the signature check adds to an install on a unit that trusts keys: the trusted keys read,
// the signature read and verified against each, the manifest's list against the plan. Its goal
// is absolute: at most 5 ms (the reference is 1 ms).
void Signatures(const fs::path& bin, const fs::path& work)
{
    // Relies on Manifests having run: it wrote this card's SHA256SUMS and made the key.
    const fs::path device = work / "install-small";
    const std::string key = (work / "bench-key.pem").string(), pub = (work / "bench-key.pub.pem").string();
    const std::string card = (device / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME).string();
    if (Run({(bin / "zorvcard").string(), "sign", card, "--key", key}) != 0 ||
        Run({(bin / "zorvcard").string(), "trust", "add", "--device", device.string(), pub}) != 0)
        return Fail("zorvcard sign or trust add failed");
    std::string error;
    if (!zhost::OpenDevice(device.string(), {}, &error)) return Fail(error);
    std::string manifest;
    // Read once, outside the timed body, so reading the manifest is not part of the figure; the
    // trusted keys are read again in every run.
    if (!ReadSmallFile(L"\\Storage Card\\ZORV\\SHA256SUMS", kMaxManifestBytes, &manifest))
        return Fail("the signed manifest cannot be read");
    const InstallPlan* plan = FindInstallPlan(36);
    std::vector<double> check =
        Best(15, {[&] {
                 SignatureCheck result;
                 CheckCardSignature(PlannedCardFiles(*plan), &manifest, ReadTrustedKeys(), &result);
                 if (result.state != SignatureState::Good || result.Count())
                     Fail("the signature check failed");
             }});
    // With a reference of 1 ms the ratio is the time itself: 3.2 ms prints as 3.200 and meets the
    // goal of 5.
    Report("signature check in an install / 1 ms", check[0] * 1e3, 1.0, "ms", 5.0);
}

} // namespace

int main(int argc, char** argv)
{
    // mksample and zorvcard are expected beside this program, so they are found whatever the
    // current folder is.
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path work = fs::absolute(argc > 1 ? argv[1] : "build/bench/work");
    // Deletes whatever the folder holds, also when it was given on the command line, so WORK_DIR
    // must name a folder that can be lost.
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path sample = work / "sample", device = work / "device";
    if (Run({(bin / "mksample").string(), sample.string()}) != 0) {
        Fail("mksample failed");
        return 2;
    }
    std::string error;
    if (!zhost::OpenDevice(device.string(), {}, &error)) {
        Fail(error);
        return 2;
    }
    std::printf("zorv_bench: figure / physical reference (same run) = ratio\n");
    // Flushed before each section, so that finished figures show at once even when stdout is a
    // pipe or a file.
    std::fflush(stdout);
    VersionReading(device, sample / ZORV_CARD_VOLUME / ZORV_CARD_FOLDER_NAME / "Zorv_smart.exe");
    std::fflush(stdout);
    FileCopies(device);
    std::fflush(stdout);
    Drawing();
    std::fflush(stdout);
    Detection(device, sample);
    std::fflush(stdout);
    // The order of the last three is fixed: Installs makes the devices, Manifests adds the sums
    // and the key, Signatures needs both.
    Installs(bin, work);
    std::fflush(stdout);
    Manifests(bin, work);
    std::fflush(stdout);
    Signatures(bin, work);
    fs::remove_all(work);
    if (failed) return 2;
    std::printf(missed ? "zorv_bench: a goal was missed\n" : "zorv_bench: every goal holds\n");
    return missed ? 1 : 0;
}
