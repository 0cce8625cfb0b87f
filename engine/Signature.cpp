// The card's signature against the keys the unit trusts.
#include "Signature.h"

#include "package/PackageNames.h"

#include "common/text_encoding.h"

#include <algorithm>

namespace {

// Names and blobs beyond these are no key of ours (16384 bits is CryptoAPI's largest RSA key).
constexpr DWORD kMaxValueName = 256;
// 8 bytes of BLOBHEADER, 12 of RSAPUBKEY and a 2048-byte modulus: 2068 bytes in all.
constexpr DWORD kMaxBlobBytes = 8 + 12 + 16384 / 8;

// Upper-case hex digits fail here, so a key that SignedByKey returns is in lower case.
bool IsFingerprint(const std::string& text)
{
    return text.size() == kFingerprintDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::vector<TrustedKey> ReadTrustedKeys()
{
    std::vector<TrustedKey> keys;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrustedKeysPath, 0, 0, &key) != ERROR_SUCCESS) return keys;
    std::vector<BYTE> data(kMaxBlobBytes);
    for (DWORD index = 0;; ++index) {
        WCHAR name[kMaxValueName];
        // RegEnumValueW takes both lengths as capacities and overwrites them with what it stored,
        // so they are set afresh each round; otherwise a short value would shrink the room for the
        // next one.
        DWORD nameLength = kMaxValueName, type = REG_NONE, size = kMaxBlobBytes;
        const LSTATUS status =
            RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        TrustedKey trusted;
        // A value too large or of another type is kept without a blob: it trusts nothing.
        if (status == ERROR_SUCCESS) {
            trusted.name.assign(name, nameLength);
            // The buffer is shared by all values, so bytes past `size` may be left over from an
            // earlier one.
            if (type == REG_BINARY) trusted.blob.assign(data.begin(), data.begin() + size);
        } else if (status != ERROR_MORE_DATA) {
            break;
        }
        // After ERROR_MORE_DATA the entry has neither name nor blob, yet it makes the list
        // non-empty, and CheckCardSignature then wants a signature.
        keys.push_back(trusted);
    }
    RegCloseKey(key);
    return keys;
}

// The first line with the prefix decides: if its key is malformed the result is empty, and later
// lines are not searched.
std::string SignedByKey(const std::string& manifest)
{
    // sizeof counts the terminating null: 17 bytes for a prefix of 16 characters.
    const size_t prefix = sizeof kSignedByPrefix - 1;
    for (size_t start = 0; start < manifest.size();) {
        size_t end = manifest.find('\n', start);
        // A last line without a line end runs to the end of the text; `start` then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = manifest.size();
        std::string line = manifest.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix, kSignedByPrefix) != 0) continue;
        const std::string key = line.substr(prefix);
        return IsFingerprint(key) ? key : std::string();
    }
    return std::string();
}

bool VerifySignature(const std::vector<BYTE>& blob, const std::string& data, const std::string& signature)
{
    // An empty blob is how ReadTrustedKeys marks a value that is no usable key.
    if (blob.empty() || signature.empty() || data.size() > kMaxManifestBytes) return false;
    HCRYPTPROV provider = 0;
    // CRYPT_VERIFYCONTEXT needs no stored key container, which is enough for an imported public
    // key; PROV_RSA_AES offers SHA-256.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
    HCRYPTKEY key = 0;
    HCRYPTHASH hash = 0;
    // CryptoAPI keeps signatures little-endian.
    std::vector<BYTE> reversed(signature.rbegin(), signature.rend());
    // The chain stops at the first step that fails, leaving later handles 0, which the clean-up
    // below tests for.
    const bool good =
        CryptImportKey(provider, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key) &&
        CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
        CryptVerifySignatureW(hash, reversed.data(), static_cast<DWORD>(reversed.size()), key, nullptr, 0);
    // The hash and the key belong to the provider, so they are destroyed before it is released.
    if (hash) CryptDestroyHash(hash);
    if (key) CryptDestroyKey(key);
    CryptReleaseContext(provider, 0);
    return good;
}

