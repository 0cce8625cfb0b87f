// libFuzzer target for the card tools' key reader and the unit's key import: any bytes, as a PEM
// file given to `trust add` or `lint --trust` could hold, read as PEM and as DER; and as the
// PUBLICKEYBLOB of a registry value, imported through CryptoAPI as a trusting unit imports it.
//
// A key the reader takes is the key its DER holds: the PUBLICKEYBLOB it gives states the bit
// length of the modulus it carries, imports through CryptoAPI when the key is one CryptoAPI
// takes, and is named by a fingerprint of 16 hex digits; its PEM reads back to the same key. A
// blob that imports is one whose header states its own size.
#include "card_keys.h"
#include "engine/Signature.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string Base64(const std::string& bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
        text += kDigits[value >> 18 & 63];
        text += kDigits[value >> 12 & 63];
        text += i + 1 < bytes.size() ? kDigits[value >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[value & 63] : '=';
        if (i % 48 == 45) text += '\n';
    }
    return text;
}

// True when CryptoAPI imports the blob.
bool Imports(const std::vector<BYTE>& blob)
{
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        zfuzz::Broken("no provider");
    HCRYPTKEY key = 0;
    const bool imported =
        CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key) != 0;
    if (imported) CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    return imported;
}

void CheckKey(const PublicKey& key, const std::string& der)
{
    zfuzz::Check(key.der == der, "the key's DER is the bytes read");
    zfuzz::Check(key.blob.size() > 20 && BlobBits(key.blob) == (key.blob.size() - 20) * 8,
                 "the blob states the length of the modulus it holds");
    zfuzz::Check(key.bits > 0 && key.bits <= BlobBits(key.blob) && key.bits + 8 > BlobBits(key.blob),
                 "the key's bits are those of its modulus");
    zfuzz::Check(key.fingerprint.size() == kFingerprintDigits &&
                     key.fingerprint.find_first_not_of("0123456789abcdef") == std::string::npos,
                 "a fingerprint is 16 lower-case hex digits");
    DWORD exponent = 0;
    std::memcpy(&exponent, key.blob.data() + 16, sizeof exponent);
    if (key.bits >= 512 && exponent >= 3 && exponent % 2)
        zfuzz::Check(Imports(key.blob), "a key CryptoAPI takes imports");
}

} // namespace

ZORV_FUZZ_TARGET(PublicKey)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    PublicKey key;
    std::string error;
    if (ReadPublicKeyDer(bytes, &key, &error)) {
        CheckKey(key, bytes);
        PublicKey again;
        const std::string pem =
            "-----BEGIN PUBLIC KEY-----\n" + Base64(bytes) + "\n-----END PUBLIC KEY-----\n";
        zfuzz::Check(ReadPublicKeyPem(pem, &again, &error) && again.blob == key.blob,
                     "the key's PEM reads back to the same key");
    } else {
        zfuzz::Check(!error.empty(), "a refused key says why");
    }
    if (ReadPublicKeyPem(bytes, &key, &error)) CheckKey(key, key.der);
    // The bytes as a registry value's PUBLICKEYBLOB.
    const std::vector<BYTE> blob(data, data + size);
    if (Imports(blob)) zfuzz::Check(BlobBits(blob) > 0, "a blob that imports states its own size");
    return 0;
}
