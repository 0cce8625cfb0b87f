#include "signing_pair.h"

#include "card_keys.h"
#include "device_programs.h"
#include "engine/Signature.h"

#include "zplatform.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

std::string SigningPairFolder()
{
    const char* folder = std::getenv("ZORV_SIGNING_PAIR");
    if (!folder) return std::string();
#ifdef _WIN32
    std::string path = std::string("Z:") + folder;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + "\\";
#else
    return std::string(folder) + "/";
#endif
}

std::string SigningPairFile(const std::string& name)
{
    std::ifstream in(SigningPairFolder() + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ProvisionTrustedKey(const TestDevice& device, const std::string& publicKeyPem)
{
    PublicKey key;
    std::string error;
    if (!ReadPublicKeyPem(publicKeyPem, &key, &error)) return false;
    const std::string text = TrustRegText(key);
#ifdef _WIN32
    device.Put(L"\\trust.reg", text);
    if (RunRegedit(L"/s " + device.Native(L"\\trust.reg").wstring()) != 0) return false;
#else
    device.Put(L"\\.state\\registry.reg", text);
#endif
    HKEY keys = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrustedKeysPath, 0, 0, &keys) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE, size = 0;
    const LSTATUS status =
        RegQueryValueExW(keys, Utf8ToWide(key.fingerprint).c_str(), nullptr, &type, nullptr, &size);
    RegCloseKey(keys);
    return status == ERROR_SUCCESS && type == REG_BINARY && size == key.blob.size();
}

void RemoveTrustedKeys()
{
#ifdef _WIN32
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTrustedKeysPath);
#endif
}
