/*
 * Implements AES block encryption and decryption with lookup tables computed at compile time, and
 * builds ECB and CBC buffer routines and vector wrappers on top of them. The key-schedule
 * functions expand a key into AesRoundKeys, and the block functions use four schedule words per
 * round. The buffer routines zero-pad the last plaintext block, work block by block and return the
 * processed length. With a valid non-null outLen, a call with a null output stores the needed
 * length in *outLen and returns -1, so callers call twice. The ECB routines always expand a
 * zero-extended key as a 256-bit key; the CBC routines take a 16, 24 or 32 byte key plus an IV.
 */
#include "support/crypto/aes_cipher.h"

#include <array>
#include <cstring>
#include <new>

#include "support/crypto/secret.h"

namespace qx {

namespace {

// Largest buffer the routines handle: its padded length must still fit a positive 32-bit result.
constexpr std::uint64_t kMaxBufferLength = 0x7FFFFFF0;

using ByteTable = std::array<std::uint8_t, 256>;
using WordTable = std::array<std::uint32_t, 256>;

// The tables are derived at compile time from the field arithmetic of FIPS-197, so no hand-typed
// constant can be wrong; the published test vectors check the result.
constexpr std::uint8_t xtime(std::uint8_t x) {
    // Multiplies by 2 in GF(2^8): shift left, then reduce by 0x1B when the top bit was set. 0x57
    // gives 0xAE; 0x80 gives 0x1B.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) != 0 ? 0x1B : 0x00));
}

// Shift-and-add multiplication: each set bit of b xors in the current a, and a is doubled with
// xtime per bit. 0x57 times 0x03: product 0x57, then 0x57 ^ 0xAE = 0xF9.
constexpr std::uint8_t gfMultiply(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b != 0) {
        if ((b & 1) != 0) {
            product ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// Called only with shifts 1 to 4.
constexpr std::uint8_t rotateByteLeft(std::uint8_t x, int shift) {
    return static_cast<std::uint8_t>((x << shift) | (x >> (8 - shift)));
}

constexpr ByteTable makeSbox() {
    ByteTable box{};
    for (int x = 0; x < 256; ++x) {
        // Multiplicative inverse as x^254 (0 maps to 0), then the affine transformation.
        std::uint8_t inverse = 1;
        std::uint8_t power = static_cast<std::uint8_t>(x);
        // Square-and-multiply on the exponent 254: a nonzero x satisfies x^255 = 1, so x^254 is
        // its inverse.
        for (int exponent = 254; exponent != 0; exponent >>= 1) {
            if ((exponent & 1) != 0) {
                inverse = gfMultiply(inverse, power);
            }
            power = gfMultiply(power, power);
        }
        // Zero has no inverse; it is mapped to 0.
        if (x == 0) {
            inverse = 0;
        }
        // Affine step: the inverse xor its left rotations by 1 to 4 xor 0x63. For x = 0 this
        // yields 0x63, which the static_assert below checks.
        box[x] = static_cast<std::uint8_t>(inverse ^ rotateByteLeft(inverse, 1) ^
                                           rotateByteLeft(inverse, 2) ^ rotateByteLeft(inverse, 3) ^
                                           rotateByteLeft(inverse, 4) ^ 0x63);
    }
    return box;
}

// Fills every slot only because the S-box is a permutation of 0..255.
constexpr ByteTable makeInverseSbox(const ByteTable& box) {
    ByteTable inverse{};
    for (int x = 0; x < 256; ++x) {
        inverse[box[x]] = static_cast<std::uint8_t>(x);
    }
    return inverse;
}

// Big-endian packing: b0 becomes the most significant byte.
constexpr std::uint32_t packWord(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                 std::uint8_t b3) {
    return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) |
           std::uint32_t{b3};
}

// Shift 0 is special-cased because shifting a 32-bit word by 32 is undefined.
constexpr std::uint32_t rotateWordRight(std::uint32_t word, int shift) {
    return shift == 0 ? word : (word >> shift) | (word << (32 - shift));
}

// Column tables: table k is table 0 rotated right by 8k bits.
constexpr WordTable makeEncryptTable(const ByteTable& box, int index) {
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = box[x];
        // Packs the MixColumns column (2s, s, s, 3s) for S-box byte s. Index 1 rotates it to (3s,
        // 2s, s, s) for the byte in the second row.
        table[x] = rotateWordRight(packWord(gfMultiply(s, 2), s, s, gfMultiply(s, 3)), 8 * index);
    }
    return table;
}

constexpr WordTable makeDecryptTable(const ByteTable& inverseBox, int index) {
    WordTable table{};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = inverseBox[x];
        // The InvMixColumns coefficients 0E, 09, 0D, 0B applied to an inverse S-box byte, rotated
        // per row like the encryption tables.
        table[x] = rotateWordRight(packWord(gfMultiply(s, 0x0E), gfMultiply(s, 0x09),
                                            gfMultiply(s, 0x0D), gfMultiply(s, 0x0B)),
                                   8 * index);
    }
    return table;
}

constexpr ByteTable kSbox = makeSbox();
constexpr ByteTable kInverseSbox = makeInverseSbox(kSbox);
constexpr WordTable kTe0 = makeEncryptTable(kSbox, 0);
constexpr WordTable kTe1 = makeEncryptTable(kSbox, 1);
constexpr WordTable kTe2 = makeEncryptTable(kSbox, 2);
constexpr WordTable kTe3 = makeEncryptTable(kSbox, 3);
constexpr WordTable kTd0 = makeDecryptTable(kInverseSbox, 0);
constexpr WordTable kTd1 = makeDecryptTable(kInverseSbox, 1);
constexpr WordTable kTd2 = makeDecryptTable(kInverseSbox, 2);
constexpr WordTable kTd3 = makeDecryptTable(kInverseSbox, 3);
// Round constants in the top byte. Each is the xtime of the one before it, so 0x80 is followed by
// 0x1B.
constexpr std::uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000,
                                               0x10000000, 0x20000000, 0x40000000, 0x80000000,
                                               0x1B000000, 0x36000000};

