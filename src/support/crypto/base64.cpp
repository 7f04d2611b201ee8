/*
 * Encodes bytes as Base64 text and decodes it back. Both encoding names share one encoder, and the
 * decoder maps each character through alphabetPosition. Encoding turns every three bytes into four
 * characters and pads a final one or two bytes with '='. Decoding gathers four six-bit positions
 * into three bytes and stops quietly at the first character it cannot place.
 */
#include "support/crypto/base64.h"

namespace qx {

const char base64AlphabetText[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr int kNotInAlphabet = -1;

// Position in the alphabet, or kNotInAlphabet. Plain ASCII ranges rather than the C library's
// classification, which depends on the locale and is undefined for negative char values.
int alphabetPosition(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return kNotInAlphabet;
}

std::string encode(const unsigned char* bytes, std::uint32_t length) {
    const char* alphabet = base64AlphabetText;
    std::string text;
    // Four characters per started group of three bytes, so 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    // The length is widened first so a value near the 32-bit limit does not wrap.
    text.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
    std::uint32_t i = 0;
    // Written as length - i rather than i + 3 <= length so the test cannot overflow; i never
    // exceeds length.
    for (; length - i >= 3; i += 3) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = bytes[i + 1];
        const unsigned b2 = bytes[i + 2];
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        text += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
        text += alphabet[b2 & 63];
    }
    const std::uint32_t left = length - i;
    if (left > 0) {
        const unsigned b0 = bytes[i];
        const unsigned b1 = left == 2 ? bytes[i + 1] : 0;
        text += alphabet[b0 >> 2];
        text += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        // Two left-over bytes give three characters and one '='. One byte gives two characters and
        // "==", e.g. "M" gives "TQ==".
        text += left == 2 ? alphabet[(b1 & 15) << 2] : '=';
        text += '=';
    }
    return text;
}

}  // namespace

std::string base64Encode(const unsigned char* bytes, std::uint32_t length) {
    return encode(bytes, length);
}

std::string encodeBase64(const unsigned char* bytes, std::uint32_t length) {
    return encode(bytes, length);
}

std::string decodeBase64(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    int group[4];
    int count = 0;
    for (const char c : text) {
        const int position = alphabetPosition(c);
        if (position == kNotInAlphabet) {
            // '=' is outside the alphabet, so padding ends the loop like any other stop character.
            break;
        }
        group[count++] = position;
        if (count == 4) {
            bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
            bytes += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
            bytes += static_cast<char>(((group[2] & 3) << 6) | group[3]);
            count = 0;
        }
    }
    // A partial group of two positions holds one byte and three hold two; a single position has
    // only six bits and gives none.
    if (count >= 2) {
        bytes += static_cast<char>((group[0] << 2) | (group[1] >> 4));
    }
    if (count == 3) {
        bytes += static_cast<char>(((group[1] & 15) << 4) | (group[2] >> 2));
    }
    return bytes;
}

}  // namespace qx
