// Whether a byte string is well-formed UTF-8, so a command can refuse an option value that
// the agent's JSON requests could not carry.
#pragma once

#include <string>

namespace qx {

// Well-formed UTF-8 (RFC 3629): no overlong form, no surrogate, nothing above U+10FFFF, no
// cut sequence. The empty text is valid.
bool isValidUtf8(const std::string& text);

}  // namespace qx
