// Windows build: the option store is the device's EEPROM.dll, found at run time as on the head
// unit, so a device without it still runs the programs.
#include "option_store.h"

#include <windows.h>

namespace {
typedef void (*EepromWriteByte)(unsigned short address, unsigned char value);
} // namespace

void eeprom_write_byte(unsigned short address, unsigned char value)
{
    HMODULE library = LoadLibraryW(L"EEPROM.dll");
    if (!library) return;
    auto write = reinterpret_cast<EepromWriteByte>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "eeprom_write_byte")));
    if (write) write(address, value);
    FreeLibrary(library);
}
