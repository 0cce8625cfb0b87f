// Names the installer's copy routine uses beyond the fixed card and flash layout. The driver
// steps need a source folder in resident flash, the file on the card whose product name is
// tested, and an extra file that goes with the driver; these are ours (see README).
#pragma once

// \ResidentFlash\<kDriverSourceFolder>: where the driver, its certificate and its settings lie.
#define ZORV_DRIVER_SOURCE_FOLDER L"ZorvDriver"
// The card's driver itself is what the check asks about.
#define ZORV_TESTED_DRIVER_FILE L"CP210xVCP.dll"
// The driver's registry settings, copied next to it.
#define ZORV_DRIVER_EXTRA_FILE L"CP210xVCP.reg"
// Product name of the add-on's own driver build: 7 UTF-16 units, also the product name in the
// installer's own version block (resources/installer.rc).
#define ZORV_DRIVER_PRODUCT_NAME L"ZorvVCP"
constexpr int kDriverProductNameUnits = 7;
