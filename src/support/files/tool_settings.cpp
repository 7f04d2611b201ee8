#include "support/files/tool_settings.h"

#include <sys/stat.h>

#include <algorithm>

#include "support/crypto/hex_digits.h"
#include "support/files/access_acl.h"
#include "support/files/bounded_file.h"
#include "support/files/install_files.h"

namespace qx {

namespace {

constexpr std::size_t kKeyTextLength = 32;

enum class KeyForm {
    CharacterCodes,  // the 32 characters are the key bytes
    HexDigits,       // the 32 characters are 16 bytes in hexadecimal
};

// The settings file is a few lines long.
constexpr std::size_t kSettingsMaxBytes = 64 * 1024;

// Why the settings file is not root's alone; null when it is. Anyone else who could write it
// could choose the keys the tool uses as root, and anyone who could read them could drive the
// agent past the whitelist. The owning group, one the administrator chose, may read it; a user
// or group the access ACL names is someone else (with an ACL the group bits are its mask, so
// they show a named entry's rights as the group's).
const char* settingsRefusal(const FileReadResult& read) {
    const bool namedWriter = !read.accessAcl.empty() && aclGrantsWriteToOthers(read.accessAcl, 0);
    const bool namedReader = !read.accessAcl.empty() && aclGrantsReadToOthers(read.accessAcl, 0);
    if (read.owner != 0) {
        return "is not owned by root";
    }
    if ((read.mode & S_IWOTH) == 0 && namedWriter) {
        return "is writable by another user or group through its access ACL";
    }
    if ((read.mode & (S_IWGRP | S_IWOTH)) != 0) {
        return "is writable by group or others";
    }
    if ((read.mode & S_IROTH) != 0) {
        return "is readable by others";
    }
    if (namedReader) {
        return "is readable by another user or group through its access ACL";
    }
    return read.accessAclUnreadable ? "has an access ACL that cannot be read" : nullptr;
}

// The text of the settings file, once it is known to be root's alone.
bool readSettingsText(const std::string& path, std::string& text, std::string& error) {
    const FileReadResult read = readRegularFile(path, kSettingsMaxBytes, text, FileAcl::kRead);
    if (!read.ok()) {
        error = describeFileReadFailure(read, "Settings file", path);
        return false;
    }
    const char* refusal = settingsRefusal(read);
    if (refusal == nullptr) {
        return true;
    }
    error = "Settings file " + path + " " + refusal;
    wipeString(text);
    return false;
}

bool keyFromText(const std::string& text, const std::string& path, const std::string& name,
                 KeyForm form, SecretBytes& key, std::string& error) {
    const std::string prefix = name + "=";
    std::size_t begin = 0;
    std::size_t end = 0;
    if (!findLineInText(text, prefix, begin, end)) {
        error = "Setting " + name + " is missing from " + path;
        return false;
    }
    const char* const value = text.data() + begin + prefix.size();
    const std::size_t length = end - begin - prefix.size();
    if (length != kKeyTextLength) {
        error = "Setting " + name + " in " + path + " must be 32 hexadecimal characters";
        return false;
    }
    if (!std::all_of(value, value + length, [](char c) { return hexDigitValue(c) >= 0; })) {
        error = "Setting " + name + " in " + path + " holds a character that is not hexadecimal";
        return false;
    }
    if (form == KeyForm::CharacterCodes) {
        key = SecretBytes(value, length);
        return true;
    }
    unsigned char bytes[kKeyTextLength / 2];
    for (std::size_t i = 0; i < length; i += 2) {
        bytes[i / 2] =
            static_cast<unsigned char>(hexDigitValue(value[i]) * 16 + hexDigitValue(value[i + 1]));
    }
    key = SecretBytes(bytes, sizeof bytes);
    wipeMemory(bytes, sizeof bytes);
    return true;
}

bool readKeySetting(const std::string& path, const std::string& name, KeyForm form,
                    SecretBytes& key, std::string& error) {
    std::string text;
    if (!readSettingsText(path, text, error)) {
        return false;
    }
    const bool found = keyFromText(text, path, name, form, key, error);
    wipeString(text);
    return found;
}

}  // namespace

bool readKitCallerKey(const std::string& settingsPath, SecretBytes& key, std::string& error) {
    return readKeySetting(settingsPath, "KIT_CALLER_KEY", KeyForm::CharacterCodes, key, error);
}

bool readKitDefaultClientKey(const std::string& settingsPath, SecretBytes& key,
                             std::string& error) {
    return readKeySetting(settingsPath, "KIT_DEFAULT_CLIENT_KEY", KeyForm::CharacterCodes, key,
                          error);
}

bool readUiConfigKey(const std::string& settingsPath, SecretBytes& key, std::string& error) {
    return readKeySetting(settingsPath, "UI_CONFIG_KEY", KeyForm::HexDigits, key, error);
}

bool readKitCallerKey(SecretBytes& key, std::string& error) {
    return readKitCallerKey(kToolSettingsPath, key, error);
}

bool readKitDefaultClientKey(SecretBytes& key, std::string& error) {
    return readKitDefaultClientKey(kToolSettingsPath, key, error);
}

bool readUiConfigKey(SecretBytes& key, std::string& error) {
    return readUiConfigKey(kToolSettingsPath, key, error);
}

}  // namespace qx
