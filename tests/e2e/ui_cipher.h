// The cipher of ui.dat as the tests write and read it with OpenSSL, apart from the tool's own.
#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qx::test::e2e {

// AES-256-ECB without padding of OpenSSL's own, under the 16 bytes of hexKey extended with
// zeros; enciphering zero-pads the text to whole blocks.
inline std::string aesEcb(const std::string& hexKey, const std::string& input, bool encipher) {
    unsigned char key[32] = {};
    for (std::size_t i = 0; i + 1 < hexKey.size() && i / 2 < 16; i += 2) {
        key[i / 2] = static_cast<unsigned char>(std::stoi(hexKey.substr(i, 2), nullptr, 16));
    }
    std::string data = input;
    if (encipher) {
        data.resize((data.size() + 15) / 16 * 16, '\0');
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    std::vector<unsigned char> out(data.size() + 16);
    int length = 0;
    int tail = 0;
    const bool ok = ctx &&
                    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, key, nullptr,
                                      encipher ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out.data(), &length,
                                     reinterpret_cast<const unsigned char*>(data.data()),
                                     static_cast<int>(data.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail) == 1;
    EXPECT_TRUE(ok) << "OpenSSL refused the text";
    return std::string(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(ok ? length + tail : 0));
}

}  // namespace qx::test::e2e
