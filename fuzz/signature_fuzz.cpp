// libFuzzer target for the unit's signature reader: any bytes as a card's SHA256SUMS.sig and
// SHA256SUMS (a little-endian 16-bit length, that many bytes of signature, then the manifest),
// checked against one public key through CryptoAPI as a trusting unit checks a card, and the key
// the manifest names read from it.
//
// Nothing but the one manifest signed with the key's private half (made once with openssl and
// thrown away) verifies, with exactly its signature, and that pair does verify; the key the
// manifest names is empty or 16 hex digits that its "# signed by key" line holds.
#include "card_keys.h"
#include "engine/Signature.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

const char kPublicKey[] = "-----BEGIN PUBLIC KEY-----\n"
                          "MIIBojANBgkqhkiG9w0BAQEFAAOCAY8AMIIBigKCAYEAttU+9nYn2JqEyz695aZf\n"
                          "mWbJYe+9X+qfRL2zlsPliRjS398ZjqA4GmYkkRpoiyp85E2LHWnAmIvYApjhBfdr\n"
                          "RMYaiaO7rnGD05Rvd4oKoFnRKBjCdSGHWxfSZVfLsbd4skA3Z1S+gi0tCsWQP3nV\n"
                          "QPGDRKWGRbw2ZsY1clUxAlXr3th9VgQ06/Vo+CwrCOwG2b5OD3ne+CWUhgOi0sXo\n"
                          "QtE9qMDv0UGM984wYCDFIBru3k9DFtR04ops3TrL8pQWvwDFzmXbc+6WaQNXKuR0\n"
                          "kMHTTUjuK9QBHxMEKBic6YfZeSSnRrtkJVBOYqQGdidtW4DQ3rgAHSvS/b7ZwMjW\n"
                          "T5xQehB5Q8PX7HXu4uDnhZIQpgxHoeWjr53qh7IP4Af6LhFqnfcgzV7cY18Y+Y/Q\n"
                          "Z7Q7rJHCgq2q5PTfc420iFAyM5XakknZ6f34I4+gg07ETZ5PHQn2+7W8+GLi1yxO\n"
                          "xFI5+AyM8U0huO6GRlr80qsi51yKKOCRtpQZLbVj9fOjAgMBAAE=\n"
                          "-----END PUBLIC KEY-----\n";
const char kSigned[] =
    "# signed by key bc30254c27aaa9ce\n1310ca2c8932dbd118668bd97442558a3e1f546b5e15c69699dfbd6024f548d8  "
    "Zorv_smart.exe\n";
const char kSignatureHex[] =
    "68a63219e3970c6b54a1504c455007ec661635f094d4fd37a80ae69a78b1203c942edc91450f6a1452235be4a761874b"
    "f5b2aab6c4f38ea2f86cd7b80da520f9548982df5168d26ffa88612c6c44d9d61e1ba3db9800ba676eb270e98b4c835b"
    "842420ce822446666922f40623d8c98e6c2d5cdd68168b31ffb3ed0a9670dc221d5b98e393b7c95b9afbe4b0c804131a"
    "2ccd1e1bb6f7bb2cfad1efca31fe04539b6ec527290ed5a0b107c8fd3f793e1bb6f25759756dfb2ec59530fdb44f9c5a"
    "90e79f6239e0ae9fa21490469510c143587251bd7a805b417b5af2ad31adae6668863e64330e6c6d242b1f24e0fc438d"
    "3d49c785a63662d240e851c1c995dec1cdc1b7f1b7d2411281f26a2bc265dc78828bb84c901105d0ed7627586edb2b7f"
    "f1cdd30a7f1f77941a453a3bf86b19b6b821af3c26332951280165d9b086dc9622e0a3da1032c1995c47ef01f7237ced"
    "c16fff790f8cde5be59721e664bfcb9f69d8a20f43671cc3c92b1d4399e964e395cbd19fbdee31d1aaefb6ebfe22f728";

std::string Unhex(const char* hex)
{
    std::string bytes;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

} // namespace

ZORV_FUZZ_TARGET(Signature)
{
    static PublicKey key;
    static const std::string signedManifest = kSigned, goodSignature = Unhex(kSignatureHex);
    if (key.blob.empty()) {
        std::string error;
        if (!ReadPublicKeyPem(kPublicKey, &key, &error)) zfuzz::Broken("the target's key: " + error);
    }
    if (size < 2) return 0;
    const size_t length = data[0] | data[1] << 8;
    if (size - 2 < length) return 0;
    const std::string signature(reinterpret_cast<const char*>(data) + 2, length);
    const std::string manifest(reinterpret_cast<const char*>(data) + 2 + length, size - 2 - length);

    const bool good = VerifySignature(key.blob, manifest, signature);
    const bool known = manifest == signedManifest && signature == goodSignature;
    zfuzz::Check(good == known, good ? "a signature verifies that was never made" : "the signed pair fails");

    const std::string named = SignedByKey(manifest);
    zfuzz::Check(named.empty() || (named.size() == kFingerprintDigits &&
                                   named.find_first_not_of("0123456789abcdef") == std::string::npos &&
                                   manifest.find(kSignedByPrefix + named) != std::string::npos),
                 "the key named is 16 hex digits of a \"# signed by key\" line");
    return 0;
}
