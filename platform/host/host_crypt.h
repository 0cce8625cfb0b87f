// Host build: the CryptoAPI calls the programs make (a SHA-256 of card files, the RSA signature
// over a card's manifest), over OpenSSL's libcrypto. One provider type, the AES provider in a
// verify context (no key containers); one hash, CALG_SHA_256; public RSA keys imported from a
// PUBLICKEYBLOB, for verifying PKCS #1 v1.5 signatures only.
#pragma once

#include "win_types.h"

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTHASH;
typedef ULONG_PTR HCRYPTKEY;
typedef unsigned int ALG_ID;

#define MS_ENH_RSA_AES_PROV_W L"Microsoft Enhanced RSA and AES Cryptographic Provider"
#define PROV_RSA_AES 24
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CALG_SHA_256 0x0000800Cu
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004
#define CALG_RSA_SIGN 0x00002400u
#define CALG_RSA_KEYX 0x0000A400u
#define PUBLICKEYBLOB 0x6
#define CUR_BLOB_VERSION 2

// A key blob's head, and an RSA public key's after it; the modulus follows, little-endian.
typedef struct _PUBLICKEYSTRUC {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;
typedef struct _RSAPUBKEY {
    DWORD magic; // "RSA1"
    DWORD bitlen;
    DWORD pubexp;
} RSAPUBKEY;

// The provider errors the calls report, as HRESULT-valued last errors.
#define NTE_BAD_HASH static_cast<DWORD>(0x80090002u)
#define NTE_BAD_KEY static_cast<DWORD>(0x80090003u)
#define NTE_BAD_DATA static_cast<DWORD>(0x80090005u)
#define NTE_BAD_SIGNATURE static_cast<DWORD>(0x80090006u)
#define NTE_BAD_ALGID static_cast<DWORD>(0x80090008u)
#define NTE_BAD_FLAGS static_cast<DWORD>(0x80090009u)
#define NTE_BAD_TYPE static_cast<DWORD>(0x8009000Au)
#define NTE_BAD_HASH_STATE static_cast<DWORD>(0x8009000Cu)
#define NTE_BAD_KEYSET static_cast<DWORD>(0x80090016u)
#define NTE_PROV_TYPE_NOT_DEF static_cast<DWORD>(0x80090017u)
#define NTE_KEYSET_NOT_DEF static_cast<DWORD>(0x80090019u)
#define NTE_FAIL static_cast<DWORD>(0x80090020u)

// `container` must be null and `flags` CRYPT_VERIFYCONTEXT: this provider keeps no keys.
// `provider` null (the type's default) or MS_ENH_RSA_AES_PROV_W.
BOOL CryptAcquireContextW(HCRYPTPROV* provider, LPCWSTR container, LPCWSTR providerName, DWORD type,
                          DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// `key` must be 0 (no keyed hashes).
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
// Fails with NTE_BAD_HASH_STATE once the value has been read.
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL finishes the hash, also when `data` is null (which asks for the size); HP_HASHSIZE and HP_ALGID
// are DWORDs. A buffer that is too short fails with ERROR_MORE_DATA and sets the size needed.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD parameter, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// A PUBLICKEYBLOB of an RSA key (CALG_RSA_KEYX or CALG_RSA_SIGN, 512 to 16384 bits, the modulus as
// long as its bit length says); `importKey` and `flags` must be 0. A malformed blob, another
// version or a private key's blob fails with NTE_BAD_DATA (as Wine's provider; private keys are
// not taken here), an unknown blob type with NTE_BAD_TYPE.
BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD length, HCRYPTKEY importKey, DWORD flags,
                    HCRYPTKEY* key);
BOOL CryptDestroyKey(HCRYPTKEY key);
// A PKCS #1 v1.5 signature over the hash's value (which it finishes), stored little-endian as
// CryptoAPI keeps them: NTE_BAD_SIGNATURE when it does not match or is not the key's size,
// NTE_FAIL when its value is not below the modulus (as Wine's provider).
// `description` is ignored; `flags` must be 0.
BOOL CryptVerifySignatureW(HCRYPTHASH hash, const BYTE* signature, DWORD length, HCRYPTKEY key,
                           LPCWSTR description, DWORD flags);
