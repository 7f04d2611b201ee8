// Masks credentials by their value: each form in which a user name and password may be shown
// or sent is replaced wherever it stands in a text, whatever surrounds it. The values are
// held in self-wiping storage.
#pragma once

#include <string>
#include <vector>

#include "support/crypto/secret.h"

namespace qx {

inline constexpr char kMaskedCredential[] = "***";

class CredentialMask {
  public:
    // One user information (either part may be empty): the password (and so "user:password"),
    // the user when it comes without a password (a token), and the Base64 of "user:password"
    // that HTTP Basic sends.
    void addCredentials(const std::string& user, const std::string& password);
    // A text masked as a whole.
    void addValue(const std::string& value);

    bool empty() const { return m_values.empty(); }
    // The text with every value replaced by kMaskedCredential; where values overlap at one
    // place, the longest wins.
    std::string apply(const std::string& text) const;

  private:
    void addBytes(const void* data, std::size_t size);

    std::vector<SecretBytes> m_values;  // longest first, none empty
};

}  // namespace qx
