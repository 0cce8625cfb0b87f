// Signed cards. "SHA256SUMS.sig" beside the manifest is an RSA signature (PKCS #1 v1.5 over
// SHA-256, 3072-bit keys) of the manifest's exact bytes, in the standard byte order, so that
// `openssl dgst -sha256 -verify KEY.pub.pem -signature SHA256SUMS.sig SHA256SUMS` checks a card on
// any machine. A head unit trusts the public keys in its registry; once it trusts one, it installs
// only a card whose manifest carries a good signature by one of them and lists every file the
// plan installs. Every check goes through the platform's CryptoAPI.
#pragma once

#include "Manifest.h"

#include <string>
#include <vector>

constexpr const wchar_t* kSignatureName = L"SHA256SUMS.sig";
// Under HKEY_LOCAL_MACHINE: one REG_BINARY value per key, named by its fingerprint, holding the
// key's PUBLICKEYBLOB.
constexpr const wchar_t* kTrustedKeysPath = L"Software\\Quellon\\ZorvTrustedKeys";
constexpr DWORD kSigningKeyBits = 3072;
constexpr DWORD kSignatureBytes = kSigningKeyBits / 8;
// The manifest's line that names the key that signed it; sha256sum takes it for a comment.
constexpr const char kSignedByPrefix[] = "# signed by key ";
// A fingerprint: the first 16 hex digits of the SHA-256 of the key's DER (SubjectPublicKeyInfo).
constexpr size_t kFingerprintDigits = 16;

struct TrustedKey {
    std::wstring name; // the value's name: the key's fingerprint
    std::vector<BYTE> blob;
};

// Every value under the trusted keys' registry key. A value that is no key never verifies, but
// it still makes the unit one that trusts keys: a damaged provisioning never opens the unit.
std::vector<TrustedKey> ReadTrustedKeys();

// The fingerprint that the manifest's "# signed by key" line names, or empty.
std::string SignedByKey(const std::string& manifest);
// True when `signature` (standard byte order) is a good signature of `data` by the key of the
// PUBLICKEYBLOB `blob`.
bool VerifySignature(const std::vector<BYTE>& blob, const std::string& data, const std::string& signature);

enum class SignatureState : BYTE {
    NotChecked,   // the unit trusts no key
    Good,         // by one of the unit's keys
    NoSignature,  // no SHA256SUMS.sig, or no SHA256SUMS to sign
    UnknownKey,   // the manifest names a key the unit does not trust
    DoesNotMatch, // by none of the unit's keys
};
// "not checked", "good", "no signature", "unknown key", "signature does not match".
const char* SignatureStateText(SignatureState state);

struct SignatureCheck {
    SignatureState state = SignatureState::NotChecked;
    std::string key; // Good: the trusted key's fingerprint; UnknownKey: the one the card names
    // Card files that the plan installs and a trusting unit's manifest does not list.
    std::vector<std::wstring> unlisted;
    int Count() const
    {
        const bool passed = state == SignatureState::NotChecked || state == SignatureState::Good;
        return (passed ? 0 : 1) + static_cast<int>(unlisted.size());
    }
};

// Checks the card's signature against `keys` (the unit's, ReadTrustedKeys). `plannedFiles`: the
// card files the plan installs (PlannedCardFiles). `manifest`: the bytes of SHA256SUMS as the
// manifest check read them (null: the card has none), so that the bytes signed are the bytes
// checked. With no key nothing is looked at (NotChecked).
void CheckCardSignature(const std::vector<std::wstring>& plannedFiles, const std::string* manifest,
                        const std::vector<TrustedKey>& keys, SignatureCheck* check);
// One debug-log line per failure: "<file>\tsignature check fail: <cause> !!! ".
void LogSignatureCheck(const SignatureCheck& check);
// The failure's cause as the log and the tools name it: "no signature", "unknown key <key>",
// "signature does not match"; empty when the signature passed.
std::string SignatureFailureText(const SignatureCheck& check);
