/*
 * Implements the splitting, digit test, trimming and ASCII lower-casing helpers over byte strings.
 * Two private helpers do all the cutting. A getline loop serves the splits that keep inner empty
 * pieces, and a find_first_of walk serves those that drop them. Each public split function only
 * picks one of the two helpers and the delimiter set it gets. Trimming works in place and returns
 * the same string, so the calls chain, as trim does.
 */
#include "support/text/string_utils.h"

#include <cctype>
#include <sstream>

namespace qx {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching isspace as negative values, which
// isspace does not accept.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// getline with the delimiter as end of line gives exactly the wanted rule for
// empty pieces, so both containers are filled by it.
template <typename Container>
Container splitLines(const std::string& text, char delimiter) {
    Container pieces;
    std::istringstream stream(text);
    std::string piece;
    // getline fails only when no characters remain. So "a,,b," cut at ',' gives "a", "" and "b"
    // with no last empty piece, and an empty text gives nothing.
    while (std::getline(stream, piece, delimiter)) {
        pieces.push_back(piece);
    }
    return pieces;
}

void appendNonEmptyPieces(const std::string& text, const std::string& delimiters,
                          std::vector<std::string>& out) {
    std::size_t offset = 0;
    while (true) {
        // Example: ";a;;b" with set ";". Found 0 gives length 0, skipped. From offset 1, found 2
        // gives "a". From offset 3, found 3 is skipped. From offset 4, npos gives "b". An empty
        // set finds nothing, so a non-empty text comes back as one piece.
        const std::size_t found = text.find_first_of(delimiters, offset);
        const std::size_t length = (found == std::string::npos ? text.size() : found) - offset;
        if (length > 0) {
            out.push_back(text.substr(offset, length));
        }
        if (found == std::string::npos) {
            return;
        }
        offset = found + 1;
    }
}

}  // namespace

std::vector<std::string> split(const std::string& text, char delimiter) {
    return splitLines<std::vector<std::string>>(text, delimiter);
}

std::list<std::string> splitToList(const std::string& text, char delimiter) {
    return splitLines<std::list<std::string>>(text, delimiter);
}

std::vector<std::string> splitByDelimiters(const std::string& text, const char* delimiters) {
    std::vector<std::string> pieces;
    // A null set becomes the empty set, leaving the whole text as one piece, or none when the text
    // is empty.
    appendNonEmptyPieces(text, delimiters == nullptr ? std::string() : std::string(delimiters),
                         pieces);
    return pieces;
}

void splitByDelimitersInto(const std::string& text, std::vector<std::string>& out,
                           const std::string& delimiters) {
    appendNonEmptyPieces(text, delimiters, out);
}

std::vector<std::string> splitNonEmpty(std::string text, char delimiter) {
    // Same cut as strtok, without its process-wide position.
    std::vector<std::string> pieces;
    appendNonEmptyPieces(text, std::string(1, delimiter), pieces);
    return pieces;
}

std::vector<std::string> splitKeyValue(const std::string& text, char separator) {
    // Only the first separator cuts: "a=b=c" gives {"a", "b=c"}, and a separator at the end gives
    // an empty second piece.
    const std::size_t found = text.find(separator);
    if (found == std::string::npos) {
        return {};
    }
    return {text.substr(0, found), text.substr(found + 1)};
}

bool isNumber(const char* text) {
    if (text == nullptr) {
        return false;
    }
    // An empty text never enters the loop and so counts as a number; signs, points and spaces all
    // fail.
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

std::string& trimLeft(std::string& text) {
    std::size_t first = 0;
    while (first < text.size() && isSpace(text[first])) {
        ++first;
    }
    // When every byte is blank, first equals the size and the whole text is erased.
    text.erase(0, first);
    return text;
}

std::string& trimRight(std::string& text) {
    std::size_t last = text.size();
    while (last > 0 && isSpace(text[last - 1])) {
        --last;
    }
    text.erase(last);
    return text;
}

// Left first, then right; on an all-blank text trimRight then finds nothing left to remove.
std::string& trim(std::string& text) { return trimRight(trimLeft(text)); }

std::string toLowerAscii(std::string text) {
    for (char& c : text) {
        // Only A-Z are changed, so bytes of multi-byte UTF-8 sequences pass through untouched.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace qx
