// Ill-formed UTF-8 replaced by U+FFFD: one replacement per maximal ill-formed subpart, the
// practice Unicode recommends and the JSON library's printer follows, so text read in and
// text printed out are mended alike.
#pragma once

#include <string>

namespace qx {

// The text with every ill-formed sequence replaced; well-formed text comes back unchanged.
std::string replaceInvalidUtf8(const std::string& text);

}  // namespace qx
