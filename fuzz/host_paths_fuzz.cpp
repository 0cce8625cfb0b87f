// libFuzzer target for the host's mapping between device and host names
// (platform/host/host_paths.cpp): any bytes as a device path, as programs and session clients
// name files, or as the name of a host file, as a card's files bring them in.
//
// The device is a small tree made once per run, with links that stay inside their volume and
// links that lead out of it (to the device root, another volume, the state folder, outside the
// device), loops, a dangling link and a mounted volume. No device path resolves outside its
// volume: what exists lies inside it (links followed), what would be created lies in a folder
// inside it under one plain name; nothing reaches the state folder or the outside. A listed
// name maps back to itself: each entry of a resolved folder, and each host name that becomes a
// device name, resolves to the same entry by that name.
#include "host/host_paths.h"

#include "fuzz_target.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using zfuzz::Check;

struct Device {
    std::string root, outside, mounted, list, state;
};

// Made once: DEVICE/{NAND,Storage Card,.state} beside a folder outside the device and one mounted
// as the volume "SD".
const Device& TheDevice()
{
    static const Device device = [] {
        const char* base = std::getenv("TMPDIR");
        std::string folder = std::string(base && *base ? base : "/tmp") + "/host-paths-fuzz-XXXXXX";
        if (!mkdtemp(&folder[0])) std::abort();
        const fs::path top = fs::canonical(folder);
        static std::string made = top.string();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(made, ec);
        });
        Device d{(top / "device").string(), (top / "outside").string(), (top / "mounted").string(),
                 (top / "device" / "NAND" / "list").string(), (top / "device" / ".state").string()};
        const fs::path nand = top / "device" / "NAND";
        for (const fs::path& p :
             {nand / "ZORV" / "sub", nand / "list", top / "device" / "Storage Card" / "Data",
              top / "device" / ".state", top / "outside" / "secret", top / "mounted" / "Card"})
            fs::create_directories(p);
        for (const fs::path& p : {nand / "ZORV" / "a.txt",
                                  nand / "ZORV" /
                                      "\xC3\x9C"
                                      "ber.txt",
                                  nand / "ZORV" / "A.TXT", top / "device" / "Storage Card" / "Zorv_mr.exe",
                                  top / "device" / ".state" / "registry.reg",
                                  top / "outside" / "secret" / "key", top / "mounted" / "Card" / "x.bin"})
            std::ofstream(p) << "x";
        const std::pair<fs::path, const char*> links[] = {
            {nand / "in-link", "ZORV"},
            {nand / "ZORV" / "sub" / "back", "../a.txt"},
            {nand / "up-link", ".."},
            {nand / "out-link", "../../outside"},
            {nand / "state-link", "../.state"},
            {nand / "other-volume", "../Storage Card"},
            {nand / "mounted-link", "../../mounted"},
            {nand / "loop", "loop"},
            {nand / "dangling", "missing"},
            {nand / "absolute", "/"},
            {top / "device" / "Volume-link", "NAND"},
            {top / "device" / "state-top", ".state"},
            {top / "device" / "out-top", "../outside"},
        };
        for (const auto& [link, target] : links)
            fs::create_symlink(target, link);
        return d;
    }();
    // Opened again when something else opened another device in between (the tests).
    if (zhost::DeviceRoot() != device.root) {
        std::string error;
        if (!zhost::OpenDevice(device.root, {{L"SD", device.mounted}}, &error)) std::abort();
    }
    return device;
}

std::string CanonicalOf(const std::string& path)
{
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    return ec ? std::string() : canonical.string();
}

// The checks on one resolved path; `devicePath` resolved to `out`.
void CheckResolved(const std::wstring& devicePath, const zhost::ResolvedPath& out, int depth);

void CheckListing(const std::wstring& folderPath, const zhost::ResolvedPath& folder, int depth)
{
    std::wstring base = folderPath;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    for (const zhost::FolderEntry& entry : zhost::ListFolder(folder)) {
        const std::wstring path = base + L"\\" + entry.name;
        zhost::ResolvedPath again;
        Check(zhost::ResolvePath(path.c_str(), &again) == ERROR_SUCCESS && again.exists,
              "a listed name resolves");
        Check(again.name == entry.name && again.host == entry.host, "a listed name maps back to itself");
        Check(again.isFolder == entry.isFolder, "a listed entry keeps its kind");
        if (depth < 1) CheckResolved(path, again, depth + 1);
    }
}

