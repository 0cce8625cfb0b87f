// Host build: CryptoAPI's SHA-256 hashes (host_crypt.h) over OpenSSL's libcrypto.
#include "host_api.h"

#include "host_errors.h"
#include "host_handle.h"

#include <openssl/evp.h>

#include <cstring>
#include <cwchar>

using zhost::Fail;

namespace {

// Hands out providers and hashes as opaque handles: each object is registered when created, looked
// up by handle and kind when used, and given up by its release call. A caller acquires a provider,
// creates a hash with it, feeds data in one or more pieces, then asks for the value, which closes
// the hash to more data. The provider is looked up only when a hash is created; the hash keeps no
// link to it.
struct CryptProvider : HostHandle {
    static constexpr Kind kKind = Kind::CryptProvider;
    CryptProvider() : HostHandle(kKind) {}
};

// Owns the digest context. Allocation may leave it null, so CryptCreateHash checks it before use;
// freeing a null context is harmless.
struct CryptHash : HostHandle {
    static constexpr Kind kKind = Kind::CryptHash;
    CryptHash() : HostHandle(kKind), context(EVP_MD_CTX_new()) {}
    ~CryptHash() override { EVP_MD_CTX_free(context); }

    EVP_MD_CTX* context;
    bool finished = false; // the value has been read: no more data
    // Kept because the context can be finalised only once; repeated reads copy from here.
    unsigned char value[32] = {};
};

constexpr DWORD kSha256Size = 32;

const void* AsHandle(ULONG_PTR value)
{
    return reinterpret_cast<const void*>(value);
}

// Writes a DWORD parameter as CryptGetHashParam does: a null buffer asks for the size.
BOOL GiveParameter(const void* value, DWORD size, BYTE* data, DWORD* length)
{
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    if (!data) {
        *length = size;
        return TRUE;
    }
    // A short buffer gets the needed size but no bytes: asking for the 32-byte value with *length
    // 20 sets it to 32 and fails with ERROR_MORE_DATA.
    if (*length < size) {
        *length = size;
        return Fail(ERROR_MORE_DATA);
    }
    std::memcpy(data, value, size);
    *length = size;
    return TRUE;
}

} // namespace

// The result is zeroed before the arguments are checked, so a failed call leaves 0 there, not a
// stale handle.
BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD type,
                          DWORD flags)
{
    if (!provider) return Fail(ERROR_INVALID_PARAMETER);
    *provider = 0;
    if (type != PROV_RSA_AES) return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (providerName && std::wcscmp(providerName, MS_ENH_RSA_AES_PROV_W) != 0)
        return Fail(NTE_KEYSET_NOT_DEF);
    // A bit outside CRYPT_VERIFYCONTEXT gives NTE_BAD_FLAGS; flags 0, which asks for a stored key
    // set, gives NTE_BAD_KEYSET.
    if (flags != CRYPT_VERIFYCONTEXT)
        return Fail(flags & ~CRYPT_VERIFYCONTEXT ? NTE_BAD_FLAGS : NTE_BAD_KEYSET);
    if (container) return Fail(NTE_BAD_KEYSET);
    *provider = reinterpret_cast<HCRYPTPROV>(zhost::RegisterHandle(new CryptProvider));
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags)
{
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
    if (!object->context || EVP_DigestInit_ex(object->context, EVP_sha256(), nullptr) != 1) {
        // The object is not registered yet, so deleting it is the whole clean-up; its destructor
        // frees the context.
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
    // Null data with length 0 succeeds and leaves the digest as it was.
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
        // Gives a DWORD holding 32, so *length becomes 4. Unlike HP_HASHVAL, this leaves the hash
        // open for more data.
        return GiveParameter(&kSha256Size, sizeof kSha256Size, data, length);
    case HP_HASHVAL:
        // Any question for the value finishes the hash, a size query or a short buffer too (as the
        // AES provider does): no data is taken after it.
        if (!object->finished) {
            if (EVP_DigestFinal_ex(object->context, object->value, nullptr) != 1) return Fail(NTE_BAD_HASH);
            // Set only after finalising succeeded, so a failure never exposes the zeroed value as
            // a result.
            object->finished = true;
        }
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
