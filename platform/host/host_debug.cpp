// Host build: debug output. The device keeps no console; its debug lines land in
// DEVICE/.state/debug.log as UTF-8, exactly as formatted, and on stderr when asked for.
#include "zplatform.h"
#include "host_device.h"
#include "host_paths.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

void NKDbgPrintfW(const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    std::wstring text = FormatWideV(format, args);
    va_end(args);
    std::string bytes = WideToUtf8(text);

    static std::mutex mutex;
    std::lock_guard<std::mutex> guard(mutex);
    if (!zhost::DebugLogKept()) {
    } else if (FILE* log = std::fopen(zhost::StateFilePath("debug.log").c_str(), "ab")) {
        std::fwrite(bytes.data(), 1, bytes.size(), log);
        std::fclose(log);
    }
    if (zhost::DebugEchoEnabled()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
    }
}
