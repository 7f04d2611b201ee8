#include "support/crypto/aes_cipher.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace qx {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

Bytes sequence(std::size_t length, unsigned start = 0) {
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<unsigned char>(start + i * 7);
    }
    return bytes;
}

// AES-256-ECB without padding through OpenSSL: the key zero-extended to 32 bytes, the input
// zero-padded to whole blocks by hand.
Bytes opensslEcb(const Bytes& key, Bytes input) {
    Bytes fullKey(32, 0);
    std::copy(key.begin(), key.end(), fullKey.begin());
    input.resize((input.size() + 15) / 16 * 16, 0);
    Bytes out(input.size() + 16);
    int written = 0;
    int finalWritten = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, fullKey.data(), nullptr));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &written, input.data(),
                                   static_cast<int>(input.size())));
    EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx, out.data() + written, &finalWritten));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

// FIPS-197 appendix C: one plain block under 128-, 192- and 256-bit keys.
TEST(AesBlockTest, Fips197AppendixC) {
    struct Case {
        int bits;
        const char* cipher;
    };
    const Case cases[] = {{128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                          {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                          {256, "8ea2b7ca516745bfeafc49904b496089"}};
    const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        Bytes keyBytes(32);
        for (int i = 0; i < 32; ++i) {
            keyBytes[i] = static_cast<unsigned char>(i);
        }
        AesRoundKeys keys{};
        const int rounds = aesSetEncryptKey(keys, keyBytes.data(), c.bits);
        EXPECT_EQ(c.bits / 32 + 6, rounds);
        unsigned char out[16];
        aesEncryptBlock(keys, rounds, plain.data(), out);
        EXPECT_EQ(fromHex(c.cipher), Bytes(out, out + 16));

        AesRoundKeys inverse{};
        ASSERT_EQ(rounds, aesSetDecryptKey(inverse, keyBytes.data(), c.bits));
        aesDecryptBlock(inverse, rounds, out, out);  // in place
        EXPECT_EQ(plain, Bytes(out, out + 16));
    }
}

TEST(AesBlockTest, KeyScheduleRefusesOtherBitCounts) {
    const Bytes key(32, 1);
    AesRoundKeys keys{};
    for (const int bits : {0, 100, 127, 129, 512}) {
        EXPECT_EQ(0, aesSetEncryptKey(keys, key.data(), bits)) << bits;
        EXPECT_EQ(0, aesSetDecryptKey(keys, key.data(), bits)) << bits;
    }
}

// NIST SP 800-38A F.1 (ECB) and F.2 (CBC), four blocks each.
struct Sp80038aCase {
    const char* key;
    const char* ecb;
    const char* cbc;
};

const char* const kSpPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const kSpIv = "000102030405060708090a0b0c0d0e0f";

const Sp80038aCase kSpCases[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(AesModesTest, Sp80038aEcbBlocks) {
    const Bytes plain = fromHex(kSpPlain);
    for (const Sp80038aCase& c : kSpCases) {
        const Bytes key = fromHex(c.key);
        SCOPED_TRACE(key.size());
        const int bits = static_cast<int>(key.size() * 8);
        AesRoundKeys keys{};
        AesRoundKeys inverse{};
        const int rounds = aesSetEncryptKey(keys, key.data(), bits);
        ASSERT_EQ(rounds, aesSetDecryptKey(inverse, key.data(), bits));
        Bytes cipher(plain.size());
        Bytes back(plain.size());
        for (std::size_t i = 0; i < plain.size(); i += 16) {
            aesEncryptBlock(keys, rounds, plain.data() + i, cipher.data() + i);
            aesDecryptBlock(inverse, rounds, cipher.data() + i, back.data() + i);
        }
        EXPECT_EQ(fromHex(c.ecb), cipher);
        EXPECT_EQ(plain, back);
    }
}

TEST(AesModesTest, Sp80038aEcb256ThroughBufferRoutines) {
    const Sp80038aCase& c = kSpCases[2];
    const Bytes key = fromHex(c.key);
    const Bytes plain = fromHex(kSpPlain);
    Bytes cipher(plain.size());
    std::uint64_t size = cipher.size();
    EXPECT_EQ(64, aesEncryptEcb(key.data(), key.size(), plain.data(), plain.size(), cipher.data(),
                                &size));
    EXPECT_EQ(fromHex(c.ecb), cipher);
    Bytes back(plain.size());
    EXPECT_EQ(64, aesDecryptEcb(key.data(), key.size(), cipher.data(), cipher.size(), back.data(),
                                &size));
    EXPECT_EQ(plain, back);
}

TEST(AesModesTest, Sp80038aCbcAllKeySizes) {
    const Bytes plain = fromHex(kSpPlain);
    const Bytes iv = fromHex(kSpIv);
    for (const Sp80038aCase& c : kSpCases) {
        const Bytes key = fromHex(c.key);
        SCOPED_TRACE(key.size());
        Bytes cipher(plain.size());
        std::uint64_t size = 0;
        EXPECT_EQ(-1, aesEncryptCbc(key.data(), key.size(), iv.data(), plain.data(), plain.size(),
                                    nullptr, &size));
        ASSERT_EQ(64u, size);
        EXPECT_EQ(64, aesEncryptCbc(key.data(), key.size(), iv.data(), plain.data(), plain.size(),
                                    cipher.data(), &size));
        EXPECT_EQ(fromHex(c.cbc), cipher);

        // Deciphered in place: each cipher block is still needed as the next chaining value.
        Bytes buffer = cipher;
        EXPECT_EQ(64, aesDecryptCbc(key.data(), key.size(), iv.data(), buffer.data(), buffer.size(),
                                    buffer.data(), &size));
        EXPECT_EQ(plain, buffer);
    }
}

TEST(AesModesTest, CbcRefusesOtherKeyLengths) {
    const Bytes key(33, 7);
    const Bytes iv(16, 0);
    const Bytes data(32, 1);
    Bytes out(32);
    for (const std::size_t keyLen : {0u, 8u, 15u, 17u, 31u, 33u}) {
        std::uint64_t size = out.size();
        EXPECT_EQ(0, aesEncryptCbc(key.data(), keyLen, iv.data(), data.data(), data.size(),
                                   out.data(), &size))
            << keyLen;
        EXPECT_EQ(0, aesDecryptCbc(key.data(), keyLen, iv.data(), data.data(), data.size(),
                                   out.data(), &size))
            << keyLen;
        EXPECT_EQ(32u, size);
    }
}

// The ECB buffer routines against OpenSSL, over short, partial, whole and multi-block inputs and
// keys from empty to the full 32 bytes.
TEST(AesBufferTest, EcbMatchesOpenSslOracle) {
    for (const std::size_t keyLen : {0u, 1u, 16u, 24u, 31u, 32u}) {
        for (const std::size_t inLen : {1u, 10u, 15u, 16u, 17u, 32u, 33u, 100u, 4096u}) {
            SCOPED_TRACE(testing::Message() << "key " << keyLen << " input " << inLen);
            const Bytes key = sequence(keyLen, 3);
            const Bytes plain = sequence(inLen, 11);
            Bytes cipher;
            ASSERT_TRUE(encryptBufferWithKey(key, plain, cipher));
            EXPECT_EQ(opensslEcb(key, plain), cipher);

            Bytes back;
            ASSERT_TRUE(decryptBufferWithKey(key, cipher, back));
            Bytes expected = plain;
            expected.resize(cipher.size(), 0);  // padding zeros stay
            EXPECT_EQ(expected, back);
        }
    }
}

TEST(AesBufferTest, SixteenByteKeyIsAes256WithZeroTail) {
    const Bytes key = sequence(16, 1);
    Bytes extended = key;
    extended.resize(32, 0);
    const Bytes plain = sequence(48, 5);
    Bytes shortKeyCipher;
    Bytes extendedCipher;
    ASSERT_TRUE(encryptBufferWithKey(key, plain, shortKeyCipher));
    ASSERT_TRUE(encryptBufferWithKey(extended, plain, extendedCipher));
    EXPECT_EQ(extendedCipher, shortKeyCipher);
}

TEST(AesBufferTest, EncryptSizeProtocol) {
    const Bytes key(16, 9);
    const Bytes plain(10, 'a');
    std::uint64_t size = 0;
    EXPECT_EQ(-1, aesEncryptEcb(key.data(), 16, plain.data(), 10, nullptr, &size));
    EXPECT_EQ(16u, size);

    unsigned char small[16];
    size = 15;
    EXPECT_EQ(-1, aesEncryptEcb(key.data(), 16, plain.data(), 10, small, &size));
    EXPECT_EQ(16u, size);

    unsigned char out[17];
    out[16] = 0xAB;
    size = 16;
    EXPECT_EQ(16, aesEncryptEcb(key.data(), 16, plain.data(), 10, out, &size));
    EXPECT_EQ(16u, size);
    EXPECT_EQ(0xAB, out[16]);

    EXPECT_EQ(-1, aesEncryptEcb(key.data(), 16, plain.data(), 10, out, nullptr));

    const Bytes longKey(33, 1);
    size = 5;
    EXPECT_EQ(0, aesEncryptEcb(longKey.data(), 33, plain.data(), 10, nullptr, &size));
    EXPECT_EQ(5u, size);

    const Bytes whole(32, 'b');
    size = 0;
    EXPECT_EQ(-1, aesEncryptEcb(key.data(), 16, whole.data(), 32, nullptr, &size));
    EXPECT_EQ(32u, size);  // no extra padding block
}

TEST(AesBufferTest, DecryptWritesOnlyRequestedLength) {
    const Bytes key(32, 4);
    const Bytes plain = sequence(32, 2);
    Bytes cipher;
    ASSERT_TRUE(encryptBufferWithKey(key, plain, cipher));
    Bytes out(32, 0xEE);
    std::uint64_t size = 20;
    EXPECT_EQ(20, aesDecryptEcb(key.data(), 32, cipher.data(), 32, out.data(), &size));
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 20), Bytes(out.begin(), out.begin() + 20));
    EXPECT_EQ(Bytes(12, 0xEE), Bytes(out.begin() + 20, out.end()));
}

