#include "support/crypto/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qx {
namespace {

std::string digestHex(const Md5Context& context) {
    std::string hex;
    char piece[3];
    for (const std::uint32_t word : context.state) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(piece, sizeof piece, "%02x", (word >> (8 * i)) & 0xFF);
            hex += piece;
        }
    }
    return hex;
}

// Digest of the message fed to md5Update in pieces of the given size (0: all at once).
std::string md5Hex(const std::string& message, std::size_t pieceSize = 0) {
    Md5Context context;
    md5Init(context);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (pieceSize == 0) {
        md5Update(context, bytes, message.size());
    } else {
        for (std::size_t at = 0; at < message.size(); at += pieceSize) {
            md5Update(context, bytes + at, std::min(pieceSize, message.size() - at));
        }
    }
    md5Final(context);
    return digestHex(context);
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// RFC 1321 appendix A.5, whole and in pieces that straddle block boundaries.
TEST(Md5Test, Rfc1321Suite) {
    const std::pair<std::string, std::string> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [message, digest] : suite) {
        SCOPED_TRACE(message);
        EXPECT_EQ(digest, md5Hex(message));
        for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u}) {
            EXPECT_EQ(digest, md5Hex(message, piece)) << piece;
        }
    }
}

// 55 bytes leave room for the length in the last block; 56 need a second final block.
TEST(Md5Test, PaddingBoundaries) {
    EXPECT_EQ("ef1772b6dff9a122358552954ad0df65", md5Hex(std::string(55, 'a')));
    EXPECT_EQ("3b0c8ac703f828b04c6c197006d17218", md5Hex(std::string(56, 'a')));
    EXPECT_EQ("014842d480b571495a4a0363793f7367", md5Hex(std::string(64, 'a')));
}

}  // namespace
}  // namespace qx
