// Public keys read from PEM and DER, and written as registry text.
#include "card_keys.h"

#include "engine/Manifest.h"
#include "engine/Signature.h"

#include "common/text_encoding.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// Turns a PEM public key into the PUBLICKEYBLOB that CryptoAPI imports, and a key that was read
// into registry text. ReadPublicKeyFile loads the text, ReadPublicKeyPem cuts out and decodes the
// base64 block, and ReadPublicKeyDer checks the structure and fills the PublicKey; the first step
// that fails ends the chain with its reason in `error`. The parsing rests on Der, a cursor over
// bytes it does not own. TrustRegText needs the blob and fingerprint that a successful read leaves
// behind.
constexpr DWORD kRsa1 = 0x31415352; // "RSA1"
// rsaEncryption, 1.2.840.113549.1.1.1.
const unsigned char kRsaOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr char kPemBegin[] = "-----BEGIN PUBLIC KEY-----";
constexpr char kPemEnd[] = "-----END PUBLIC KEY-----";

// A DER reader over [at, end): each Read takes one element of the given tag.
struct Der {
    // Read moves this past each element it takes, so calls in a row walk through siblings. The
    // bytes belong to the caller and must outlive the reader.
    const unsigned char* at;
    const unsigned char* end;

    // The element's content in `content`; false when the tag differs or the length is not
    // minimal DER or runs past the end.
    bool Read(unsigned char tag, Der* content)
    {
        if (end - at < 2 || at[0] != tag) return false;
        size_t length = at[1];
        const unsigned char* p = at + 2;
        // Long form: the low seven bits count the length bytes that follow, so 82 01 0A means two
        // bytes and a length of 266. A count of 0 is the indefinite form, which DER forbids; at
        // most three bytes keeps the shifts from overflowing.
        if (length & 0x80) {
            const size_t count = length & 0x7F;
            if (count == 0 || count > 3 || static_cast<size_t>(end - p) < count || p[0] == 0) return false;
            length = 0;
            for (size_t i = 0; i < count; ++i)
                length = length << 8 | *p++;
            // A length below 128 must use the short form: 81 7F is refused, 81 80 accepted.
            if (length < 0x80) return false;
        }
        // Compares sizes instead of forming p + length first, which could point beyond the buffer.
        if (static_cast<size_t>(end - p) < length) return false;
        content->at = p;
        content->end = p + length;
        // The cursor moves only on success; a failed Read leaves `at` where it was.
        at = p + length;
        return true;
    }
    bool Empty() const { return at == end; }
    size_t Size() const { return static_cast<size_t>(end - at); }
};

// A positive DER INTEGER's magnitude, big-endian, without its sign byte.
bool ReadPositive(Der* der, std::vector<unsigned char>* value)
{
    Der integer;
    if (!der->Read(0x02, &integer) || integer.Empty()) return false;
    if (integer.at[0] & 0x80) return false; // negative
    // A leading zero may stand only before a byte whose top bit is set: 00 C1 becomes C1, 00 41 is
    // refused. A lone 00 passes by here and is refused at the end as zero.
    if (integer.at[0] == 0 && integer.Size() > 1) {
        if (!(integer.at[1] & 0x80)) return false; // not minimal
        ++integer.at;
    }
    value->assign(integer.at, integer.end);
    // On success the first byte is not zero, which the bit count in ReadPublicKeyDer relies on to
    // end its loop.
    return !(value->size() == 1 && (*value)[0] == 0);
}

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict base64 (whitespace between the characters aside); false on anything else.
bool DecodeBase64(const std::string& text, std::string* bytes)
{
    std::string digits;
    for (char c : text)
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') digits.push_back(c);
    if (digits.empty() || digits.size() % 4) return false;
    bytes->clear();
    for (size_t i = 0; i < digits.size(); i += 4) {
        const bool last = i + 4 == digits.size();
        int padding = 0;
        unsigned value = 0;
        // Four digits of six bits make 24 bits: "TWFu" is 19, 22, 5, 46 and gives the bytes 4D 61
        // 6E.
        for (size_t j = 0; j < 4; ++j) {
            const char c = digits[i + j];
            // Elsewhere than in the last two places of the last group, '=' falls through to
            // Base64Value, which has no value for it.
            if (c == '=' && last && j >= 2) {
                ++padding;
                value <<= 6;
                continue;
            }
            const int v = Base64Value(c);
            // The padding test refuses a digit after '=', as in "TQ=A".
            if (v < 0 || padding) return false;
            value = value << 6 | static_cast<unsigned>(v);
        }
        bytes->push_back(static_cast<char>(value >> 16));
        // "TQ==" yields one byte, "TWE=" two.
        if (padding < 2) bytes->push_back(static_cast<char>(value >> 8 & 0xFF));
        if (padding < 1) bytes->push_back(static_cast<char>(value & 0xFF));
    }
    return true;
}

} // namespace

