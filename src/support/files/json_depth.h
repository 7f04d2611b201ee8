// Bounds the nesting of a JSON text before it is parsed: the JSON library serialises and
// copies values recursively, so a deeply nested file would overflow the stack later on.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

inline constexpr size_t kMaxJsonDepth = 512;

// False when the first JSON value of text nests arrays and objects deeper than maxDepth.
// Only the nesting is checked; the text after the first value is not looked at.
bool jsonDepthWithin(const std::string& text, size_t maxDepth = kMaxJsonDepth);

}  // namespace qx