const char* SignatureStateText(SignatureState state)
{
    switch (state) {
    case SignatureState::NotChecked:
        return "not checked";
    case SignatureState::Good:
        return "good";
    case SignatureState::NoSignature:
        return "no signature";
    case SignatureState::UnknownKey:
        return "unknown key";
    case SignatureState::DoesNotMatch:
        return "signature does not match";
    }
    return "";
}

void CheckCardSignature(const std::vector<std::wstring>& plannedFiles, const std::string* manifest,
                        const std::vector<TrustedKey>& keys, SignatureCheck* check)
{
    *check = SignatureCheck();
    if (keys.empty()) return;

    const std::wstring signaturePath = std::wstring(kCardFolder) + kSignatureName;
    std::string signature;
    if (!manifest || GetFileAttributesW(signaturePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        check->state = SignatureState::NoSignature;
    } else {
        // A signature of another size than the keys' is no signature by them.
        ReadSmallFile(signaturePath.c_str(), kSignatureBytes, &signature);
        // Failure is assumed until one key verifies; an empty signature fails with every key and
        // leaves this state.
        check->state = SignatureState::DoesNotMatch;
        for (const TrustedKey& key : keys) {
            if (!VerifySignature(key.blob, *manifest, signature)) continue;
            check->state = SignatureState::Good;
            check->key = WideToUtf8(key.name);
            break;
        }
        // The key the manifest names only picks between two failures and never leads to Good. If
        // no trusted value bears that name the state becomes UnknownKey, otherwise it stays
        // DoesNotMatch.
        const std::string named = SignedByKey(*manifest);
        const bool trusted = std::any_of(keys.begin(), keys.end(), [&](const TrustedKey& key) {
            return lstrcmpiW(key.name.c_str(), Utf8ToWide(named).c_str()) == 0;
        });
        if (check->state != SignatureState::Good && !named.empty() && !trusted) {
            check->state = SignatureState::UnknownKey;
            check->key = named;
        }
    }
    // A card with a manifest but no signature file goes on, so its unlisted files are reported
    // too.
    if (!manifest) return;
    std::vector<ManifestEntry> entries;
    int badLine = 0;
    // An unparsable manifest is the manifest check's failure.
    if (!ParseManifest(*manifest, &entries, &badLine)) return;
    // Independent of the signature's state: no signature and two unlisted files make Count() 3.
    for (const std::wstring& name : plannedFiles) {
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const ManifestEntry& entry) {
            return lstrcmpiW(entry.name.c_str(), name.c_str()) == 0;
        });
        if (!listed) check->unlisted.push_back(name);
    }
}

// An empty result tells LogSignatureCheck to write no line for the signature.
std::string SignatureFailureText(const SignatureCheck& check)
{
    switch (check.state) {
    case SignatureState::NotChecked:
    case SignatureState::Good:
        return std::string();
    case SignatureState::UnknownKey:
        return "unknown key " + check.key;
    default:
        return SignatureStateText(check.state);
    }
}

void LogSignatureCheck(const SignatureCheck& check)
{
    const std::string cause = SignatureFailureText(check);
    if (!cause.empty()) {
        const std::wstring path = std::wstring(kCardFolder) + kSignatureName;
        NKDbgPrintfW(L"%s\tsignature check fail: %s !!! \r\n", path.c_str(), Utf8ToWide(cause).c_str());
    }
    // Runs even when the signature is good, since a good signature says nothing about files the
    // manifest leaves out.
    for (const std::wstring& name : check.unlisted) {
        const std::wstring path = std::wstring(kCardFolder) + name;
        NKDbgPrintfW(L"%s\tsignature check fail: not listed in %s !!! \r\n", path.c_str(), kManifestName);
    }
}
