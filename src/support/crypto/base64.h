// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
// Decoding never fails: it stops at the first '=' or character outside the alphabet.
#pragma once

#include <cstdint>
#include <string>

namespace qx {

// The 64 characters of the alphabet; constant-initialised, so usable from any static initialiser.
extern const char base64AlphabetText[65];

std::string base64Encode(const unsigned char* bytes, std::uint32_t length);
// Same result as base64Encode.
std::string encodeBase64(const unsigned char* bytes, std::uint32_t length);
// The decoded bytes, held in a string. A single left-over character gives no byte.
std::string decodeBase64(const std::string& text);

}  // namespace qx
