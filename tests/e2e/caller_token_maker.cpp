/*
 * Builds test caller tokens by zero-padding the decimal time to whole 16-byte blocks, enciphering
 * it with AES-256-ECB and Base64-encoding it, and reads single values from KEY=VALUE files.
 */
#include "caller_token_maker.h"

#include <openssl/evp.h>
#include <fstream>
#include <memory>
#include <vector>

namespace qx::test {

std::string makeCallerToken(const std::string& key, std::time_t when) {
    // AES-256 takes exactly 32 key bytes; any other size yields an empty token.
    if (key.size() != 32) {
        return {};
    }
    const std::string plain = std::to_string(static_cast<long long>(when));
    // Rounds up to whole blocks with zero fill, e.g. a 10-digit time becomes 16 bytes.
    std::vector<unsigned char> block((plain.size() + 15) / 16 * 16, 0);
    std::copy(plain.begin(), plain.end(), block.begin());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    std::vector<unsigned char> cipher(block.size() + 16);
    int length = 0;
    int tail = 0;
    // Padding is off because the input is already block-aligned, so the final call adds no bytes.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &length, block.data(),
                          static_cast<int>(block.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + length, &tail) != 1) {
        return {};
    }
    const std::size_t size = static_cast<std::size_t>(length + tail);
    // Four characters per started 3-byte group plus a terminator: 16 bytes need 25.
    std::vector<unsigned char> text((size + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(text.data(), cipher.data(), static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(n));
}

std::string readKeyValueFile(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    const std::string prefix = name + "=";
    std::string line;
    while (std::getline(in, line)) {
        // Only a line starting with the prefix matches; an unreadable file or no match falls
        // through to empty.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

}  // namespace qx::test