// Cipher text that is not whole blocks, or an output larger than the cipher text, would make the
// block loop read past the input.
TEST(AesBufferTest, DecryptRefusesInputThatWouldBeOverread) {
    const Bytes key(16, 4);
    const Bytes partial(20, 1);
    std::uint64_t size = 99;
    EXPECT_EQ(0, aesDecryptEcb(key.data(), 16, partial.data(), 20, nullptr, &size));
    EXPECT_EQ(99u, size);
    Bytes out{'x'};
    EXPECT_FALSE(decryptBufferWithKey(key, partial, out));

    const Bytes iv(16, 0);
    Bytes buffer(32);
    size = 32;
    EXPECT_EQ(0,
              aesDecryptCbc(key.data(), 16, iv.data(), partial.data(), 20, buffer.data(), &size));

    const Bytes block(16, 1);
    size = 32;
    EXPECT_EQ(0, aesDecryptEcb(key.data(), 16, block.data(), 16, buffer.data(), &size));
    EXPECT_EQ(0, aesDecryptCbc(key.data(), 16, iv.data(), block.data(), 16, buffer.data(), &size));
}

TEST(AesBufferTest, RefusesLengthsOfTwoGibibytes) {
    const Bytes key(16, 4);
    const Bytes iv(16, 0);
    unsigned char byte = 0;
    for (const std::uint64_t length : {0x7FFFFFF1ull, 0x80000000ull, 0x100000000ull}) {
        std::uint64_t size = 0;
        // The input pointer is never read: the length is refused first.
        EXPECT_EQ(0, aesEncryptEcb(key.data(), 16, &byte, length, nullptr, &size)) << length;
        EXPECT_EQ(0, aesEncryptCbc(key.data(), 16, iv.data(), &byte, length, nullptr, &size));
    }
    for (const std::uint64_t length : {0x80000000ull, 0x100000000ull}) {
        std::uint64_t size = 0;
        EXPECT_EQ(0, aesDecryptEcb(key.data(), 16, &byte, length, nullptr, &size)) << length;
        EXPECT_EQ(0, aesDecryptCbc(key.data(), 16, iv.data(), &byte, length, nullptr, &size));
        EXPECT_EQ(0u, size);
    }
}

