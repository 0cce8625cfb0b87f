// The signing backend of the Windows build: the platform's CryptoAPI (advapi32, crypt32). Keys
// live in a provider context of their own that keeps nothing once released.
#include "card_signer.h"

#include "common/text_encoding.h"

#include <windows.h>

#include <sddl.h>
#include <wincrypt.h>

#include <algorithm>
#include <vector>

// The key lives inside the provider, so it must be destroyed before the provider is released. A
// zero handle means not acquired, and cleanup tests for it.
struct SignerKey::State {
    HCRYPTPROV provider = 0;
    HCRYPTKEY key = 0;
};

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// CryptEncodeObjectEx of `type`; empty on failure.
std::string Encode(LPCSTR type, const void* value)
{
    // With the ALLOC flag CryptoAPI allocates the buffer itself; it is copied into the string and
    // released at once with LocalFree.
    BYTE* encoded = nullptr;
    DWORD length = 0;
    if (!CryptEncodeObjectEx(kEncoding, type, value, CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &length))
        return std::string();
    std::string bytes(reinterpret_cast<char*>(encoded), length);
    LocalFree(encoded);
    return bytes;
}

// CryptDecodeObjectEx of `type` into what LocalFree releases; null on failure.
void* Decode(LPCSTR type, const BYTE* der, DWORD size, DWORD* length)
{
    // The caller owns the result. length is the size of the whole decoded block, which ReadPem
    // needs for importing and wiping it.
    void* value = nullptr;
    if (!CryptDecodeObjectEx(kEncoding, type, der, size, CRYPT_DECODE_ALLOC_FLAG, nullptr, &value, length))
        return nullptr;
    return value;
}

// Wine's crypt32 neither encodes PKCS_RSA_PRIVATE_KEY nor reads or writes PKCS_PRIVATE_KEY_INFO:
// those few DER forms are written here, and the PKCS #8 wrapper (one fixed algorithm) read here.
constexpr BYTE kRsaAlgorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                  0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};

// A DER element: `tag`, its length, `content`.
std::string Der(BYTE tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    const size_t size = content.size();
    // Sizes below 128 fit in one byte. Larger ones take a byte with the top bit set and the count
    // of size bytes, then the size, highest byte first: 294 is 0x126 and gives 82 01 26.
    if (size < 0x80) {
        out += static_cast<char>(size);
    } else {
        std::string digits;
        for (size_t rest = size; rest; rest >>= 8)
            digits.insert(digits.begin(), static_cast<char>(rest & 0xff));
        out += static_cast<char>(0x80 | digits.size());
        out += digits;
    }
    return out + content;
}

// A DER INTEGER of the unsigned little-endian number at `bytes`.
std::string DerInteger(const BYTE* bytes, size_t size)
{
    // size must be at least 1. The bytes 01 00 01 00 are reversed to 00 01 00 01, cut to 01 00 01
    // and come out as 02 03 01 00 01.
    std::string value(bytes, bytes + size);
    std::reverse(value.begin(), value.end());
    // For a number of zeros only, find_first_not_of gives npos and min picks the last index, so
    // one zero byte stays: DER does not allow an empty integer.
    const size_t first = std::min(value.find_first_not_of('\0'), value.size() - 1);
    value.erase(0, first);
    // DER integers are signed, so a set top bit would read as negative. A 256-byte modulus whose
    // top bit is set therefore takes 257 bytes.
    if (static_cast<BYTE>(value[0]) & 0x80) value.insert(value.begin(), '\0');
    return Der(0x02, value);
}

