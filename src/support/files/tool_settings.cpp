#include "support/files/tool_settings.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/files/install_files.h"

namespace qx {

namespace {

constexpr std::size_t kKeyTextLength = 32;

enum class KeyForm {
    CharacterCodes,  // the 32 characters are the key bytes
    HexDigits,       // the 32 characters are 16 bytes in hexadecimal
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Tells a missing file from one that exists but cannot be read (the file is root-only).
bool checkReadable(const std::string& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int code = errno;
        error = code == ENOENT ? "Settings file " + path + " is missing"
                               : "Cannot read settings file " + path + ": " + std::strerror(code);
        return false;
    }
    ::close(fd);
    return true;
}

bool readKeySetting(const std::string& path, const std::string& name, KeyForm form,
                    std::vector<unsigned char>& key, std::string& error) {
    if (!checkReadable(path, error)) {
        return false;
    }
    const std::string prefix = name + "=";
    std::vector<char> buffer(kDeployValueMaxSize + 1, '\0');
    if (!readKeyFromFile(path.c_str(), prefix.c_str(), prefix.size(), buffer.data(),
                         buffer.size())) {
        error = "Setting " + name + " is missing from " + path;
        return false;
    }
    const std::size_t length = std::strlen(buffer.data());
    const char* const text = buffer.data();
    if (length != kKeyTextLength) {
        error = "Setting " + name + " in " + path + " must be 32 hexadecimal characters";
        return false;
    }
    if (!std::all_of(text, text + length, [](char c) { return hexValue(c) >= 0; })) {
        error = "Setting " + name + " in " + path + " holds a character that is not hexadecimal";
        return false;
    }
    key.clear();
    if (form == KeyForm::CharacterCodes) {
        key.assign(text, text + length);
    } else {
        for (std::size_t i = 0; i < length; i += 2) {
            key.push_back(
                static_cast<unsigned char>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
        }
    }
    return true;
}

}  // namespace

bool readKitCallerKey(const std::string& settingsPath, std::vector<unsigned char>& key,
                      std::string& error) {
    return readKeySetting(settingsPath, "KIT_CALLER_KEY", KeyForm::CharacterCodes, key, error);
}

bool readKitDefaultClientKey(const std::string& settingsPath, std::vector<unsigned char>& key,
                             std::string& error) {
    return readKeySetting(settingsPath, "KIT_DEFAULT_CLIENT_KEY", KeyForm::CharacterCodes, key,
                          error);
}

bool readUiConfigKey(const std::string& settingsPath, std::vector<unsigned char>& key,
                     std::string& error) {
    return readKeySetting(settingsPath, "UI_CONFIG_KEY", KeyForm::HexDigits, key, error);
}

bool readKitCallerKey(std::vector<unsigned char>& key, std::string& error) {
    return readKitCallerKey(kToolSettingsPath, key, error);
}

bool readKitDefaultClientKey(std::vector<unsigned char>& key, std::string& error) {
    return readKitDefaultClientKey(kToolSettingsPath, key, error);
}

bool readUiConfigKey(std::vector<unsigned char>& key, std::string& error) {
    return readUiConfigKey(kToolSettingsPath, key, error);
}

}  // namespace qx
