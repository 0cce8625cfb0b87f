// Host build: the registry file's text, for tests and the fuzz target.
#pragma once

#include <string>

namespace zhost {

// Parses .reg file bytes (UTF-16LE with BOM, or UTF-8; REGEDIT4 or version 5) and writes the
// registry back as the host layer saves it. False when the bytes are not a registry file.
bool RewriteRegistryFile(const std::string& bytes, std::string* rewritten);

} // namespace zhost
