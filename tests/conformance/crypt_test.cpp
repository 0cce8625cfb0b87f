// The CryptoAPI calls as the card checks use them: the AES provider in a verify context and
// SHA-256, fed in pieces, against published test vectors (FIPS 180-2); an RSA public key imported
// from a PUBLICKEYBLOB and a signature that openssl made, checked by CryptVerifySignatureW. Under
// Wine this is the real provider; on the host build, the layer over libcrypto.
#include "zplatform.h"

#include "signing_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Two lowercase digits per byte, as the digests in the tests are written: 32 bytes give 64
// characters.
std::string Hex(const BYTE* bytes, DWORD size)
{
    std::string text;
    // Two digits and the NUL that snprintf adds. "%02x" keeps a leading zero, so the byte 0x05
    // becomes "05", not "5".
    char pair[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

// A test with a provider of its own (PROV_RSA_AES, no key container).
class WithProvider : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            << "error " << std::hex << GetLastError();
    }
    void TearDown() override
    {
        // Still 0 when SetUp stopped before or at the acquisition; googletest runs TearDown even
        // then.
        if (provider_) {
            EXPECT_TRUE(CryptReleaseContext(provider_, 0));
        }
    }

    HCRYPTPROV provider_ = 0;
};

// Each Digest call makes and destroys a hash object of its own in the fixture's provider, so one
// vector leaves nothing behind for the next.
class Sha256 : public WithProvider {
  protected:
    // The hash of `text` fed in pieces of `piece` bytes (0: in one call), `repeat` times over.
    std::string Digest(const std::string& text, size_t piece = 0, int repeat = 1)
    {
        HCRYPTHASH hash = 0;
        // EXPECT, not ASSERT, throughout: googletest's fatal checks return without a value, which
        // a function returning a string can't do.
        EXPECT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash)) << std::hex << GetLastError();
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
        // The rounds go into one hash object, so the message is `text` joined to itself `repeat`
        // times. The pieces start anew each round: 100 bytes by 37 go in as 37, 37 and 26.
        for (int r = 0; r < repeat; ++r) {
            if (piece == 0) {
                // An empty text still makes one call here, with size 0; the loop over pieces would
                // make none.
                EXPECT_TRUE(CryptHashData(hash, bytes, static_cast<DWORD>(text.size()), 0));
                continue;
            }
            for (size_t at = 0; at < text.size(); at += piece) {
                const DWORD size = static_cast<DWORD>(std::min(piece, text.size() - at));
                EXPECT_TRUE(CryptHashData(hash, bytes + at, size, 0));
            }
        }
        BYTE value[32] = {};
        // In: the room in the buffer. Out: the bytes written, which must be 32 for SHA-256.
        DWORD size = sizeof value;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) << std::hex << GetLastError();
        EXPECT_EQ(size, 32u);
        EXPECT_TRUE(CryptDestroyHash(hash));
        return Hex(value, size);
    }
};

TEST_F(Sha256, KnownVectors)
{
    struct Vector {
        const char* text;
        size_t piece;
        int repeat;
        const char* digest;
    };
    // Rows that differ only in the piece size share a digest: the split must not change the
    // result. The 56-byte text leaves no room in its 64-byte block for the padding byte and the
    // 8-byte length (56 + 1 + 8 = 65), so it takes a second block.
    const Vector vectors[] = {
        {"", 0, 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", 0, 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", 1, 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 0, 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7, 1,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // One million times "a", in pieces that cross the 64-byte blocks.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
         "aaaa",
         37, 10000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(Digest(v.text, v.piece, v.repeat), v.digest)
            << "\"" << std::string(v.text).substr(0, 20) << "\" in pieces of " << v.piece << ", x"
            << v.repeat;
}

// The order of the calls is the test: size and algorithm are asked for first and must leave the
// hash open for "abc"; only the request for the value closes it.
TEST_F(Sha256, SizesAndFinishedState)
{
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash));
    DWORD hashSize = 0, length = sizeof hashSize;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &length, 0));
    EXPECT_EQ(hashSize, 32u);
    ALG_ID algorithm = 0;
    // The call takes the buffer's size from `length` and writes the result's size back, so it is
    // set anew before each query.
    length = sizeof algorithm;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&algorithm), &length, 0));
    EXPECT_EQ(algorithm, static_cast<ALG_ID>(CALG_SHA_256));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));
    // Asking for the value's size finishes the hash as reading the value does.
    length = 0;
    // Without a buffer the call succeeds and only reports the size needed.
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &length, 0));
    EXPECT_EQ(length, 32u);

    BYTE first[32], second[32];
    length = sizeof first;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, first, &length, 0));
    EXPECT_EQ(Hex(first, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Once read, the value stays and takes no more data.
    SetLastError(0);
    // The refused byte must leave the value as it was: the second read below is compared with the
    // first.
    EXPECT_FALSE(CryptHashData(hash, reinterpret_cast<const BYTE*>("d"), 1, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_HASH_STATE)) << std::hex << GetLastError();
    length = sizeof second;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, second, &length, 0));
    EXPECT_EQ(Hex(second, 32), Hex(first, 32));
    EXPECT_TRUE(CryptDestroyHash(hash));
}