// The length of the DER element at `der[*at]` with `tag`, `*at` moved to its content; false when
// there is no such element whole in `der`.
bool DerElement(const std::string& der, BYTE tag, size_t* at, size_t* length)
{
    // The tag and the first length byte must both be there before either is read. From here on *at
    // may have moved even when the result is false, so callers give up on false.
    if (*at + 2 > der.size() || static_cast<BYTE>(der[*at]) != tag) return false;
    size_t size = static_cast<BYTE>(der[*at + 1]);
    *at += 2;
    if (size & 0x80) {
        const size_t digits = size & 0x7f;
        // No digits would be the indefinite form, which DER forbids. Three digits allow sizes just
        // below 16 MiB and keep the shift below from overflowing.
        if (digits == 0 || digits > 3 || *at + digits > der.size()) return false;
        size = 0;
        for (size_t i = 0; i < digits; ++i)
            size = size << 8 | static_cast<BYTE>(der[(*at)++]);
    }
    // *at is never beyond the end here, so the subtraction cannot wrap, whereas adding a large
    // size to *at could on principle.
    if (size > der.size() - *at) return false;
    *length = size;
    return true;
}

// The RSAPrivateKey inside a PKCS #8 PrivateKeyInfo of an RSA key; empty when it is not one.
std::string UnwrapPrivateKeyInfo(const std::string& der)
{
    size_t at = 0, length = 0;
    // The outer sequence must fill the input exactly, so cut or extended data is refused.
    if (!DerElement(der, 0x30, &at, &length) || at + length != der.size()) return std::string();
    // The length is given because the bytes contain a zero, which would otherwise end the string
    // early.
    const std::string version("\x02\x01\x00", 3);
    if (der.compare(at, version.size(), version) != 0) return std::string();
    at += version.size();
    const std::string algorithm(reinterpret_cast<const char*>(kRsaAlgorithm), sizeof kRsaAlgorithm);
    // The algorithm is compared as fixed bytes, not parsed, so only the plain RSA form passes; a
    // key of another kind ends here.
    if (der.compare(at, algorithm.size(), algorithm) != 0) return std::string();
    at += algorithm.size();
    // The RSAPrivateKey is the content of this octet string. Optional attributes that may follow
    // it are ignored.
    if (!DerElement(der, 0x04, &at, &length)) return std::string();
    return der.substr(at, length);
}

// A PRIVATEKEYBLOB as a PKCS #8 PrivateKeyInfo (of an RSAPrivateKey); empty when it is not one.
std::string PrivateKeyInfo(const std::vector<BYTE>& blob)
{
    const size_t header = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
    if (blob.size() < header) return std::string();
    const RSAPUBKEY* rsa = reinterpret_cast<const RSAPUBKEY*>(blob.data() + sizeof(BLOBHEADER));
    // For 2048 bits n is 256 and half is 128, so the numbers after the header take 2 * 256 + 5 *
    // 128 = 1152 bytes. The size test must come before the pointers below are used.
    const size_t n = rsa->bitlen / 8, half = rsa->bitlen / 16;
    if (rsa->magic != 0x32415352 /* "RSA2" */ || blob.size() < header + 2 * n + 5 * half)
        return std::string();
    // The blob stores its numbers back to back, little-endian, each at full width, with the
    // private exponent last.
    const BYTE* at = blob.data() + header;
    const BYTE* modulus = at;
    const BYTE* prime1 = modulus + n;
    const BYTE* prime2 = prime1 + half;
    const BYTE* exponent1 = prime2 + half;
    const BYTE* exponent2 = exponent1 + half;
    const BYTE* coefficient = exponent2 + half;
    const BYTE* privateExponent = coefficient + half;
    const DWORD publicExponent = rsa->pubexp;
    // PKCS #1 wants another order than the blob: version 0, modulus, both exponents, then the
    // primes and the values derived from them. DerInteger turns each number around and trims it.
    std::string key = Der(0x02, std::string(1, '\0')) + DerInteger(modulus, n) +
                      DerInteger(reinterpret_cast<const BYTE*>(&publicExponent), sizeof publicExponent) +
                      DerInteger(privateExponent, n) + DerInteger(prime1, half) + DerInteger(prime2, half) +
                      DerInteger(exponent1, half) + DerInteger(exponent2, half) +
                      DerInteger(coefficient, half);
    std::string info =
        Der(0x30, Der(0x02, std::string(1, '\0')) +
                      std::string(reinterpret_cast<const char*>(kRsaAlgorithm), sizeof kRsaAlgorithm) +
                      Der(0x04, Der(0x30, key)));
    // key holds the private numbers in the clear and is wiped before its memory is released. info
    // holds them too, and its wiping is left to the caller, as PrivatePem does.
    SecureZeroMemory(&key[0], key.size());
    return info;
}

