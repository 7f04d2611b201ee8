/*
 * Checks a caller's token and reads settings. verifyCallerToken runs base64Decode, then decipher
 * (AES-256-ECB through OpenSSL's EVP interface, no padding), strips trailing zero bytes and
 * accepts only an optionally signed decimal time within kTokenMaxSkewSeconds of `now`. Each helper
 * rejects input the next step could not handle. readSetting scans a KEY=VALUE file and returns the
 * first match.
 */
#include "caller_token.h"

#include <openssl/evp.h>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace qx::sim {

namespace {

// Only whole four-character quartets are accepted, and the output is sized at three bytes per
// quartet before decoding.
bool base64Decode(const std::string& text, std::vector<unsigned char>* out) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    out->assign(text.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(out->data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return false;
    }
    // EVP_DecodeBlock counts the bytes that '=' padding stands for; drop them.
    std::size_t size = static_cast<std::size_t>(n);
    // Example: a 12-character text ending in "==" makes EVP_DecodeBlock report 9 bytes, and the
    // two '=' trim that to 7.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i) {
        --size;
    }
    out->resize(size);
    return true;
}

bool decipher(const std::vector<unsigned char>& in, const std::string& key,
              std::vector<unsigned char>* out) {
    // AES works on 16-byte blocks, so the ciphertext must be whole blocks; the 32 key characters
    // are used directly as the AES-256 key bytes.
    if (key.size() != 32 || in.empty() || in.size() % 16 != 0) {
        return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1) {
        return false;
    }
    // With padding off, the final call neither checks nor removes padding bytes; the trailing
    // zeros are stripped by the caller.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block of room; the real length is length + tail.
    out->assign(in.size() + 16, 0);
    int length = 0;
    int tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), out->data(), &length, in.data(),
                          static_cast<int>(in.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out->data() + length, &tail) != 1) {
        return false;
    }
    out->resize(static_cast<std::size_t>(length + tail));
    return true;
}

}  // namespace

bool verifyCallerToken(const std::string& token, const std::string& key, std::time_t now) {
    std::vector<unsigned char> cipher;
    std::vector<unsigned char> plain;
    if (!base64Decode(token, &cipher) || !decipher(cipher, key, &plain)) {
        return false;
    }
    while (!plain.empty() && plain.back() == 0) {
        plain.pop_back();
    }
    const std::string text(plain.begin(), plain.end());
    std::size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Rejects an empty digit run or a lone '-', and any text longer than 20 characters.
    if (text.size() == start || text.size() > 20) {
        return false;
    }
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    const long long stamp = std::strtoll(text.c_str(), nullptr, 10);
    // Example: stamp 1000 with now 1200 gives skew -200, accepted; with now 1400 it gives -400,
    // rejected.
    const long long skew = stamp - static_cast<long long>(now);
    return skew >= -kTokenMaxSkewSeconds && skew <= kTokenMaxSkewSeconds;
}

std::string readSetting(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    const std::string prefix = name + "=";
    std::string line;
    // A file that cannot be opened leaves the stream failed, so the loop never runs and the result
    // is empty.
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::string value = line.substr(prefix.size());
            // Only trailing whitespace, including a CR, is dropped; leading blanks stay in the
            // value.
            while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) {
                value.pop_back();
            }
            return value;
        }
    }
    return {};
}

}  // namespace qx::sim