TEST_F(Sha256, RefusesWhatIsNotAHash)
{
    HCRYPTHASH hash = 0;
    // Cleared so that the code checked below comes from this call and not from an earlier one.
    SetLastError(0);
    const ALG_ID unknownHash = 0x000080FF; // of the hash class, and no algorithm
    EXPECT_FALSE(CryptCreateHash(provider_, unknownHash, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID)) << std::hex << GetLastError();

    HCRYPTPROV other = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptAcquireContextW(&other, nullptr, nullptr, 9999, CRYPT_VERIFYCONTEXT));
    // Any error will do for a provider type that doesn't exist; the test settles on no particular
    // code.
    EXPECT_NE(GetLastError(), 0u);
}

// The named provider is the type's default one.
TEST(Sha256Provider, ByName)
{
    HCRYPTPROV provider = 0;
    // Fatal on failure, so the release below never gets a provider that wasn't acquired.
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        << std::hex << GetLastError();
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

// ---- Signatures -----------------------------------------------------------------------------

using Bytes = std::vector<BYTE>;

Bytes ReadPairFile(const std::string& name)
{
    const std::string bytes = SigningPairFile(name);
    return Bytes(bytes.begin(), bytes.end());
}

// A PUBLICKEYBLOB as CryptoAPI documents it: BLOBHEADER, RSAPUBKEY, the modulus little-endian.
Bytes PublicKeyBlob(const std::string& modulusHex, DWORD exponent = 65537, DWORD bits = 0)
{
    Bytes modulus;
    // Two hex digits make a byte, and an odd digit at the end is dropped. "c1a2" gives C1 A2,
    // which the reversal below turns into A2 C1, the least significant byte first.
    for (size_t i = 0; i + 1 < modulusHex.size(); i += 2)
        modulus.push_back(static_cast<BYTE>(std::stoul(modulusHex.substr(i, 2), nullptr, 16)));
    std::reverse(modulus.begin(), modulus.end());
    BLOBHEADER header = {};
    header.bType = PUBLICKEYBLOB;
    header.bVersion = CUR_BLOB_VERSION;
    header.aiKeyAlg = CALG_RSA_KEYX;
    RSAPUBKEY rsa = {};
    rsa.magic = 0x31415352; // "RSA1"
    // With `bits` at 0 the length follows from the modulus: 768 digits are 384 bytes, stated as
    // 3072. Another value states a length that the blob doesn't have, for the malformed cases.
    rsa.bitlen = bits ? bits : static_cast<DWORD>(modulus.size() * 8);
    rsa.pubexp = exponent;
    // 8 bytes of BLOBHEADER and 12 of RSAPUBKEY, so the modulus starts at offset 20.
    // WrongSignatureError and the malformed cases count on these offsets.
    Bytes blob(sizeof header + sizeof rsa);
    std::memcpy(blob.data(), &header, sizeof header);
    std::memcpy(blob.data() + sizeof header, &rsa, sizeof rsa);
    blob.insert(blob.end(), modulus.begin(), modulus.end());
    return blob;
}

// SetUp loads a public key, data and its signature. Verify runs the whole check with a fresh key
// and hash each time, so the tests can call it repeatedly with altered copies while the members
// stay unchanged.
class Signature : public WithProvider {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(SigningPairFolder().empty())
            << "ZORV_SIGNING_PAIR is not set: run this test through ctest";
        const std::string modulus = SigningPairFile("key.modulus");
        // Cuts the line end off; without one, find gives npos and the whole text is kept.
        modulusHex_ = modulus.substr(0, modulus.find('\n'));
        data_ = ReadPairFile("data");
        signature_ = ReadPairFile("data.sig");
        // 768 hex digits of 4 bits and 384 bytes of 8 bits both make 3072: an RSA signature is as
        // long as its modulus.
        ASSERT_EQ(modulusHex_.size(), 768u) << "a 3072-bit modulus in " << SigningPairFolder();
        ASSERT_EQ(signature_.size(), 384u);
        // Last, because a fatal failure inside it returns only from the base's SetUp, and no step
        // here may run after that without a provider.
        WithProvider::SetUp();
    }

    // Imports `blob`; 0 when refused, the error in `error`.
    HCRYPTKEY Import(const Bytes& blob, DWORD* error = nullptr)
    {
        HCRYPTKEY key = 0;
        SetLastError(0);
        const BOOL ok = CryptImportKey(provider_, blob.data(), static_cast<DWORD>(blob.size()), 0, 0, &key);
        if (error) *error = ok ? 0 : GetLastError();
        return ok ? key : 0;
    }

    // What a wrong signature fails with: NTE_BAD_SIGNATURE, or NTE_FAIL (Wine's provider) when its
    // value, read little-endian, is not below the modulus. `signature` as openssl writes it
    // (reversed for CryptoAPI unless told).
    DWORD WrongSignatureError(const Bytes& signature, bool reverse = true) const
    {
        Bytes value = signature; // most significant byte first
        if (!reverse) std::reverse(value.begin(), value.end());
        const Bytes modulus = PublicKeyBlob(modulusHex_);
        // Read backwards, the blob yields the modulus from its most significant byte; stopping 20
        // bytes before the end leaves the headers out.
        Bytes n(modulus.rbegin(), modulus.rend() - 20);
        // At equal length, comparing vectors byte by byte from the most significant one is
        // comparing the numbers: 01 FF is below 02 00. A signature of another length counts as
        // below, and so expects NTE_BAD_SIGNATURE.
        const bool below = value.size() != n.size() || value < n;
        return static_cast<DWORD>(below ? NTE_BAD_SIGNATURE : NTE_FAIL);
    }

    // Verifies `signature` (as openssl writes it; reversed for CryptoAPI unless told) over `data`:
    // 0 when it verifies, else the error.
    DWORD Verify(const Bytes& data, Bytes signature, bool reverse = true)
    {
        HCRYPTKEY key = Import(PublicKeyBlob(modulusHex_));
        EXPECT_NE(key, 0u) << "error " << std::hex << GetLastError();
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, data.data(), static_cast<DWORD>(data.size()), 0));
        if (reverse) std::reverse(signature.begin(), signature.end());
        SetLastError(0);
        const BOOL ok = CryptVerifySignatureW(hash, signature.data(), static_cast<DWORD>(signature.size()),
                                              key, nullptr, 0);
        // Taken before the destroy calls, which may set an error of their own.
        const DWORD error = ok ? 0 : GetLastError();
        EXPECT_TRUE(CryptDestroyHash(hash));
        EXPECT_TRUE(CryptDestroyKey(key));
        return error;
    }

    std::string modulusHex_;
    Bytes data_, signature_;
};

