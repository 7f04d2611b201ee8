// MD5 message digest (RFC 1321). After md5Final the digest is state[0..3], each word
// little-endian; the context is not cleared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx {

struct Md5Context {
    std::uint32_t state[4];    // A, B, C, D
    std::uint32_t count[2];    // message length in bits: low word, high word
    unsigned char buffer[64];  // bytes of the current incomplete block
};

void md5Init(Md5Context& context);
void md5Update(Md5Context& context, const unsigned char* bytes, std::size_t length);
void md5Final(Md5Context& context);
// One 64-byte block into the state.
void md5Transform(Md5Context& context, const unsigned char* block);

}  // namespace qx
