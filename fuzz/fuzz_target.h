// What a fuzz target is made of, so that the tests can replay its seeds through the same checks.
//
// ZORV_FUZZ_TARGET(Name) opens the target's one function: libFuzzer's entry in the fuzz build,
// `NameFuzzOne` where the tests compile the target (ZORV_FUZZ_REPLAY). A broken property stops the
// fuzzer at the input; in the tests it throws, so that the seed is reported by its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#ifdef ZORV_FUZZ_REPLAY
#define ZORV_FUZZ_TARGET(Name) int Name##FuzzOne(const uint8_t* data, size_t size)
#else
#define ZORV_FUZZ_TARGET(Name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif

namespace zfuzz {

[[noreturn]] inline void Broken(const std::string& what)
{
#ifdef ZORV_FUZZ_REPLAY
    throw std::runtime_error("invariant broken: " + what);
#else
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    __builtin_trap();
#endif
}

inline void Check(bool condition, const char* what)
{
    if (!condition) Broken(what);
}

} // namespace zfuzz
