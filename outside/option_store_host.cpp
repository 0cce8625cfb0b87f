// Host build: the option store is DEVICE/.state/eeprom.bin.
#include "option_store.h"

#include "option_image.h"

#include "host/host_device.h"

void eeprom_write_byte(unsigned short address, unsigned char value)
{
    if (address >= zorv_outside::kOptionStoreSize) return;
    // The range check comes first, so an address of 4096 or more never gets as far as the fault
    // check.
    if (zhost::TakeFault(zhost::FaultCall::OptionStore, L"")) return;
    // The result is dropped because this call returns nothing.
    zorv_outside::WriteOptionImageByte(zhost::StateFilePath("eeprom.bin"), address, value);
}
