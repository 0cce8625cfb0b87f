// Host build: the CryptoAPI hash calls the programs make (a SHA-256 of card files), over
// OpenSSL's libcrypto. One provider type, the AES provider in a verify context (no key
// containers, no keys); one algorithm, CALG_SHA_256.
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

// The provider errors the calls report, as HRESULT-valued last errors.
#define NTE_BAD_HASH static_cast<DWORD>(0x80090002u)
#define NTE_BAD_ALGID static_cast<DWORD>(0x80090008u)
#define NTE_BAD_FLAGS static_cast<DWORD>(0x80090009u)
#define NTE_BAD_TYPE static_cast<DWORD>(0x8009000Au)
#define NTE_BAD_HASH_STATE static_cast<DWORD>(0x8009000Cu)
#define NTE_BAD_KEYSET static_cast<DWORD>(0x80090016u)
#define NTE_PROV_TYPE_NOT_DEF static_cast<DWORD>(0x80090017u)
#define NTE_KEYSET_NOT_DEF static_cast<DWORD>(0x80090019u)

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
