// Host build: CryptoAPI's SHA-256 hashes and RSA signature checks (host_crypt.h) over OpenSSL's
// libcrypto.
#include "host_api.h"

#include "host_errors.h"
#include "host_handle.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

using zhost::Fail;

namespace {

// Carries no state of its own. CryptCreateHash and CryptImportKey demand a live provider but keep
// no pointer to it, so releasing the provider leaves the hashes and keys made under it usable.
struct CryptProvider : HostHandle {
    static constexpr Kind kKind = Kind::CryptProvider;
    CryptProvider() : HostHandle(kKind) {}
};

// A digest with two states: open, when the context takes data, and finished, when only `value`
// counts. The constructor can leave `context` null, so CryptCreateHash tests it before the object
// gets a handle.
struct CryptHash : HostHandle {
    static constexpr Kind kKind = Kind::CryptHash;
    CryptHash() : HostHandle(kKind), context(EVP_MD_CTX_new()) {}
    ~CryptHash() override { EVP_MD_CTX_free(context); }

    EVP_MD_CTX* context;
    bool finished = false; // the value has been read: no more data
    // All zero until Finish sets `finished`; read it only after Finish has returned true.
    unsigned char value[32] = {};
};

// Owns the libcrypto key. `key` stays null when the import fails, and the destructor copes because
// EVP_PKEY_free accepts null.
struct CryptKey : HostHandle {
    static constexpr Kind kKind = Kind::CryptKey;
    CryptKey() : HostHandle(kKind) {}
    ~CryptKey() override { EVP_PKEY_free(key); }

    EVP_PKEY* key = nullptr;
    std::vector<unsigned char> modulus; // big-endian; its size is every signature's
};

constexpr DWORD kSha256Size = 32;
constexpr DWORD kRsa1 = 0x31415352; // "RSA1"
// The lower bound also guarantees at least 64 modulus bytes, so CryptImportKey can read the first
// and last byte without an emptiness test.
constexpr DWORD kMinKeyBits = 512, kMaxKeyBits = 16384;

// Finishes the hash once; false when libcrypto cannot.
bool Finish(CryptHash* object)
{
    // A libcrypto context may be finalised only once. The flag lets a size query, the read of the
    // value and any number of signature checks share the one stored result.
    if (object->finished) return true;
    if (EVP_DigestFinal_ex(object->context, object->value, nullptr) != 1) return false;
    object->finished = true;
    return true;
}

// The RSA public key of modulus `n` and exponent `e` (both big-endian), or nullptr.
EVP_PKEY* RsaPublicKey(const std::vector<unsigned char>& n, DWORD e)
{
    EVP_PKEY* key = nullptr;
    BIGNUM* modulus = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM* exponent = BN_new();
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    // The chain stops at the first failure and leaves `key` null. The builder refers to both
    // numbers until OSSL_PARAM_BLD_to_param has run, so they must not be freed before that.
    if (modulus && exponent && build && context && BN_set_word(exponent, e) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, modulus) &&
        OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, exponent) &&
        (params = OSSL_PARAM_BLD_to_param(build)) && EVP_PKEY_fromdata_init(context) == 1)
        EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    // These calls all accept null, so one cleanup path serves every partial failure. The finished
    // key has its own copy of the numbers.
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(exponent);
    BN_free(modulus);
    return key;
}

const void* AsHandle(ULONG_PTR value)
{
    return reinterpret_cast<const void*>(value);
}

// Writes a DWORD parameter as CryptGetHashParam does: a null buffer asks for the size.
BOOL GiveParameter(const void* value, DWORD size, BYTE* data, DWORD* length)
{
    // `length` is needed in every case, even when only the size is asked for.
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    if (!data) {
        *length = size;
        return TRUE;
    }
    // A 20-byte buffer for the 32-byte hash value fails with ERROR_MORE_DATA: `data` stays
    // untouched and `*length` becomes 32, so the caller can retry with enough room.
    if (*length < size) {
        *length = size;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, value, size);
    *length = size;
    return TRUE;
}

} // namespace

BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD type,
                          DWORD flags)
{
    if (!provider) return Fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    if (type != PROV_RSA_AES) return Fail(NTE_PROV_TYPE_NOT_DEF);
    // A null provider name is accepted as the default; any other name must match exactly, case
    // included.
    if (providerName && std::wcscmp(providerName, MS_ENH_RSA_AES_PROV_W) != 0)
        return Fail(NTE_KEYSET_NOT_DEF);
    // Without CRYPT_VERIFYCONTEXT the caller wants a stored key set, and there is none: flags of 0
    // give NTE_BAD_KEYSET. Any bit besides CRYPT_VERIFYCONTEXT gives NTE_BAD_FLAGS, whether or not
    // that one is set too.
    if (flags != CRYPT_VERIFYCONTEXT)
        return Fail(flags & ~CRYPT_VERIFYCONTEXT ? NTE_BAD_FLAGS : NTE_BAD_KEYSET);
    if (container) return Fail(NTE_BAD_KEYSET);
    *provider = reinterpret_cast<HCRYPTPROV>(zhost::RegisterHandle(new CryptProvider));
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
    // Tested before the release, so a call with bad flags leaves the provider alive.
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!zhost::ReleaseHandle(AsHandle(provider), CryptProvider::kKind)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash)
{
    if (!hash) return Fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (!zhost::Lookup<CryptProvider>(AsHandle(provider))) return Fail(ERROR_INVALID_HANDLE);
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (algorithm != CALG_SHA_256 || key) return Fail(NTE_BAD_ALGID);
    auto* object = new CryptHash;
    // The handle is registered only after the digest has started, so a failure here can delete the
    // object directly.
    if (!object->context || EVP_DigestInit_ex(object->context, EVP_sha256(), nullptr) != 1) {
        delete object;
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *hash = reinterpret_cast<HCRYPTHASH>(zhost::RegisterHandle(object));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags)
{
    CryptHash* object = zhost::Lookup<CryptHash>(AsHandle(hash));
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (object->finished) return Fail(NTE_BAD_HASH_STATE);
    // Null data with length 0 is a valid empty update and succeeds without reaching libcrypto.
    if (!data && length) return Fail(ERROR_INVALID_PARAMETER);
    if (length && EVP_DigestUpdate(object->context, data, length) != 1) return Fail(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags)
{
    CryptHash* object = zhost::Lookup<CryptHash>(AsHandle(hash));
    if (!object) return Fail(ERROR_INVALID_HANDLE);
    if (flags) return Fail(NTE_BAD_FLAGS);
    switch (parameter) {
    case HP_ALGID: {
        const DWORD algorithm = CALG_SHA_256;
        return GiveParameter(&algorithm, sizeof algorithm, data, length);
    }
    case HP_HASHSIZE:
        return GiveParameter(&kSha256Size, sizeof kSha256Size, data, length);
    case HP_HASHVAL:
        // Any question for the value finishes the hash, a size query or a short buffer too (as the
        // AES provider does): no data is taken after it.
        if (!Finish(object)) return Fail(NTE_BAD_HASH);
        return GiveParameter(object->value, kSha256Size, data, length);
    default:
        return Fail(NTE_BAD_TYPE);
    }
}

BOOL CryptDestroyHash(HCRYPTHASH hash)
{
    if (!zhost::ReleaseHandle(AsHandle(hash), CryptHash::kKind)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY importKey, DWORD flags,
                    HCRYPTKEY* key)
{
    if (!key) return Fail(ERROR_INVALID_PARAMETER);
    *key = 0;
    if (!zhost::Lookup<CryptProvider>(AsHandle(provider))) return Fail(ERROR_INVALID_HANDLE);
    if (!data) return Fail(ERROR_INVALID_PARAMETER);
    if (importKey) return Fail(NTE_BAD_KEY);
    if (flags) return Fail(NTE_BAD_FLAGS);
    BLOBHEADER header;
    RSAPUBKEY rsa;
    // Must come before the subtraction further down, which is unsigned and would wrap for a
    // shorter blob.
    if (length < sizeof header + sizeof rsa) return Fail(NTE_BAD_DATA);
    // Copied out because the caller's bytes need not be aligned for these structures.
    std::memcpy(&header, data, sizeof header);
    std::memcpy(&rsa, data + sizeof header, sizeof rsa);
    // PRIVATEKEYBLOB: a public key's bytes under it are no private key.
    if (header.bType != PUBLICKEYBLOB) return Fail(header.bType == 0x7 ? NTE_BAD_DATA : NTE_BAD_TYPE);
    if (header.bVersion != CUR_BLOB_VERSION) return Fail(NTE_BAD_DATA);
    if (header.aiKeyAlg != CALG_RSA_KEYX && header.aiKeyAlg != CALG_RSA_SIGN) return Fail(NTE_BAD_ALGID);
    const DWORD modulusBytes = rsa.bitlen / 8;
    // A 2048-bit key needs 256 bytes after the two structures; bytes beyond those are ignored. The
    // exponent must be odd and at least 3, so 65537 passes.
    if (rsa.magic != kRsa1 || rsa.bitlen % 8 || rsa.bitlen < kMinKeyBits || rsa.bitlen > kMaxKeyBits ||
        length - sizeof header - sizeof rsa < modulusBytes || rsa.pubexp < 3 || rsa.pubexp % 2 == 0)
        return Fail(NTE_BAD_DATA);
    std::vector<unsigned char> modulus(data + sizeof header + sizeof rsa,
                                       data + sizeof header + sizeof rsa + modulusBytes);
    // The blob stores the modulus little-endian. Once reversed, the first byte is the most
    // significant and the last holds the parity, which the next test relies on.
    std::reverse(modulus.begin(), modulus.end());
    // An even modulus, or one shorter than its stated length, is no RSA key.
    if (modulus[0] == 0 || modulus.back() % 2 == 0) return Fail(NTE_BAD_DATA);
    auto* object = new CryptKey;
    object->key = RsaPublicKey(modulus, rsa.pubexp);
    object->modulus = modulus;
    if (!object->key) {
        delete object;
        return Fail(NTE_BAD_DATA);
    }
    *key = reinterpret_cast<HCRYPTKEY>(zhost::RegisterHandle(object));
    return TRUE;
}

BOOL CryptDestroyKey(HCRYPTKEY key)
{
    if (!zhost::ReleaseHandle(AsHandle(key), CryptKey::kKind)) return Fail(ERROR_INVALID_HANDLE);
    return TRUE;
}

BOOL CryptVerifySignatureW(HCRYPTHASH hash, const BYTE* signature, DWORD length, HCRYPTKEY key, LPCWSTR,
                           DWORD flags)
{
    CryptHash* object = zhost::Lookup<CryptHash>(AsHandle(hash));
    CryptKey* publicKey = zhost::Lookup<CryptKey>(AsHandle(key));
    if (!object || !publicKey) return Fail(ERROR_INVALID_HANDLE);
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!signature && length) return Fail(ERROR_INVALID_PARAMETER);
    // Checking a signature closes the hash to further data, even when the signature then proves to
    // have the wrong length. The same hash can still be checked against other signatures.
    if (!Finish(object)) return Fail(NTE_BAD_HASH);
    // Equal lengths also make the vector comparison below a numeric one: both are big-endian, so
    // the first differing byte decides.
    if (length != publicKey->modulus.size()) return Fail(NTE_BAD_SIGNATURE);
    // CryptoAPI keeps the signature little-endian; PKCS #1 writes it big-endian.
    std::vector<unsigned char> standard(signature, signature + length);
    std::reverse(standard.begin(), standard.end());
    if (standard >= publicKey->modulus) return Fail(NTE_FAIL);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(publicKey->key, nullptr);
    // Initialisation has to precede the padding and digest settings. EVP_PKEY_verify returns 0 for
    // a mismatch and can return a negative value for an error, so only an exact 1 counts as good.
    const bool good =
        context && EVP_PKEY_verify_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1 &&
        EVP_PKEY_verify(context, standard.data(), standard.size(), object->value, kSha256Size) == 1;
    EVP_PKEY_CTX_free(context);
    return good ? TRUE : Fail(NTE_BAD_SIGNATURE);
}
