// Whether a byte string is well-formed UTF-8, the test a command-line value passes before it
// goes into a request (the JSON library refuses to serialise anything else).
#pragma once

#include <string>

namespace qx {

// Well-formed as the Unicode standard defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence. The empty text is valid.
bool isValidUtf8(const std::string& text);

}  // namespace qx
