// The one depth-limited JSON parse, for configuration files and agent answers alike. The
// library parses iteratively, but copies, dumps and compares recursively: nesting is bounded
// while parsing so that no document can exhaust the stack later on. The cost grows linearly
// with the text, however many objects it holds.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace qx {

inline constexpr int kMaxJsonDepth = 512;

// The problem said of a file that parsed, but whose frame or values have JSON types its writer
// never gives them ("<file> has values of unexpected JSON types").
inline constexpr char kUnexpectedJsonTypes[] = "has values of unexpected JSON types";

// What may follow the first value of the text.
enum class JsonTail {
    kRefused,  // only blanks: the whole text is one value (agent answers)
    kIgnored,  // anything: the first value is taken, the rest is not examined (files)
};

// Parses text with the JSON library's reader (exceptions on, comments not allowed) into the
// document its parse would give. At most maxDepth arrays and objects may be open at once: one
// more, like any syntax error, raises the library's parse error.
nlohmann::json parseJsonLimited(const std::string& text, JsonTail tail,
                                int maxDepth = kMaxJsonDepth);

}  // namespace qx