TEST_F(Signature, OpensslSignatureVerifies)
{
    EXPECT_EQ(Verify(data_, signature_), 0u) << std::hex << "error " << Verify(data_, signature_);
}

TEST_F(Signature, AnyChangeFails)
{
    const DWORD bad = static_cast<DWORD>(NTE_BAD_SIGNATURE);
    Bytes data = data_;
    data[3] ^= 0x04;
    EXPECT_EQ(Verify(data, signature_), bad) << "a bit of the data flipped";
    Bytes longer = data_;
    longer.push_back('\n');
    EXPECT_EQ(Verify(longer, signature_), bad) << "a byte added to the data";
    // The most significant byte, one in the middle and the least significant one. A flip in byte 0
    // can lift the value past the modulus, so the expected error is worked out for each altered
    // signature.
    for (size_t at : {size_t(0), size_t(191), size_t(383)}) {
        Bytes signature = signature_;
        signature[at] ^= 0x01;
        EXPECT_EQ(Verify(data_, signature), WrongSignatureError(signature))
            << "bit 0 of signature byte " << at << " flipped";
    }
    EXPECT_EQ(Verify(data_, signature_, false), WrongSignatureError(signature_, false))
        << "the signature in openssl's byte order";
    // 384 bytes of FF are 2^3072 - 1, which no modulus of that length exceeds, so the error is
    // fixed here. Zeros are below any modulus and give the other one.
    EXPECT_EQ(Verify(data_, Bytes(384, 0xFF)), static_cast<DWORD>(NTE_FAIL))
        << "a signature beyond the modulus";
    EXPECT_EQ(Verify(data_, Bytes(384, 0x00)), bad) << "a signature of zeros";
    Bytes shorter(signature_.begin() + 1, signature_.end());
    EXPECT_EQ(Verify(data_, shorter), bad) << "the signature a byte short";
}

