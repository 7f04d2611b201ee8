/*
 * Splits text into tokens at delimiters that stand outside quotes and [bracket] groups, then
 * strips and unescapes quoted tokens. tokenize asks findUnquoted for each next cut point.
 * findUnquoted skips quoted runs through findClosingQuote and tracks bracket nesting with a
 * counter rather than recursion. Each non-empty token then passes through unquote, which runs
 * unescape on the inside of a quoted token. Exceptions thrown by unescape are not caught here and
 * leave tokenize as they are.
 */
#include "support/text/tokenizer.h"

namespace qx {

namespace {

constexpr char kQuotes[] = "\"'";
constexpr char kOpenBracket = '[';
constexpr char kCloseBracket = ']';

bool isQuoteChar(char c) { return c == '"' || c == '\''; }

}  // namespace

bool isQuoted(const std::string& text) {
    // A lone quote is not quoted, and both ends must be the same kind, so "'a\"" stays as it is.
    return text.size() >= 2 && isQuoteChar(text.front()) && text.back() == text.front();
}

std::string unescape(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            result += text[i];
            continue;
        }
        // Step past the backslash; the character after it decides what is appended.
        ++i;
        const char escaped = text.at(i);  // a trailing backslash throws out_of_range
        switch (escaped) {
            case '"':
            case '\'':
            case '\\':
                result += escaped;
                break;
            case 'n':
                result += '\n';
                break;
            case 't':
                result += '\t';
                break;
            default:
                throw "Unsupported scape sequense";
        }
    }
    return result;
}

std::string unquote(const std::string& text) {
    if (!isQuoted(text)) {
        return text;
    }
    // Only quoted tokens are unescaped: 'it\'s' becomes it's, while bare text keeps its
    // backslashes.
    return unescape(text.substr(1, text.size() - 2));
}

std::size_t findClosingQuote(const std::string& text, std::size_t position) {
    // at() is used so a position past the end throws out_of_range rather than reading beyond the
    // string.
    const char quote = text.at(position);
    if (!isQuoteChar(quote)) {
        return std::string::npos;
    }
    std::size_t found = text.find(quote, position + 1);
    while (found != std::string::npos) {
        std::size_t backslashes = 0;
        // Counts the backslashes right before the candidate, stopping at the opening quote. In
        // 'a\'b' the quote at index 3 has one backslash, an odd count, so it is escaped and the
        // search moves to index 5. An even count means the backslashes escape each other and the
        // quote closes.
        while (found - backslashes > position + 1 && text[found - backslashes - 1] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return found;
        }
        found = text.find(quote, found + 1);
    }
    return std::string::npos;
}

std::size_t findUnquoted(const std::string& text, const std::string& delimiters, std::size_t start,
                         std::size_t depth) {
    // Iterative form of the nested-group walk, so deep bracket nesting in outside
    // text cannot exhaust the stack. `nested` counts groups opened during this call.
    const std::string outerSet = delimiters + kOpenBracket + kCloseBracket + kQuotes;
    const std::string innerSet = std::string(1, kOpenBracket) + kCloseBracket + kQuotes;
    std::size_t nested = 0;
    std::size_t offset = start;
    while (true) {
        // Only the outermost level searches for the caller's delimiters. Inside a group,
        // delimiters are passed over and only brackets and quotes matter.
        const bool outermost = depth == 0 && nested == 0;
        const std::size_t found = text.find_first_of(outermost ? outerSet : innerSet, offset);
        if (found == std::string::npos) {
            return std::string::npos;
        }
        const char c = text[found];
        if (isQuoteChar(c)) {
            const std::size_t closing = findClosingQuote(text, found);
            if (closing == std::string::npos) {
                return std::string::npos;
            }
            // Resuming after the closing quote skips delimiters and brackets inside the quoted
            // run. An unclosed quote returns npos, which makes the rest of the text one token.
            offset = closing + 1;
        } else if (c == kOpenBracket) {
            ++nested;
            offset = found + 1;
        } else if (c == kCloseBracket && nested > 0) {
            --nested;
            offset = found + 1;
        } else {
            return found;
        }
    }
}

std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters) {
    std::vector<std::string> tokens;
    std::size_t offset = 0;
    while (true) {
        // Example: "x 'a b' y" with " " gives x, a b and y. Runs of delimiters make empty pieces,
        // which are dropped. An npos result, meaning no delimiter or an open quote or bracket,
        // makes the rest of the text the last token.
        const std::size_t end = findUnquoted(text, delimiters, offset, 0);
        const std::string token =
            text.substr(offset, (end == std::string::npos ? text.size() : end) - offset);
        if (!token.empty()) {
            tokens.push_back(unquote(token));
        }
        if (end == std::string::npos) {
            return tokens;
        }
        offset = end + 1;
    }
}

}  // namespace qx