// The first call asks for the size and the second fills the buffer; length may come back smaller,
// hence the resize. A private blob can be had only from a key marked CRYPT_EXPORTABLE, which is
// why Generate and ReadPem set that flag.
std::vector<BYTE> ExportBlob(HCRYPTKEY key, DWORD type)
{
    DWORD length = 0;
    if (!CryptExportKey(key, 0, type, 0, nullptr, &length)) return {};
    std::vector<BYTE> blob(length);
    if (!CryptExportKey(key, 0, type, 0, blob.data(), &length)) return {};
    blob.resize(length);
    return blob;
}

// DER in PEM under `label`, in lines of 64 characters as openssl writes them.
std::string Pem(const std::string& der, const char* label)
{
    DWORD length = 0;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(der.data());
    const DWORD size = static_cast<DWORD>(der.size());
    if (der.empty() || !CryptBinaryToStringA(bytes, size, CRYPT_STRING_BASE64, nullptr, &length))
        return std::string();
    // The first call counts the terminating null and the second does not, so the string is cut to
    // the second length.
    std::string base64(length, '\0');
    if (!CryptBinaryToStringA(bytes, size, CRYPT_STRING_BASE64, &base64[0], &length)) return std::string();
    base64.resize(length);
    // CryptoAPI ends lines with CR LF; only the LF is kept. For 294 bytes this leaves 392
    // characters in seven lines, the last of 8.
    base64.erase(std::remove(base64.begin(), base64.end(), '\r'), base64.end());
    base64.erase(std::remove(base64.begin(), base64.end(), '\0'), base64.end());
    // The END line must start on a line of its own.
    if (!base64.empty() && base64.back() != '\n') base64 += '\n';
    return std::string("-----BEGIN ") + label + "-----\n" + base64 + "-----END " + label + "-----\n";
}

// The DER of the first PEM block whose label is `label`; empty when there is none.
std::string PemBlock(const std::string& text, const std::string& label)
{
    // The dashes directly before the label make the match exact: looking for "PRIVATE KEY" does
    // not find a "BEGIN RSA PRIVATE KEY" block.
    const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
    const size_t from = text.find(begin);
    // A missing BEGIN passes npos on, so the one test below covers both a missing start and a
    // missing end.
    const size_t to = from == std::string::npos ? from : text.find(end, from);
    if (to == std::string::npos) return std::string();
    const std::string base64 = text.substr(from + begin.size(), to - from - begin.size());
    DWORD length = 0;
    // Asks for the decoded size first; the decoder skips the line breaks inside the block. The
    // final length then replaces the estimate.
    if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64, nullptr,
                              &length, nullptr, nullptr))
        return std::string();
    std::string der(length, '\0');
    if (!CryptStringToBinaryA(base64.data(), static_cast<DWORD>(base64.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(&der[0]), &length, nullptr, nullptr))
        return std::string();
    der.resize(length);
    return der;
}

} // namespace

// Takes ownership of state and releases what was held, key first and then provider. With null it
// only releases, which is what the destructor needs. It must not be given the state already held,
// which it would delete and then keep.
void SignerKey::Hold(State* state)
{
    if (state_) {
        if (state_->key) CryptDestroyKey(state_->key);
        if (state_->provider) CryptReleaseContext(state_->provider, 0);
        delete state_;
    }
    state_ = state;
}

SignerKey::~SignerKey()
{
    Hold(nullptr);
}

