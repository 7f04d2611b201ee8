#include "support/crypto/credential_mask.h"

#include <algorithm>
#include <cstring>

#include "support/crypto/base64.h"

namespace qx {

void CredentialMask::addValue(const std::string& value) { addBytes(value.data(), value.size()); }

void CredentialMask::addBytes(const void* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    for (const SecretBytes& known : m_values) {
        if (known.size() == size && std::memcmp(known.data(), data, size) == 0) {
            return;
        }
    }
    SecretBytes added(data, size);
    const auto at = std::find_if(m_values.begin(), m_values.end(), [&](const SecretBytes& known) {
        return known.size() < added.size();
    });
    m_values.insert(at, std::move(added));
}

void CredentialMask::addCredentials(const std::string& user, const std::string& password) {
    if (user.empty() && password.empty()) {
        return;
    }
    // The password masked alone covers "user:password" too and leaves the user readable.
    addValue(password.empty() ? user : password);
    // Built in storage sized once, so no copy is left behind.
    SecretBytes joined(user.size() + 1 + password.size());
    std::memcpy(joined.data(), user.data(), user.size());
    joined.data()[user.size()] = ':';
    std::memcpy(joined.data() + user.size() + 1, password.data(), password.size());
    std::string encoded = base64Encode(joined.data(), static_cast<std::uint32_t>(joined.size()));
    addValue(encoded);
    wipeString(encoded);
}

std::string CredentialMask::apply(const std::string& text) const {
    std::string masked;
    masked.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const SecretBytes* found = nullptr;
        for (const SecretBytes& value : m_values) {
            if (text.size() - at >= value.size() &&
                std::memcmp(text.data() + at, value.data(), value.size()) == 0) {
                found = &value;
                break;
            }
        }
        if (found != nullptr) {
            masked += kMaskedCredential;
            at += found->size();
        } else {
            masked += text[at++];
        }
    }
    return masked;
}

}  // namespace qx
