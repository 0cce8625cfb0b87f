// What the card tool's commands share: output helpers and, on the host build, the scratch device
// through which a card folder given as a host folder is seen as "\Storage Card\ZORV\".
#include "card_tool.h"

#include "common/text_encoding.h"
#include "package/PackageNames.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include "host/host_device.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#endif

void Write(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string Utf8(const wchar_t* text)
{
    return WideToUtf8(text ? text : L"");
}

std::string JsonList(const std::vector<std::string>& utf8Items)
{
    std::string out = "[";
    for (size_t i = 0; i < utf8Items.size(); ++i)
        out += (i ? ", " : "") + JsonString(utf8Items[i]);
    return out + "]";
}

bool StderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

std::string SizeText(uint64_t bytes)
{
    char text[32];
    if (bytes < (uint64_t(1) << 20))
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else if (bytes < (uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f GiB", bytes / 1073741824.0);
    return text;
}

std::string BarText(uint64_t part, uint64_t whole)
{
    constexpr int kWidth = 16;
    const int filled =
        whole ? static_cast<int>(double(std::min(part, whole)) / double(whole) * kWidth) : kWidth;
    return "[" + std::string(filled, '#') + std::string(kWidth - filled, '-') + "]";
}

#ifndef _WIN32
namespace fs = std::filesystem;

ScratchDevice::~ScratchDevice()
{
    if (root_.empty()) return;
    zhost::CloseDeviceSession();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool ScratchDevice::Open(const std::string& cardDir, const std::vector<std::string>& extraMounts,
                         std::string* error)
{
    fs::path folder = fs::absolute(cardDir).lexically_normal();
    if (folder.filename().empty()) folder = folder.parent_path();
    std::string name = folder.filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    const fs::path card = name == ZORV_CARD_FOLDER_NAME ? folder.parent_path() : folder;
    cardFolder_ = name == ZORV_CARD_FOLDER_NAME ? folder.string() : (folder / ZORV_CARD_FOLDER_NAME).string();
    std::error_code ec;
    if (!fs::is_directory(card, ec)) {
        *error = "card folder \"" + card.string() + "\" is not a folder";
        return false;
    }
    char pattern[] = "/tmp/zorvcard-XXXXXX";
    if (!mkdtemp(pattern)) {
        *error = "cannot make a scratch folder in /tmp";
        return false;
    }
    root_ = pattern;
    std::vector<zhost::VolumeMount> mounts = {{L"Storage Card", card.string()}};
    for (const std::string& mount : extraMounts) {
        const size_t equals = mount.find('=');
        mounts.push_back({Utf8ToWide(mount.substr(0, equals)), mount.substr(equals + 1)});
    }
    // A scratch device keeps no debug log: the card tool's own checks are not an upgrade.
    zhost::KeepDebugLog(false);
    return zhost::OpenDevice(root_, mounts, error);
}
#endif
