// libFuzzer target for the registry file reader: any bytes, as a .state/registry.reg could hold.
//
// What parses is written back; that text must parse again and write back unchanged, so a saved
// registry always loads as it was saved.
#include "host/host_registry.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string first;
    if (!zhost::RewriteRegistryFile(bytes, &first)) return 0;
    std::string second;
    if (!zhost::RewriteRegistryFile(first, &second) || second != first) {
        std::fprintf(stderr, "invariant broken: a saved registry does not load as saved\n");
        __builtin_trap();
    }
    return 0;
}
