// Proof-of-caller check of the stand-in agent, built on OpenSSL so that it does not share
// a fault with the tool's own cipher: Base64, AES-256-ECB with the 32 key characters as
// key bytes, zero padding stripped, a decimal time within kTokenMaxSkewSeconds of now.
#pragma once

#include <ctime>
#include <string>

namespace qx::sim {

inline constexpr long kTokenMaxSkewSeconds = 300;

// True when `token` deciphers under `key` (32 bytes) to a time close to `now`.
bool verifyCallerToken(const std::string& token, const std::string& key, std::time_t now);

// Value of `name=` in a settings file of KEY=VALUE lines (first line wins); empty when
// the file or the key is missing. A trailing CR or blanks are not part of the value.
std::string readSetting(const std::string& path, const std::string& name);

}  // namespace qx::sim
