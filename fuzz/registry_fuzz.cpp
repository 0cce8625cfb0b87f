// libFuzzer target for the registry file reader: any bytes, as a .state/registry.reg could hold.
//
// What parses is written back; that text must parse again and write back unchanged, so a saved
// registry always loads as it was saved. And every line written is one the writer means to
// write: the header, a blank line, a key, a value, or hex carried on from the line before; no
// name or data starts a line of its own.
#include "host/host_registry.h"

#include "common/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    __builtin_trap();
}

void CheckLines(const std::string& written)
{
    const std::u16string text =
        Utf16LeUnits(reinterpret_cast<const uint8_t*>(written.data()) + 2, written.size() - 2);
    bool carried = false; // the line before ended with "\", carrying hex on
    size_t start = 0, number = 0;
    while (start < text.size()) {
        const size_t end = text.find(u"\r\n", start);
        if (end == std::u16string::npos) Broken("every line ends with CR LF");
        const std::u16string line = text.substr(start, end - start);
        if (line.find_first_of(u"\r\n") != std::u16string::npos) Broken("no line break inside a line");
        const bool fits = number == 0 ? line == u"Windows Registry Editor Version 5.00"
                          : carried   ? line.compare(0, 2, u"  ") == 0
                                      : line.empty() || (line[0] == u'[' && line.back() == u']') ||
                                          line[0] == u'"' || line.compare(0, 2, u"@=") == 0;
        if (!fits) Broken("every line is the header, a blank line, a key, a value or carried hex");
        carried = !line.empty() && line.back() == u'\\'; // only hex data ends with it
        start = end + 2;
        ++number;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string first;
    if (!zhost::RewriteRegistryFile(bytes, &first)) return 0;
    CheckLines(first);
    std::string second;
    if (!zhost::RewriteRegistryFile(first, &second) || second != first)
        Broken("a saved registry does not load as saved");
    return 0;
}
