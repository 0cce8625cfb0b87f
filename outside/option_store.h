// The device's option store: the head unit's EEPROM.dll and its one call that the programs make.
//
// The byte is handed on and forgotten: no result, no read back. A device without the library,
// or a library without the call, does not take the byte and nothing is reported.
#pragma once

void eeprom_write_byte(unsigned short address, unsigned char value);
