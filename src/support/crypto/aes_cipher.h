// AES (FIPS-197) block cipher and zero-padded ECB/CBC buffer routines with a two-call size query.
// No integrity check: a wrong key or damaged cipher text deciphers to other bytes without error.
// Lengths of 2 GiB or more, and cipher text that is not whole blocks, are refused (result 0).
#pragma once

#include <cstdint>
#include <vector>

namespace qx {

constexpr std::size_t kAesBlockSize = 16;
// Longest key the buffer routines accept; shorter keys are zero-extended to it.
constexpr std::uint64_t kAesMaxKeyLength = 32;

// Room for the 15 round keys of AES-256; filled by a key schedule, which returns the round count.
struct AesRoundKeys {
    std::uint32_t words[60];
};

// Key schedules; bits is 128, 192 or 256. Any other value gives 0 rounds (nothing usable).
int aesSetEncryptKey(AesRoundKeys& keys, const unsigned char* key, int bits);
int aesSetDecryptKey(AesRoundKeys& keys, const unsigned char* key, int bits);

// One 16-byte block with a schedule of 10, 12 or 14 rounds; in and out may be the same block.
void aesEncryptBlock(const AesRoundKeys& keys, int rounds, const unsigned char* in,
                     unsigned char* out);
void aesDecryptBlock(const AesRoundKeys& keys, int rounds, const unsigned char* in,
                     unsigned char* out);

// Buffer routines. The ECB forms use the key zero-extended to 32 bytes as an AES-256 key; the CBC
// forms need a key of 16, 24 or 32 bytes and a 16-byte iv.
// Results: 0 when refused (key too long, bad key length for CBC, input of 2 GiB or more, cipher
// text not whole blocks, output larger than the input); -1 when outLen is null or for the size
// query (out null, or for encryption *outLen too small), which stores the padded length in
// *outLen; otherwise the bytes written: the padded length when enciphering, *outLen when
// deciphering. Deciphering keeps the padding's zero bytes.
int aesEncryptEcb(const unsigned char* key, std::uint64_t keyLen, const unsigned char* in,
                  std::uint64_t inLen, unsigned char* out, std::uint64_t* outLen);
std::int64_t aesDecryptEcb(const unsigned char* key, std::uint64_t keyLen, const unsigned char* in,
                           std::uint64_t inLen, unsigned char* out, std::uint64_t* outLen);
int aesEncryptCbc(const unsigned char* key, std::uint64_t keyLen, const unsigned char* iv,
                  const unsigned char* in, std::uint64_t inLen, unsigned char* out,
                  std::uint64_t* outLen);
std::int64_t aesDecryptCbc(const unsigned char* key, std::uint64_t keyLen, const unsigned char* iv,
                           const unsigned char* in, std::uint64_t inLen, unsigned char* out,
                           std::uint64_t* outLen);

// Stores length rounded up to a multiple of 16 (a multiple of 16, zero included, stays).
void aesPaddedLength(std::uint64_t length, std::uint64_t* out);

// dst ^= src over 16 bytes; the blocks may overlap.
void xorBlock(unsigned char* dst, const unsigned char* src);

// ECB under the caller's key (at most 32 bytes, zero-extended). The output is resized to the
// padded length. Enciphering an empty input gives false and an empty output; deciphering an
// empty input gives true and leaves the output untouched. False also for a refused call.
// The user-interface file key comes from the settings file (tool_settings.h), never from code.
bool encryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<unsigned char>& out);
bool encryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<char>& out);
bool decryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<unsigned char>& out);
bool decryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<char>& out);

}  // namespace qx
