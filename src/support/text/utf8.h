// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF. Command-line values are checked with it
// before they reach the agent or a document.
#pragma once

#include <string_view>

namespace qx {

bool isValidUtf8(std::string_view text);

}  // namespace qx
