/*
 * Computes MD5 digests incrementally. md5Init sets the chaining state and a zero bit count.
 * md5Update appends bytes to the buffered partial block and feeds each completed 64-byte block to
 * md5Transform. md5Final pads with 0x80, zeros and the 64-bit little-endian bit count before the
 * last transform. Calls go md5Init, any number of md5Update, then one md5Final. The bit count also
 * tells md5Update and md5Final how many buffered bytes are pending.
 */
#include "support/crypto/md5.h"

#include <cstring>

namespace qx {

namespace {

// Sine-derived constants and per-step shift amounts of RFC 1321, in step order.
constexpr std::uint32_t kSineTable[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// One row per round of 16 steps, one column per step modulo 4.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n is always between 4 and 23 here, so neither shift reaches 32.
inline std::uint32_t rotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

void md5Init(Md5Context& context) {
    context.state[0] = 0x67452301;
    context.state[1] = 0xefcdab89;
    context.state[2] = 0x98badcfe;
    context.state[3] = 0x10325476;
    context.count[0] = 0;
    context.count[1] = 0;
}

void md5Transform(Md5Context& context, const unsigned char* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Words are read little-endian: bytes 01 02 03 04 give 0x04030201.
        x[i] = std::uint32_t{block[4 * i]} | (std::uint32_t{block[4 * i + 1]} << 8) |
               (std::uint32_t{block[4 * i + 2]} << 16) | (std::uint32_t{block[4 * i + 3]} << 24);
    }
    std::uint32_t a = context.state[0];
    std::uint32_t b = context.state[1];
    std::uint32_t c = context.state[2];
    std::uint32_t d = context.state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        std::uint32_t f = 0;
        int index = 0;
        // Each round of 16 steps has its own mixing function and message-word order. For example,
        // round 1 takes words 1, 6, 11 and so on from (5 * step + 1) % 16.
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                index = step;
                break;
            case 1:
                f = (b & d) | (c & ~d);
                index = (5 * step + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                index = (3 * step + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                index = (7 * step) % 16;
                break;
        }
        const std::uint32_t next =
            b + rotateLeft(a + f + kSineTable[step] + x[index], kShifts[round][step % 4]);
        // The four registers rotate one place each step, and the new value goes into b.
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added into the state, which then chains into the next block.
    context.state[0] += a;
    context.state[1] += b;
    context.state[2] += c;
    context.state[3] += d;
}

void md5Update(Md5Context& context, const unsigned char* bytes, std::size_t length) {
    // The bytes already buffered are the bit count divided by 8, modulo 64. This is read before
    // the count is raised.
    const std::size_t used = (context.count[0] >> 3) & 63;
    // The 64-bit bit count wraps modulo 2^64, as the digest defines it.
    const std::uint64_t bits =
        ((std::uint64_t{context.count[1]} << 32) | context.count[0]) + std::uint64_t{length} * 8;
    context.count[0] = static_cast<std::uint32_t>(bits);
    context.count[1] = static_cast<std::uint32_t>(bits >> 32);

    std::size_t taken = 0;
    const std::size_t room = 64 - used;
    // Once the buffer can be filled, it is completed and transformed, whole blocks then go
    // straight from the input, and the tail is buffered. With 10 bytes buffered and 150 new: 54
    // fill the buffer, 64 go direct, and 32 wait.
    if (length >= room) {
        std::memcpy(context.buffer + used, bytes, room);
        md5Transform(context, context.buffer);
        for (taken = room; taken + 64 <= length; taken += 64) {
            md5Transform(context, bytes + taken);
        }
        std::memcpy(context.buffer, bytes + taken, length - taken);
    } else if (length != 0) {
        std::memcpy(context.buffer + used, bytes, length);
    }
}

void md5Final(Md5Context& context) {
    unsigned char lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<unsigned char>(context.count[0] >> (8 * i));
        lengthBytes[4 + i] = static_cast<unsigned char>(context.count[1] >> (8 * i));
    }
    // The length bytes were taken before padding, since padding is not counted in the message
    // length.
    std::size_t used = (context.count[0] >> 3) & 63;
    context.buffer[used++] = 0x80;
    // After the 0x80 byte, more than 56 used bytes leaves no room for the 8-byte length. The block
    // is then zero-filled and transformed, and the length goes into a fresh block; at exactly 56
    // it still fits.
    if (used > 56) {
        std::memset(context.buffer + used, 0, 64 - used);
        md5Transform(context, context.buffer);
        used = 0;
    }
    std::memset(context.buffer + used, 0, 56 - used);
    std::memcpy(context.buffer + 56, lengthBytes, 8);
    md5Transform(context, context.buffer);
}

}  // namespace qx