std::string Fingerprint(const std::string& bytes)
{
    HCRYPTPROV provider = 0;
    // Hashing needs no stored key, so CRYPT_VERIFYCONTEXT asks for no key container.
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        return std::string();
    HCRYPTHASH hash = 0;
    BYTE digest[kSha256Size];
    DWORD size = sizeof digest;
    // The chain stops at the first failure; `hash` is still 0 if it was not created, hence the
    // test before it is destroyed.
    const bool ok = CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
                    CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<DWORD>(bytes.size()), 0) &&
                    CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0) && size == kSha256Size;
    if (hash) CryptDestroyHash(hash);
    CryptReleaseContext(provider, 0);
    return ok ? DigestHex(digest).substr(0, kFingerprintDigits) : std::string();
}

DWORD BlobBits(const std::vector<BYTE>& blob)
{
    BLOBHEADER header;
    RSAPUBKEY rsa;
    if (blob.size() < sizeof header + sizeof rsa) return 0;
    std::memcpy(&header, blob.data(), sizeof header);
    std::memcpy(&rsa, blob.data() + sizeof header, sizeof rsa);
    // The blob must also hold the modulus it states: 2048 bits need 8 + 12 + 256 = 276 bytes.
    if (header.bType != PUBLICKEYBLOB || rsa.magic != kRsa1 ||
        blob.size() < sizeof header + sizeof rsa + rsa.bitlen / 8)
        return 0;
    return rsa.bitlen;
}

bool ReadPublicKeyDer(const std::string& der, PublicKey* key, std::string* error)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Der all{bytes, bytes + der.size()}, info, algorithm, oid, parameters, bits;
    // The Empty calls refuse bytes left over after the outer sequence and after its two members.
    if (!all.Read(0x30, &info) || !all.Empty() || !info.Read(0x30, &algorithm) || !info.Read(0x03, &bits) ||
        !info.Empty()) {
        *error = "not a SubjectPublicKeyInfo in DER";
        return false;
    }
    // The size is compared first so that memcmp stays inside the element.
    if (!algorithm.Read(0x06, &oid) || oid.Size() != sizeof kRsaOid ||
        std::memcmp(oid.at, kRsaOid, sizeof kRsaOid) != 0) {
        *error = "not an RSA key";
        return false;
    }
    if (!algorithm.Read(0x05, &parameters) || !parameters.Empty() || !algorithm.Empty()) {
        *error = "an RSA key with parameters other than NULL";
        return false;
    }
    // The key's bit string has no unused bits and holds RSAPublicKey: SEQUENCE {n, e}.
    Der sequence;
    std::vector<unsigned char> modulus, exponent;
    // The first byte of a bit string counts its unused bits. It must be 0 and is stepped over
    // before the inner sequence is read, so the order of these tests matters.
    if (bits.Empty() || bits.at[0] != 0 || (++bits.at, !bits.Read(0x30, &sequence)) || !bits.Empty() ||
        !ReadPositive(&sequence, &modulus) || !ReadPositive(&sequence, &exponent) || !sequence.Empty()) {
        *error = "an RSA key that is not a modulus and an exponent";
        return false;
    }
    // The blob's exponent field is a DWORD, hence four bytes at most. The modulus is still
    // big-endian here, so its last byte tells odd from even.
    if (exponent.size() > 4 || modulus.size() > 16384 / 8 || !(modulus.back() & 1)) {
        *error = "an RSA key that CryptoAPI cannot take (exponent beyond 32 bits, modulus even or beyond "
                 "16384 bits)";
        return false;
    }
    DWORD exponentValue = 0;
    for (unsigned char b : exponent)
        exponentValue = exponentValue << 8 | b;
    // Takes off the leading zero bits of the top byte: 256 bytes starting with 0x40 make 2047
    // bits, while the blob states 2048.
    DWORD bitCount = static_cast<DWORD>(modulus.size() * 8);
    for (unsigned char top = modulus[0]; !(top & 0x80); top = static_cast<unsigned char>(top << 1))
        --bitCount;
    // CryptoAPI's bit length counts the modulus' whole bytes, which the blob holds.
    BLOBHEADER header = {};
    header.bType = PUBLICKEYBLOB;
    header.bVersion = CUR_BLOB_VERSION;
    header.aiKeyAlg = CALG_RSA_KEYX;
    RSAPUBKEY rsaKey = {};
    rsaKey.magic = kRsa1;
    rsaKey.bitlen = static_cast<DWORD>(modulus.size() * 8);
    rsaKey.pubexp = exponentValue;
    // Cuts a reused key's blob back to the headers, so no earlier modulus stays in front of the
    // new one.
    key->blob.resize(sizeof header + sizeof rsaKey);
    std::memcpy(key->blob.data(), &header, sizeof header);
    std::memcpy(key->blob.data() + sizeof header, &rsaKey, sizeof rsaKey);
    // Reversed, because the blob wants the least significant byte first.
    key->blob.insert(key->blob.end(), modulus.rbegin(), modulus.rend());
    key->der = der;
    key->bits = bitCount;
    key->fingerprint = Fingerprint(der);
    if (key->fingerprint.empty()) {
        *error = "its fingerprint could not be made (CryptoAPI error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    return true;
}

