// Proof-of-caller tokens made with OpenSSL for test callers of the stand-in agent:
// Base64 of the decimal time enciphered with AES-256-ECB, zero-padded to whole blocks.
#pragma once

#include <ctime>
#include <string>

namespace qx::test {

// `key` must hold 32 bytes; an empty result means OpenSSL failed.
std::string makeCallerToken(const std::string& key, std::time_t when);

// Value of `name=` in a KEY=VALUE file (first matching line); empty when missing.
std::string readKeyValueFile(const std::string& path, const std::string& name);

}  // namespace qx::test