TEST_F(Signature, MalformedBlobsAreRefused)
{
    const Bytes good = PublicKeyBlob(modulusHex_);
    struct Case {
        const char* what;
        Bytes blob;
        DWORD error;
    };
    // Each blob is a copy of the good one with a single thing wrong, so the error can be put down
    // to that change. The byte cut off here is the modulus's most significant.
    Bytes truncated(good.begin(), good.end() - 1);
    Bytes privateType = good;
    privateType[0] = 0x7; // PRIVATEKEYBLOB
    Bytes unknownType = good;
    unknownType[0] = 0x55;
    Bytes otherVersion = good;
    otherVersion[1] = 1;
    Bytes otherMagic = good;
    // The magic starts at offset 8, after BLOBHEADER, and is stored little-endian as 'R', 'S',
    // 'A', '1'; its fourth byte tells the two kinds apart.
    otherMagic[8 + 3] = '2'; // "RSA2": a private key's
    Bytes headOnly(good.begin(), good.begin() + 8 + 12);
    const Case cases[] = {
        {"the modulus a byte short of its stated length", truncated, static_cast<DWORD>(NTE_BAD_DATA)},
        {"a stated length longer than the blob", PublicKeyBlob(modulusHex_, 65537, 4096),
         static_cast<DWORD>(NTE_BAD_DATA)},
        {"nothing after the headers", headOnly, static_cast<DWORD>(NTE_BAD_DATA)},
        {"a private key's blob type over a public key", privateType, static_cast<DWORD>(NTE_BAD_DATA)},
        {"an unknown blob type", unknownType, static_cast<DWORD>(NTE_BAD_TYPE)},
        {"blob version 1", otherVersion, static_cast<DWORD>(NTE_BAD_DATA)},
        {"a private key's magic", otherMagic, static_cast<DWORD>(NTE_BAD_DATA)},
    };
    for (const Case& c : cases) {
        // Import sets this to 0 when a blob is accepted, which matches no case's expected error.
        DWORD error = 0;
        HCRYPTKEY key = Import(c.blob, &error);
        EXPECT_EQ(key, 0u) << c.what;
        EXPECT_EQ(error, c.error) << c.what << ": error " << std::hex << error;
        if (key) CryptDestroyKey(key);
    }
    DWORD error = 0;
    // The unaltered blob must still import after all the refusals, in the same provider.
    HCRYPTKEY key = Import(good, &error);
    EXPECT_NE(key, 0u) << "error " << std::hex << error;
    EXPECT_TRUE(CryptDestroyKey(key));
}

// A key of another size imports, and no signature of the 3072-bit key's size verifies by it.
TEST_F(Signature, KeyOfAnotherSize)
{
    const std::string half = modulusHex_.substr(0, 512); // 2048 bits, odd only by chance
    std::string odd = half;
    // The first 512 digits are the modulus's upper half, and their last digit becomes the lowest
    // of the new number. An RSA modulus is a product of odd primes and so odd; '1' at the end
    // ensures that here, as in "...a4" becoming "...a1".
    odd.back() = '1';
    DWORD error = 0;
    // The steps of Verify are written out because that method imports the fixture's own key.
    HCRYPTKEY key = Import(PublicKeyBlob(odd), &error);
    ASSERT_NE(key, 0u) << "error " << std::hex << error;
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash));
    EXPECT_TRUE(CryptHashData(hash, data_.data(), static_cast<DWORD>(data_.size()), 0));
    // Copied back to front, into CryptoAPI's byte order. The signature has 384 bytes where this
    // key's modulus has 256, so it can't fit the key.
    Bytes signature(signature_.rbegin(), signature_.rend());
    SetLastError(0);
    EXPECT_FALSE(
        CryptVerifySignatureW(hash, signature.data(), static_cast<DWORD>(signature.size()), key, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_SIGNATURE)) << std::hex << GetLastError();
    EXPECT_TRUE(CryptDestroyHash(hash));
    EXPECT_TRUE(CryptDestroyKey(key));
}

} // namespace
