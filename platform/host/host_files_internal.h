// Host build internals shared by the file calls: names, entries and opening host files.
#pragma once

#include "host_paths.h"

#include <string>

struct stat;

namespace zhost {

// A path whose text ends in "\" names a folder; files cannot be created under such a name.
bool EndsWithSeparator(LPCWSTR path);
std::wstring LastComponent(LPCWSTR path);

// Attributes as Windows reports them: folders DIRECTORY, plain files ARCHIVE, READONLY when
// the file cannot be written.
DWORD AttributesOf(const struct stat& info);
// The read-only attribute is the owner's write permission. Windows refuses to delete, replace
// or open such a file for writing whoever the caller is; unix would let its owner or root.
bool IsReadOnly(const std::string& host);
// Opens a regular file without blocking on special files (a FIFO left in the device folder);
// -1 with the API's error otherwise.
int OpenRegular(const std::string& host, int flags, DWORD* error);

// Search patterns: "*" is any run of characters, "?" exactly one, letters compare without
// regard to case, and a pattern that ends in ".*" also takes names without that dot ("*.*"
// finds every name, as on Windows). Only long names are matched; this platform has no 8.3 names.
bool MatchesPattern(const std::wstring& pattern, const std::wstring& name);
// The folder part of a search or delete pattern ("\NAND\ZORV\" of "\NAND\ZORV\*.bin"), and
// the pattern's last component.
DWORD ResolvePatternFolder(const std::wstring& pattern, ResolvedPath* folder, std::wstring* last);

} // namespace zhost