TEST(AesBufferTest, WrapperRoundTripKeepsPaddingZeros) {
    const Bytes key(16, 0x5A);
    const std::string text = "twenty bytes of text";
    ASSERT_EQ(20u, text.size());
    const Bytes plain(text.begin(), text.end());
    Bytes cipher;
    ASSERT_TRUE(encryptBufferWithKey(key, plain, cipher));
    std::vector<char> charCipher;
    ASSERT_TRUE(encryptBufferWithKey(key, plain, charCipher));
    EXPECT_EQ(cipher, Bytes(charCipher.begin(), charCipher.end()));

    std::vector<char> back;
    ASSERT_TRUE(decryptBufferWithKey(key, cipher, back));
    ASSERT_EQ(32u, back.size());
    EXPECT_EQ(text, std::string(back.data(), 20));
    EXPECT_EQ(std::string(12, '\0'), std::string(back.data() + 20, 12));
}

TEST(AesBufferTest, WrapperEdgeCases) {
    const Bytes key(16, 1);
    Bytes out{1, 2, 3};
    EXPECT_TRUE(decryptBufferWithKey(key, Bytes(), out));
    EXPECT_EQ((Bytes{1, 2, 3}), out);

    EXPECT_FALSE(encryptBufferWithKey(key, Bytes(), out));
    EXPECT_TRUE(out.empty());

    const Bytes longKey(33, 1);
    out = {1};
    EXPECT_FALSE(encryptBufferWithKey(longKey, Bytes(16, 2), out));
    EXPECT_TRUE(out.empty());
    out = {1};
    EXPECT_FALSE(decryptBufferWithKey(longKey, Bytes(16, 2), out));
    EXPECT_TRUE(out.empty());
}

TEST(AesBufferTest, WrongKeyIsNotDetected) {
    const Bytes plain = sequence(32, 1);
    Bytes cipher;
    ASSERT_TRUE(encryptBufferWithKey(Bytes(16, 1), plain, cipher));
    Bytes back;
    EXPECT_TRUE(decryptBufferWithKey(Bytes(16, 2), cipher, back));
    EXPECT_EQ(32u, back.size());
    EXPECT_NE(plain, back);
}

}  // namespace
}  // namespace qx
