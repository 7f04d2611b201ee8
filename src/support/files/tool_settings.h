// The tool's keys, read from its root-only settings file (deploy.conf line format). Keys are
// taken only from a regular file owned by root that neither group nor others may write,
// others may not read, and no user or group named in its access ACL may read or write. A
// failed read gives false and an error text naming the file and the setting, never the value.
#pragma once

#include <string>

#include "support/crypto/secret.h"

namespace qx {

inline constexpr char kToolSettingsPath[] = "/etc/endpoint-security/endpoint/qx-tools.conf";

// KIT_CALLER_KEY= / KIT_DEFAULT_CLIENT_KEY=: 32 hexadecimal characters whose character codes
// are the 32 key bytes.
bool readKitCallerKey(const std::string& settingsPath, SecretBytes& key, std::string& error);
bool readKitDefaultClientKey(const std::string& settingsPath, SecretBytes& key, std::string& error);
// UI_CONFIG_KEY=: 32 hexadecimal digits giving the 16 key bytes of the enciphered ui.dat.
bool readUiConfigKey(const std::string& settingsPath, SecretBytes& key, std::string& error);

// The same, from kToolSettingsPath.
bool readKitCallerKey(SecretBytes& key, std::string& error);
bool readKitDefaultClientKey(SecretBytes& key, std::string& error);
bool readUiConfigKey(SecretBytes& key, std::string& error);

}  // namespace qx
