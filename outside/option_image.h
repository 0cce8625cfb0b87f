// The option store as a file, shared by the host build and the stand-in EEPROM.dll of the
// Windows build: 4096 bytes that start erased (0xFF); addresses beyond them are not taken.
#pragma once

#include <filesystem>

namespace zorv_outside {

constexpr unsigned kOptionStoreSize = 4096;

// Sets one byte of the image in `file`, creating it erased when missing; a file of another size
// is brought to 4096 bytes first. False, changing nothing, when the address is out of range or
// the image cannot be read or written (errno, or GetLastError on Windows, says why).
bool WriteOptionImageByte(const std::filesystem::path& file, unsigned address, unsigned char value);

} // namespace zorv_outside
