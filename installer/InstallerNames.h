// Names the installer's copy routine uses beyond the fixed card and flash layout: the driver's
// source folder in resident flash, the driver that the check asks about and the files that go
// with it.
#pragma once

// \ResidentFlash\<kDriverSourceFolder>: where the driver, its certificate and its settings lie.
constexpr wchar_t kDriverSourceFolder[] = L"ZorvDriver";
// The driver; the card's copy is what the check asks about.
constexpr wchar_t kDriverFile[] = L"CP210xVCP.dll";
// The driver's registry settings, copied next to it.
constexpr wchar_t kDriverSettingsFile[] = L"CP210xVCP.reg";
// Product name of the add-on's own driver build, also the product name in the installer's own
// version block (resources/installer.rc); compared unit by unit, without its terminator.
#define ZORV_DRIVER_PRODUCT_NAME "ZorvVCP"
constexpr wchar_t kDriverProductName[] = L"" ZORV_DRIVER_PRODUCT_NAME;
constexpr int kDriverProductNameUnits = sizeof kDriverProductName / sizeof kDriverProductName[0] - 1;
