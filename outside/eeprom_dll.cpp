// Stand-in for the head unit's EEPROM.dll on the Windows build: the option store is the file
// "\.state\eeprom.bin" on the current drive (the device), as the host build keeps it.
#include "option_image.h"

#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) void eeprom_write_byte(unsigned short address, unsigned char value)
{
    if (address >= zorv_outside::kOptionStoreSize) return; // not taken, as on the device
    // The call has no way to report a failure: a test that finds the byte missing reads why here.
    if (!zorv_outside::WriteOptionImageByte(L"\\.state\\eeprom.bin", address, value))
        std::fprintf(stderr, "EEPROM.dll: byte %u not written (error %lu)\n", static_cast<unsigned>(address),
                     static_cast<unsigned long>(GetLastError()));
}
