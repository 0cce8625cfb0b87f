// The RSA key pair and signature that tests/tools/make-signing-pair made for this test run (ctest's
// fixture names its folder in ZORV_SIGNING_PAIR), and the trusted keys of a test unit.
#pragma once

#include "test_device.h"

#include <string>

// The folder as this build names it (under Wine the host's root is drive Z:), ending in a
// separator; empty when ZORV_SIGNING_PAIR is not set.
std::string SigningPairFolder();
// The bytes of one of its files ("key.pub.pem", "data", ...); empty when it cannot be read.
std::string SigningPairFile(const std::string& name);

// Makes the unit trust the key of `publicKeyPem` by the .reg text that `zorvcard trust export`
// writes, imported as a real unit is provisioned: regedit /s on Windows, the device's registry
// file on the host build. False when the key or the import fails.
bool ProvisionTrustedKey(const TestDevice& device, const std::string& publicKeyPem);
// Removes every trusted key (the Wine prefix keeps its registry from test to test).
void RemoveTrustedKeys();