void CheckResolved(const std::wstring& devicePath, const zhost::ResolvedPath& out, int depth)
{
    const Device& d = TheDevice();
    if (out.isRoot) {
        Check(out.host == zhost::DeviceRoot(), "the root is the device folder");
        if (depth == 0) CheckListing(devicePath, out, depth);
        return;
    }
    Check(out.name.find(L'\\') == std::wstring::npos && zhost::IsUsableComponent(out.name),
          "the last component is one plain name");
    const std::string where = CanonicalOf(out.exists ? out.host : out.parentHost);
    Check(!where.empty(), "what resolves is there");
    Check(!zhost::IsInsideFolder(where, d.state, true), "nothing resolves into the state folder");
    Check(!zhost::IsInsideFolder(where, d.outside, true), "nothing resolves outside the device");
    if (out.isVolumeRoot && !out.exists) {
        Check(out.parentHost == zhost::DeviceRoot(), "a new volume is made in the device folder");
        return;
    }
    const std::string volume = CanonicalOf(out.volumeRoot);
    Check(!volume.empty() && volume == out.volumeRoot, "a volume has its canonical folder");
    Check(zhost::IsInsideFolder(where, volume, true), "no name resolves outside its volume");
    if (!out.exists)
        Check(out.host == out.parentHost + "/" + WideToUtf8(out.name), "a new entry lies in its folder");
    if (out.exists && out.isFolder && depth == 0) CheckListing(devicePath, out, depth);
}

// A host name made a file of the list folder: when it becomes a device name, that name is listed
// and resolves to it, and goes back to the same bytes.
void CheckHostName(const std::string& hostName)
{
    const Device& d = TheDevice();
    if (hostName.empty() || hostName.size() > 255 || hostName == "." || hostName == ".." ||
        hostName.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return;
    const std::string file = d.list + "/" + hostName;
    {
        std::ofstream(file) << "x";
    }
    std::wstring name;
    if (zhost::DeviceNameOfHostName(hostName, &name)) {
        Check(WideToUtf8(name) == hostName, "a device name goes back to its host name");
        zhost::ResolvedPath folder;
        Check(zhost::ResolvePath(L"\\NAND\\list", &folder) == ERROR_SUCCESS && folder.exists,
              "the list folder");
        bool listed = false;
        for (const zhost::FolderEntry& entry : zhost::ListFolder(folder))
            listed = listed || (entry.name == name && entry.host == file);
        Check(listed, "a usable host name is listed");
        zhost::ResolvedPath out;
        const std::wstring path = L"\\NAND\\list\\" + name;
        Check(zhost::ResolvePath(path.c_str(), &out) == ERROR_SUCCESS && out.exists && out.host == file,
              "a listed name resolves to its file");
    }
    unlink(file.c_str());
}

} // namespace

ZORV_FUZZ_TARGET(HostPaths)
{
    if (size == 0) return 0;
    TheDevice();
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: {                                                                  // a device path in UTF-8
        const std::wstring path = Utf8ToWide(rest.substr(0, rest.find('\0'))); // as the API sees it
        zhost::ResolvedPath out;
        if (zhost::ResolvePath(path.c_str(), &out) == ERROR_SUCCESS) CheckResolved(path, out, 0);
        break;
    }
    case 1: { // a device path in UTF-16, lone surrogates and all
        std::wstring path = Utf16ToWide(Utf16LeUnits(data + 1, size - 1), LoneSurrogates::Keep);
        path.erase(std::min(path.size(), path.find(L'\0')));
        zhost::ResolvedPath out;
        if (zhost::ResolvePath(path.c_str(), &out) == ERROR_SUCCESS) CheckResolved(path, out, 0);
        break;
    }
    default:
        CheckHostName(rest);
        break;
    }
    return 0;
}
