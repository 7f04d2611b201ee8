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
    void addCredentials(const SecretBytes& user, const SecretBytes& password);
    // A text masked as a whole.
    void addValue(const std::string& value);
    void addValue(const SecretBytes& value);
    // For credentials whose form on the wire cannot be known: the value of every
    // Authorization and Proxy-Authorization field (a header line or an HTTP/2 record) is
    // masked too, its scheme word kept.
    void maskAuthorizationFields() { m_maskAuthorizationFields = true; }

    bool empty() const { return m_values.empty() && !m_maskAuthorizationFields; }
    // The text with every value replaced by kMaskedCredential; where values overlap at one
    // place, the longest wins.
    std::string apply(const std::string& text) const;
    // As apply, for a text its writer may have cut short at a fixed length (libcurl's
    // messages): where it ends (before its line end, or before a "..." mark of the cut) in the
    // first characters of a held value, however few, it is masked from there on, its line end
    // kept. One character is enough: a cut may fall after any character of a value.
    std::string applyToCutText(const std::string& text) const;

  private:
    void addBytes(const void* data, std::size_t size);
    // The earliest place from which text[place, end) is the start of a held value; npos when
    // there is none.
    std::size_t cutValueStart(const std::string& text, std::size_t end) const;

    std::vector<SecretBytes> m_values;  // longest first, none empty
    bool m_maskAuthorizationFields = false;
};

// "user:password", in storage sized once so that no copy is left behind.
SecretBytes joinUserInformation(const SecretBytes& user, const SecretBytes& password);

// The user or password of a URL's user information decoded as libcurl's HTTP transfer decodes
// it: every "%" followed by two hexadecimal digits becomes that byte, control characters
// included, and everything else stays. False (and *decoded empty) for "%00", which such a
// transfer refuses.
bool decodeUrlCredential(const SecretBytes& written, SecretBytes* decoded);

}  // namespace qx