static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED, "S-box");
static_assert(kInverseSbox[0x63] == 0x00, "inverse S-box");

// Index 0 is the most significant byte, matching packWord and loadWord.
inline std::uint8_t byteOf(std::uint32_t word, int index) {
    return static_cast<std::uint8_t>(word >> (24 - 8 * index));
}

inline std::uint32_t loadWord(const unsigned char* bytes) {
    return packWord(bytes[0], bytes[1], bytes[2], bytes[3]);
}

inline void storeWord(std::uint32_t word, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = byteOf(word, i);
    }
}

inline std::uint32_t subWord(std::uint32_t word) {
    return packWord(kSbox[byteOf(word, 0)], kSbox[byteOf(word, 1)], kSbox[byteOf(word, 2)],
                    kSbox[byteOf(word, 3)]);
}

// Applies InvMixColumns to one round-key word, using the four decryption tables xored together.
inline std::uint32_t inverseMixColumn(std::uint32_t word) {
    // The decryption tables hold InvMixColumns of the inverse S-box; the S-box undoes the latter.
    return kTd0[kSbox[byteOf(word, 0)]] ^ kTd1[kSbox[byteOf(word, 1)]] ^
           kTd2[kSbox[byteOf(word, 2)]] ^ kTd3[kSbox[byteOf(word, 3)]];
}

