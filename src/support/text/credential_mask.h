// Masks credentials in texts that reach a trace or a printed document: the password of a
// URL's user information, and the values of HTTP authorization headers.
#pragma once

#include <string>

namespace qx {

inline constexpr char kMaskedCredential[] = "***";

// The URL with the password of its user information ("user:password@") replaced by the
// mask; the scheme may be absent ("user:password@host/"). Anything else is kept as it is.
std::string maskUrlPassword(const std::string& url);

// Free text (a transfer trace): the password of every "scheme://user:password@" in it and
// the value of every line that begins with "Authorization:" or "Proxy-Authorization:" (any
// case) replaced by the mask.
std::string maskCredentials(const std::string& text);

}  // namespace qx