bool ReadPublicKeyPem(const std::string& text, PublicKey* key, std::string* error)
{
    const size_t begin = text.find(kPemBegin);
    if (begin == std::string::npos) {
        *error = text.find("PRIVATE KEY-----") != std::string::npos
                     ? "a private key: give its public key (KEY.pub.pem, which zorvcard keygen writes)"
                     : "no \"" + std::string(kPemBegin) + "\" in it";
        return false;
    }
    // sizeof counts the terminating null, hence the minus one.
    const size_t body = begin + sizeof kPemBegin - 1;
    const size_t end = text.find(kPemEnd, body);
    std::string der;
    if (end == std::string::npos || !DecodeBase64(text.substr(body, end - body), &der)) {
        *error = "its PUBLIC KEY block is not base64 ended by \"" + std::string(kPemEnd) + "\"";
        return false;
    }
    return ReadPublicKeyDer(der, key, error);
}

bool ReadKeyFile(const std::string& path, std::string* text)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::u8path(path);
    // If the size cannot be read, file_size returns the largest value, so that case is refused
    // too.
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > 64 * 1024)
        return false;
    std::ifstream in(file, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.good() || in.eof();
}

bool ReadPublicKeyFile(const std::string& path, PublicKey* key, std::string* error)
{
    std::string text;
    if (!ReadKeyFile(path, &text)) {
        *error = "not a readable file (of at most 64 KiB)";
        return false;
    }
    return ReadPublicKeyPem(text, key, error);
}

std::string TrustRegText(const PublicKey& key)
{
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                       WideToUtf8(kTrustedKeysPath) + "]\r\n";
    // As regedit writes binary values: lines of at most 80 characters, continued by a backslash.
    std::string line = "\"" + key.fingerprint + "\"=hex:";
    char pair[4];
    for (size_t i = 0; i < key.blob.size(); ++i) {
        std::snprintf(pair, sizeof pair, "%02x", key.blob[i]);
        // The last byte gets no comma.
        const bool more = i + 1 < key.blob.size();
        // "xx," and the backslash that may follow.
        if (line.size() + 4 > 80) {
            text += line + "\\\r\n";
            line = "  ";
        }
        line += pair;
        if (more) line += ",";
    }
    return text + line + "\r\n\r\n";
}