// Rounds up to whole 16-byte blocks: 0 stays 0, 16 stays 16, 17 becomes 32.
std::uint64_t paddedLength(std::uint64_t length) {
    return (length + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize;
}

// Zero-extends a key of at most 32 bytes.
void fillKeyBuffer(const unsigned char* key, std::uint64_t keyLen,
                   unsigned char (&buffer)[kAesMaxKeyLength]) {
    // Zeroed first, so the bytes after a short key are zero. Callers have already refused keys
    // longer than 32 bytes.
    std::memset(buffer, 0, sizeof buffer);
    if (keyLen != 0) {
        // Skipped for an empty key, so a null key pointer with length 0 never reaches memcpy.
        std::memcpy(buffer, key, keyLen);
    }
}

// A buffer routine's copies of the key: the zero-extended key and its round-key schedule,
// wiped on every way out of the routine.
struct KeyMaterial {
    unsigned char key[kAesMaxKeyLength] = {};
    AesRoundKeys schedule{};

    KeyMaterial() = default;
    // Copying is deleted so no second, unwiped copy of the key material can exist.
    KeyMaterial(const KeyMaterial&) = delete;
    KeyMaterial& operator=(const KeyMaterial&) = delete;
    // Runs on every return, early ones included, because each routine declares this before any
    // check that can return.
    ~KeyMaterial() { wipeMemory(this, sizeof *this); }
};

// 8 * keyLen must be 128, 192 or 256 for aesSetEncryptKey to accept it.
bool isCbcKeyLength(std::uint64_t keyLen) { return keyLen == 16 || keyLen == 24 || keyLen == 32; }

// Checks shared by both decryption routines; 0 = go on, otherwise the routine's result.
// Cipher text that is not whole blocks, or an output larger than the input, would make the
// block loop read past the input, so both are refused.
std::int64_t checkDecryptArguments(std::uint64_t inLen, const unsigned char* out,
                                   std::uint64_t* outLen) {
    // Returns 1 when the routine may go on. A return of 0 (refused) or -1 (length query) is passed
    // back as the routine's result. An input of 20 bytes is refused here.
    if (inLen % kAesBlockSize != 0 || inLen > kMaxBufferLength) {
        return 0;
    }
    // With no place to report a length, this returns -1 and stores nothing.
    if (outLen == nullptr) {
        return -1;
    }
    // Length query: the need is the input length, padding included.
    if (out == nullptr) {
        *outLen = inLen;
        return -1;
    }
    // A smaller *outLen is accepted and truncates the output to that many bytes.
    if (*outLen > inLen) {
        return 0;
    }
    return 1;
}

// 0 = go on with *padded set, otherwise the routine's result.
int checkEncryptArguments(std::uint64_t inLen, const unsigned char* out, std::uint64_t* outLen,
                          std::uint64_t* padded) {
    // Lengths up to this limit pad to at most kMaxBufferLength, which fits the int result.
    if (inLen > kMaxBufferLength) {
        return 0;
    }
    if (outLen == nullptr) {
        return -1;
    }
    *padded = paddedLength(inLen);
    // An input of 20 bytes with *outLen 20 stores 32 and returns -1.
    if (out == nullptr || *outLen < *padded) {
        *outLen = *padded;
        return -1;
    }
    return 1;
}

// Copies the block starting at offset, zero-filling what lies beyond the input.
void loadPlainBlock(const unsigned char* in, std::uint64_t inLen, std::uint64_t offset,
                    unsigned char (&block)[kAesBlockSize]) {
    // The loop keeps offset below inLen, so at least 1 byte is available. For inLen 20 and offset
    // 16, 4 bytes are copied and 12 stay zero.
    const std::uint64_t available = inLen - offset;
    const std::size_t count = available < kAesBlockSize ? available : kAesBlockSize;
    std::memset(block, 0, sizeof block);
    std::memcpy(block, in + offset, count);
}

// Writes at most 16 bytes of block, stopping at total.
void storeOutputBlock(const unsigned char (&block)[kAesBlockSize], std::uint64_t offset,
                      std::uint64_t total, unsigned char* out) {
    // total is the caller's *outLen, which need not be whole blocks. For total 20 and offset 16,
    // only 4 bytes are written.
    const std::uint64_t remaining = total - offset;
    std::memcpy(out + offset, block, remaining < kAesBlockSize ? remaining : kAesBlockSize);
}

template <typename Element>
bool encryptInto(const std::vector<unsigned char>& key, const std::vector<unsigned char>& in,
                 std::vector<Element>& out) {
    try {
        // First call with a null output only fills size. An over-long key or input leaves it 0.
        std::uint64_t size = 0;
        aesEncryptEcb(key.data(), key.size(), in.data(), in.size(), nullptr, &size);
        // May throw bad_alloc, which is caught below and leaves out empty.
        out.resize(size);
        const int written = aesEncryptEcb(key.data(), key.size(), in.data(), in.size(),
                                          reinterpret_cast<unsigned char*>(out.data()), &size);
        // Only a positive length counts as success, so an empty input, whose padded length is 0,
        // reports false.
        return written > 0;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

template <typename Element>
bool decryptInto(const std::vector<unsigned char>& key, const std::vector<unsigned char>& in,
                 std::vector<Element>& out) {
    // Empty input succeeds at once and leaves out untouched.
    if (in.empty()) {
        return true;
    }
    try {
        std::uint64_t size = 0;
        aesDecryptEcb(key.data(), key.size(), in.data(), in.size(), nullptr, &size);
        // size is the whole cipher length, so zero padding added at encryption stays at the end of
        // out.
        out.resize(size);
        const std::int64_t written =
            aesDecryptEcb(key.data(), key.size(), in.data(), in.size(),
                          reinterpret_cast<unsigned char*>(out.data()), &size);
        // The result is narrowed to 32 bits before the sign test.
        return static_cast<std::int32_t>(written) > 0;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

}  // namespace

int aesSetEncryptKey(AesRoundKeys& keys, const unsigned char* key, int bits) {
    // Other sizes return 0 and leave keys untouched. key must hold bits / 8 bytes.
    if (bits != 128 && bits != 192 && bits != 256) {
        return 0;
    }
    const int keyWords = bits / 32;
    // Rounds 10, 12 or 14; totalWords 44, 52 or 60 schedule words.
    const int rounds = keyWords + 6;
    const int totalWords = 4 * (rounds + 1);
    std::uint32_t* w = keys.words;
    for (int i = 0; i < keyWords; ++i) {
        w[i] = loadWord(key + 4 * i);
    }
    for (int i = keyWords; i < totalWords; ++i) {
        std::uint32_t temp = w[i - 1];
        if (i % keyWords == 0) {
            // For every keyWords-th word: rotate left by one byte, substitute, and xor the round
            // constant. For 128-bit keys, i = 4..40 uses constants 0..9.
            temp = subWord((temp << 8) | (temp >> 24)) ^ kRoundConstants[i / keyWords - 1];
        } else if (keyWords > 6 && i % keyWords == 4) {
            temp = subWord(temp);
        }
        w[i] = w[i - keyWords] ^ temp;
    }
    return rounds;
}

int aesSetDecryptKey(AesRoundKeys& keys, const unsigned char* key, int bits) {
    const int rounds = aesSetEncryptKey(keys, key, bits);
    if (rounds == 0) {
        return 0;
    }
    std::uint32_t* w = keys.words;
    // Reverses the order of the four-word round keys. For 14 rounds, groups 0 and 14 swap, 6 and 8
    // swap, and 7 stays in place.
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t swap = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = swap;
        }
    }
    // Equivalent inverse cipher: every round key but the first and last goes through
    // InvMixColumns.
    for (int i = 4; i < 4 * rounds; ++i) {
        w[i] = inverseMixColumn(w[i]);
    }
    return rounds;
}

void aesEncryptBlock(const AesRoundKeys& keys, int rounds, const unsigned char* in,
                     unsigned char* out) {
    // Starts with the first round key, then does rounds - 1 table rounds, then a last round
    // without MixColumns. All of in is read before out is written, so both may be the same buffer.
    const std::uint32_t* rk = keys.words;
    std::uint32_t s0 = loadWord(in) ^ rk[0];
    std::uint32_t s1 = loadWord(in + 4) ^ rk[1];
    std::uint32_t s2 = loadWord(in + 8) ^ rk[2];
    std::uint32_t s3 = loadWord(in + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        // Row r takes its byte from column c + r (mod 4), which performs ShiftRows inside the
        // table lookup.
        const std::uint32_t t0 = kTe0[byteOf(s0, 0)] ^ kTe1[byteOf(s1, 1)] ^ kTe2[byteOf(s2, 2)] ^
                                 kTe3[byteOf(s3, 3)] ^ rk[0];
        const std::uint32_t t1 = kTe0[byteOf(s1, 0)] ^ kTe1[byteOf(s2, 1)] ^ kTe2[byteOf(s3, 2)] ^
                                 kTe3[byteOf(s0, 3)] ^ rk[1];
        const std::uint32_t t2 = kTe0[byteOf(s2, 0)] ^ kTe1[byteOf(s3, 1)] ^ kTe2[byteOf(s0, 2)] ^
                                 kTe3[byteOf(s1, 3)] ^ rk[2];
        const std::uint32_t t3 = kTe0[byteOf(s3, 0)] ^ kTe1[byteOf(s0, 1)] ^ kTe2[byteOf(s1, 2)] ^
                                 kTe3[byteOf(s2, 3)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round uses the plain S-box, because it has no MixColumns.
    const auto last = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return packWord(kSbox[byteOf(a, 0)], kSbox[byteOf(b, 1)], kSbox[byteOf(c, 2)],
                        kSbox[byteOf(d, 3)]);
    };
    storeWord(last(s0, s1, s2, s3) ^ rk[0], out);
    storeWord(last(s1, s2, s3, s0) ^ rk[1], out + 4);
    storeWord(last(s2, s3, s0, s1) ^ rk[2], out + 8);
    storeWord(last(s3, s0, s1, s2) ^ rk[3], out + 12);
}

// Expects the schedule built by aesSetDecryptKey: reversed round keys with InvMixColumns already
// applied.
void aesDecryptBlock(const AesRoundKeys& keys, int rounds, const unsigned char* in,
                     unsigned char* out) {
    const std::uint32_t* rk = keys.words;
    std::uint32_t s0 = loadWord(in) ^ rk[0];
    std::uint32_t s1 = loadWord(in + 4) ^ rk[1];
    std::uint32_t s2 = loadWord(in + 8) ^ rk[2];
    std::uint32_t s3 = loadWord(in + 12) ^ rk[3];
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        // Row r takes its byte from column c - r (mod 4), the inverse shift.
        const std::uint32_t t0 = kTd0[byteOf(s0, 0)] ^ kTd1[byteOf(s3, 1)] ^ kTd2[byteOf(s2, 2)] ^
                                 kTd3[byteOf(s1, 3)] ^ rk[0];
        const std::uint32_t t1 = kTd0[byteOf(s1, 0)] ^ kTd1[byteOf(s0, 1)] ^ kTd2[byteOf(s3, 2)] ^
                                 kTd3[byteOf(s2, 3)] ^ rk[1];
        const std::uint32_t t2 = kTd0[byteOf(s2, 0)] ^ kTd1[byteOf(s1, 1)] ^ kTd2[byteOf(s0, 2)] ^
                                 kTd3[byteOf(s3, 3)] ^ rk[2];
        const std::uint32_t t3 = kTd0[byteOf(s3, 0)] ^ kTd1[byteOf(s2, 1)] ^ kTd2[byteOf(s1, 2)] ^
                                 kTd3[byteOf(s0, 3)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const auto last = [](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        return packWord(kInverseSbox[byteOf(a, 0)], kInverseSbox[byteOf(b, 1)],
                        kInverseSbox[byteOf(c, 2)], kInverseSbox[byteOf(d, 3)]);
    };
    storeWord(last(s0, s3, s2, s1) ^ rk[0], out);
    storeWord(last(s1, s0, s3, s2) ^ rk[1], out + 4);
    storeWord(last(s2, s1, s0, s3) ^ rk[2], out + 8);
    storeWord(last(s3, s2, s1, s0) ^ rk[3], out + 12);
}

int aesEncryptEcb(const unsigned char* key, std::uint64_t keyLen, const unsigned char* in,
                  std::uint64_t inLen, unsigned char* out, std::uint64_t* outLen) {
    if (keyLen > kAesMaxKeyLength) {
        return 0;
    }
    // Declared before the argument check so the copied key is wiped on every return.
    KeyMaterial material;
    fillKeyBuffer(key, keyLen, material.key);
    std::uint64_t padded = 0;
    const int check = checkEncryptArguments(inLen, out, outLen, &padded);
    if (check != 1) {
        return check;
    }
    // Always a 256-bit, 14-round schedule from the zero-extended key, so a 16-byte key is not
    // AES-128 here.
    const int rounds = aesSetEncryptKey(material.schedule, material.key, 256);
    unsigned char block[kAesBlockSize];
    // Writes whole blocks. The check guaranteed out holds padded bytes; an input of 20 bytes
    // writes and returns 32.
    for (std::uint64_t offset = 0; offset < inLen; offset += kAesBlockSize) {
        loadPlainBlock(in, inLen, offset, block);
        aesEncryptBlock(material.schedule, rounds, block, out + offset);
    }
    return static_cast<int>(padded);
}

std::int64_t aesDecryptEcb(const unsigned char* key, std::uint64_t keyLen, const unsigned char* in,
                           std::uint64_t inLen, unsigned char* out, std::uint64_t* outLen) {
    if (keyLen > kAesMaxKeyLength) {
        return 0;
    }
    KeyMaterial material;
    fillKeyBuffer(key, keyLen, material.key);
    const std::int64_t check = checkDecryptArguments(inLen, out, outLen);
    if (check != 1) {
        return check;
    }
    const int rounds = aesSetDecryptKey(material.schedule, material.key, 256);
    // total is at most inLen and inLen is whole blocks, so each block read stays inside the input.
    // Only the output may end mid-block.
    const std::uint64_t total = *outLen;
    unsigned char block[kAesBlockSize];
    for (std::uint64_t offset = 0; offset < total; offset += kAesBlockSize) {
        aesDecryptBlock(material.schedule, rounds, in + offset, block);
        storeOutputBlock(block, offset, total, out);
    }
    return static_cast<std::int64_t>(total);
}

int aesEncryptCbc(const unsigned char* key, std::uint64_t keyLen, const unsigned char* iv,
                  const unsigned char* in, std::uint64_t inLen, unsigned char* out,
                  std::uint64_t* outLen) {
    if (!isCbcKeyLength(keyLen) || iv == nullptr) {
        return 0;
    }
    std::uint64_t padded = 0;
    const int check = checkEncryptArguments(inLen, out, outLen, &padded);
    if (check != 1) {
        return check;
    }
    // Only the schedule is used here; the key is read straight from the caller's buffer.
    KeyMaterial material;
    const int rounds = aesSetEncryptKey(material.schedule, key, static_cast<int>(8 * keyLen));
    unsigned char chain[kAesBlockSize];
    // The chain starts as the IV; afterwards it holds the previous cipher block, which is xored
    // into the next plain block.
    std::memcpy(chain, iv, kAesBlockSize);
    unsigned char block[kAesBlockSize];
    for (std::uint64_t offset = 0; offset < inLen; offset += kAesBlockSize) {
        loadPlainBlock(in, inLen, offset, block);
        xorBlock(block, chain);
        aesEncryptBlock(material.schedule, rounds, block, out + offset);
        std::memcpy(chain, out + offset, kAesBlockSize);
    }
    return static_cast<int>(padded);
}

std::int64_t aesDecryptCbc(const unsigned char* key, std::uint64_t keyLen, const unsigned char* iv,
                           const unsigned char* in, std::uint64_t inLen, unsigned char* out,
                           std::uint64_t* outLen) {
    if (!isCbcKeyLength(keyLen) || iv == nullptr) {
        return 0;
    }
    const std::int64_t check = checkDecryptArguments(inLen, out, outLen);
    if (check != 1) {
        return check;
    }
    KeyMaterial material;
    // The CBC routines expand the key at its own length: 16, 24 or 32 bytes give 10, 12 or 14
    // rounds.
    const int rounds = aesSetDecryptKey(material.schedule, key, static_cast<int>(8 * keyLen));
    const std::uint64_t total = *outLen;
    unsigned char chain[kAesBlockSize];
    std::memcpy(chain, iv, kAesBlockSize);
    unsigned char cipherBlock[kAesBlockSize];
    unsigned char block[kAesBlockSize];
    for (std::uint64_t offset = 0; offset < total; offset += kAesBlockSize) {
        // Kept before writing: in and out may be the same buffer.
        std::memcpy(cipherBlock, in + offset, kAesBlockSize);
        aesDecryptBlock(material.schedule, rounds, cipherBlock, block);
        xorBlock(block, chain);
        storeOutputBlock(block, offset, total, out);
        // The saved copy is used, since out may already have overwritten this part of in.
        std::memcpy(chain, cipherBlock, kAesBlockSize);
    }
    return static_cast<std::int64_t>(total);
}

// out must not be null.
void aesPaddedLength(std::uint64_t length, std::uint64_t* out) { *out = paddedLength(length); }

void xorBlock(unsigned char* dst, const unsigned char* src) {
    // Byte by byte in order, so overlapping blocks give the same result as the plain loop.
    for (std::size_t i = 0; i < kAesBlockSize; ++i) {
        dst[i] = static_cast<unsigned char>(dst[i] ^ src[i]);
    }
}

// Overloads for unsigned char and char outputs. Each forwards to the shared template, which
// returns false on failure or allocation failure.
bool encryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    return encryptInto(key, in, out);
}

bool encryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<char>& out) {
    return encryptInto(key, in, out);
}

bool decryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<unsigned char>& out) {
    return decryptInto(key, in, out);
}

bool decryptBufferWithKey(const std::vector<unsigned char>& key,
                          const std::vector<unsigned char>& in, std::vector<char>& out) {
    return decryptInto(key, in, out);
}

}  // namespace qx
