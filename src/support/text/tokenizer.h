// Quote-aware tokenising: quoted runs and [bracket] groups never split a token.
// unescape/unquote/tokenize throw the C string "Unsupported scape sequense" for an
// unknown escape and std::out_of_range for a trailing backslash; callers catch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx {

// At least two characters, first is ' or ", last is the same one.
bool isQuoted(const std::string& text);

// Resolves \" \' \\ \n \t.
std::string unescape(const std::string& text);

// unescape of the inside when isQuoted, otherwise the text unchanged.
std::string unquote(const std::string& text);

// Position of the quote closing the one at `position` (skipping backslash-escaped
// ones); npos when none or when `position` is not a quote. Throws std::out_of_range
// when `position` is past the end.
std::size_t findClosingQuote(const std::string& text, std::size_t position);

// First delimiter (or unmatched ']') at or after start that is outside quotes and
// brackets; at depth > 0 only the ']' closing that level counts. npos when none or
// when a quote or bracket is left open.
std::size_t findUnquoted(const std::string& text, const std::string& delimiters, std::size_t start,
                         std::size_t depth);

// Non-empty tokens between unquoted delimiters, each passed through unquote.
std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters);

}  // namespace qx
