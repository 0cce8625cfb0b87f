// Stand-in for the head unit's EEPROM.dll on the Windows build: the option store is the file
// "\.state\eeprom.bin" on the current drive (the device), as the host build keeps it.
#include "option_image.h"

extern "C" __declspec(dllexport) void eeprom_write_byte(unsigned short address, unsigned char value)
{
    zorv_outside::WriteOptionImageByte(L"\\.state\\eeprom.bin", address, value);
}
