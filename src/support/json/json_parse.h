// The one depth-limited JSON parse, for configuration files and agent answers alike. The
// library parses iteratively, but copies, dumps and compares recursively: nesting is bounded
// while parsing so that no document can exhaust the stack later on.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qx {

inline constexpr int kMaxJsonDepth = 512;

// What may follow the first value of the text.
enum class JsonTail {
    kRefused,  // only blanks: the whole text is one value (agent answers)
    kIgnored,  // anything: the first value is taken, the rest is not examined (files)
};

// Parses text with the JSON library (exceptions on, comments not allowed). Arrays and objects
// nested deeper than maxDepth, like any syntax error, raise the library's parse error.
nlohmann::json parseJsonLimited(const std::string& text, JsonTail tail,
                                int maxDepth = kMaxJsonDepth);

}  // namespace qx