bool SignerKey::Generate(unsigned bits)
{
    // The new state is built apart and handed to Hold only when complete, so a failure leaves any
    // earlier key in place.
    State* state = new State;
    // CryptGenKey reads the key size from the upper 16 bits of its flags: 2048 becomes 0x08000000,
    // with CRYPT_EXPORTABLE in the lower half.
    if (!CryptAcquireContextW(&state->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
        !CryptGenKey(state->provider, AT_SIGNATURE, static_cast<DWORD>(bits) << 16 | CRYPT_EXPORTABLE,
                     &state->key)) {
        if (state->provider) CryptReleaseContext(state->provider, 0);
        delete state;
        return false;
    }
    Hold(state);
    return true;
}

bool SignerKey::ReadPem(const std::string& text)
{
    // "BEGIN PRIVATE KEY" (PKCS #8, as openssl genpkey writes) wraps the PKCS #1 form.
    std::string rsaDer = PemBlock(text, "RSA PRIVATE KEY");
    // The PKCS #1 block is tried first as it needs no unwrapping. The unwrapped copy and its
    // wrapper both hold the private key, so the wrapper is wiped at once and rsaDer after the
    // import.
    if (rsaDer.empty()) {
        std::string infoDer = PemBlock(text, "PRIVATE KEY");
        rsaDer = UnwrapPrivateKeyInfo(infoDer);
        if (!infoDer.empty()) SecureZeroMemory(&infoDer[0], infoDer.size());
    }
    if (rsaDer.empty()) return false;
    DWORD length = 0;
    // The decoder returns a PRIVATEKEYBLOB, the form that CryptImportKey takes, so no conversion
    // by hand is needed in this direction.
    BYTE* blob = static_cast<BYTE*>(Decode(PKCS_RSA_PRIVATE_KEY, reinterpret_cast<const BYTE*>(rsaDer.data()),
                                           static_cast<DWORD>(rsaDer.size()), &length));
    if (!blob) return false;
    State* state = new State;
    bool ok = length >= sizeof(BLOBHEADER);
    // A signing key pair: the blob comes as a key exchange pair.
    if (ok) reinterpret_cast<BLOBHEADER*>(blob)->aiKeyAlg = CALG_RSA_SIGN;
    ok = ok && CryptAcquireContextW(&state->provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
         CryptImportKey(state->provider, blob, length, 0, CRYPT_EXPORTABLE, &state->key);
    // Wiped before ok is looked at, so the failure path leaves no copy in these buffers either.
    SecureZeroMemory(blob, length);
    LocalFree(blob);
    SecureZeroMemory(&rsaDer[0], rsaDer.size());
    if (!ok) {
        // Only the provider can need releasing here: the import is the last step, so when it fails
        // there is no key handle.
        if (state->provider) CryptReleaseContext(state->provider, 0);
        delete state;
        return false;
    }
    Hold(state);
    return true;
}

unsigned SignerKey::Bits() const
{
    DWORD bits = 0, length = sizeof bits;
    if (!state_ || !CryptGetKeyParam(state_->key, KP_KEYLEN, reinterpret_cast<BYTE*>(&bits), &length, 0))
        return 0;
    return bits;
}

std::string SignerKey::PublicDer() const
{
    if (!state_) return std::string();
    // Three steps: export the public blob, encode it as an RSAPublicKey, then wrap that in a
    // SubjectPublicKeyInfo that names the algorithm.
    const std::vector<BYTE> blob = ExportBlob(state_->key, PUBLICKEYBLOB);
    if (blob.empty()) return std::string();
    std::string rsaPublic = Encode(RSA_CSP_PUBLICKEYBLOB, blob.data());
    if (rsaPublic.empty()) return std::string();
    // A DER NULL: the standard asks for it as the parameters of an RSA key, not for leaving them
    // out.
    static BYTE noParameters[] = {0x05, 0x00};
    CERT_PUBLIC_KEY_INFO info = {};
    info.Algorithm.pszObjId = const_cast<LPSTR>(szOID_RSA_RSA);
    info.Algorithm.Parameters = {sizeof noParameters, noParameters};
    info.PublicKey.cbData = static_cast<DWORD>(rsaPublic.size());
    // info points into rsaPublic, which must stay unchanged until Encode returns.
    info.PublicKey.pbData = reinterpret_cast<BYTE*>(&rsaPublic[0]);
    return Encode(X509_PUBLIC_KEY_INFO, &info);
}

std::string SignerKey::PrivatePem() const
{
    if (!state_) return std::string();
    std::vector<BYTE> blob = ExportBlob(state_->key, PRIVATEKEYBLOB);
    // A failed export gives an empty blob, which gives an empty infoDer and then an empty PEM, so
    // failure needs no test of its own. Both binary copies of the key are wiped on the way.
    std::string infoDer = PrivateKeyInfo(blob);
    SecureZeroMemory(blob.data(), blob.size());
    const std::string pem = Pem(infoDer, "PRIVATE KEY");
    if (!infoDer.empty()) SecureZeroMemory(&infoDer[0], infoDer.size());
    return pem;
}

std::string SignerKey::PublicPem() const
{
    return Pem(PublicDer(), "PUBLIC KEY");
}

bool SignerKey::Sign(const std::string& data, std::string* signature) const
{
    HCRYPTHASH hash = 0;
    DWORD length = 0;
    // Hashes the data, then asks for the signature's size with a null buffer; the && chain stops
    // at the first failure, also when no key is held.
    bool ok =
        state_ && CryptCreateHash(state_->provider, CALG_SHA_256, 0, 0, &hash) &&
        CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
        CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, nullptr, &length);
    // Drops whatever the caller had in the string, so after a failure it is empty and not an old
    // signature.
    signature->assign(ok ? length : 0, '\0');
    ok = ok &&
         CryptSignHashW(hash, AT_SIGNATURE, nullptr, 0, reinterpret_cast<BYTE*>(&(*signature)[0]), &length);
    if (hash) CryptDestroyHash(hash);
    // Cut to the real length before reversing; otherwise spare zero bytes at the end would move to
    // the front.
    signature->resize(ok ? length : 0);
    // CryptoAPI writes signatures little-endian; the standard form is big-endian.
    std::reverse(signature->begin(), signature->end());
    return ok;
}

bool WriteNewKeyFile(const std::string& path, const std::string& text, bool isPrivate)
{
    // A private file's only entry: full access for the user who runs the tool, none inherited.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // Builds the access list from the SID of the current user. If any step fails the function
    // returns before the file is created, so a private key is not written with default access.
    if (isPrivate) {
        HANDLE token = nullptr;
        BYTE user[256];
        DWORD length = 0;
        LPWSTR sid = nullptr;
        const bool haveSid = OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
                             GetTokenInformation(token, TokenUser, user, sizeof user, &length) &&
                             ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid);
        if (token) CloseHandle(token);
        // The SID is copied into the string before LocalFree releases it. "D:P" starts a list
        // protected from inheritance, and "FA" in its one entry grants full access.
        const std::wstring sddl = haveSid ? L"D:P(A;;FA;;;" + std::wstring(sid) + L")" : std::wstring();
        if (sid) LocalFree(sid);
        if (!haveSid || !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                              &descriptor, nullptr))
            return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const std::wstring name = Utf8ToWide(path);
    // CREATE_NEW makes the test for an existing file and the creation one step, so no other
    // program can slip in between. The access list applies from creation on, not after the text is
    // in.
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, isPrivate ? &attributes : nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (descriptor) LocalFree(descriptor);
    // Returns without deleting anything: the file that stood in the way is not ours.
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A short write counts as a failure, and the flush brings out write errors before success is
    // reported.
    const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                    written == text.size() && FlushFileBuffers(file);
    CloseHandle(file);
    // Deleted only after the handle is closed, because the file was opened without sharing and
    // could not be deleted while open.
    if (!ok) DeleteFileW(name.c_str());
    return ok;
}
