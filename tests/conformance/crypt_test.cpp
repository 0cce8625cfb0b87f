// The CryptoAPI hash calls as the card checks use them: the AES provider in a verify context and
// SHA-256, fed in pieces, against published test vectors (FIPS 180-2). Under Wine this is the real
// provider; on the host build, the layer over libcrypto.
#include "zplatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string Hex(const BYTE* bytes, DWORD size)
{
    std::string text;
    char pair[3];
    for (DWORD i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

class Sha256 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(CryptAcquireContextW(&provider_, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
            << "error " << std::hex << GetLastError();
    }
    void TearDown() override
    {
        if (provider_) {
            EXPECT_TRUE(CryptReleaseContext(provider_, 0));
        }
    }

    // The hash of `text` fed in pieces of `piece` bytes (0: in one call), `repeat` times over.
    std::string Digest(const std::string& text, size_t piece = 0, int repeat = 1)
    {
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash)) << std::hex << GetLastError();
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
        for (int r = 0; r < repeat; ++r) {
            if (piece == 0) {
                EXPECT_TRUE(CryptHashData(hash, bytes, static_cast<DWORD>(text.size()), 0));
                continue;
            }
            for (size_t at = 0; at < text.size(); at += piece) {
                const DWORD size = static_cast<DWORD>(std::min(piece, text.size() - at));
                EXPECT_TRUE(CryptHashData(hash, bytes + at, size, 0));
            }
        }
        BYTE value[32] = {};
        DWORD size = sizeof value;
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) << std::hex << GetLastError();
        EXPECT_EQ(size, 32u);
        EXPECT_TRUE(CryptDestroyHash(hash));
        return Hex(value, size);
    }

    HCRYPTPROV provider_ = 0;
};

TEST_F(Sha256, KnownVectors)
{
    struct Vector {
        const char* text;
        size_t piece;
        int repeat;
        const char* digest;
    };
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

TEST_F(Sha256, SizesAndFinishedState)
{
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(provider_, CALG_SHA_256, 0, 0, &hash));
    DWORD hashSize = 0, length = sizeof hashSize;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&hashSize), &length, 0));
    EXPECT_EQ(hashSize, 32u);
    ALG_ID algorithm = 0;
    length = sizeof algorithm;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_ALGID, reinterpret_cast<BYTE*>(&algorithm), &length, 0));
    EXPECT_EQ(algorithm, static_cast<ALG_ID>(CALG_SHA_256));
    EXPECT_TRUE(CryptHashData(hash, reinterpret_cast<const BYTE*>("abc"), 3, 0));
    // Asking for the value's size finishes the hash as reading the value does.
    length = 0;
    EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, nullptr, &length, 0));
    EXPECT_EQ(length, 32u);

    BYTE first[32], second[32];
    length = sizeof first;
    ASSERT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, first, &length, 0));
    EXPECT_EQ(Hex(first, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Once read, the value stays and takes no more data.
    SetLastError(0);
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
    SetLastError(0);
    const ALG_ID unknownHash = 0x000080FF; // of the hash class, and no algorithm
    EXPECT_FALSE(CryptCreateHash(provider_, unknownHash, 0, 0, &hash));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_BAD_ALGID)) << std::hex << GetLastError();

    HCRYPTPROV other = 0;
    SetLastError(0);
    EXPECT_FALSE(CryptAcquireContextW(&other, nullptr, nullptr, 9999, CRYPT_VERIFYCONTEXT));
    EXPECT_NE(GetLastError(), 0u);
}

// The named provider is the type's default one.
TEST(Sha256Provider, ByName)
{
    HCRYPTPROV provider = 0;
    ASSERT_TRUE(
        CryptAcquireContextW(&provider, nullptr, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES, CRYPT_VERIFYCONTEXT))
        << std::hex << GetLastError();
    EXPECT_TRUE(CryptReleaseContext(provider, 0));
}

} // namespace
