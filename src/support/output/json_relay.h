// A JSON answer kept as the text it arrived in, checked once, and printed exactly as printJson
// prints the document it parses to, without building that document (a DOM takes about 13 times
// its text). Besides the text, the relay holds the printed text of the outermost open object
// until it closes, and a record of 50 to 100 bytes plus its key per member of an open object
// whose members stopped arriving in ascending order or that holds an object left unsorted:
// members in order keep none, and a member followed by one of the same key is dropped at once.
// Linear in the text either way.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace qx {

class JsonText {
  public:
    // The null document.
    JsonText() = default;

    // Reads text as nlohmann::json::parse does (strict, no comments) without building it, and
    // allows at most maxDepth open arrays and objects. Throws the library's exception where
    // parse would throw (a parse_error for deeper nesting); nothing is kept then.
    static JsonText check(std::string text, std::size_t maxDepth);

    const std::string& text() const { return m_text; }
    // null, {} or [].
    bool isEmptyValue() const { return m_emptyValue; }

  private:
    std::string m_text = "null";
    bool m_emptyValue = true;
};

// Writes dumpJson(nlohmann::json::parse(document.text()), 2) in time and memory linear in the
// text at any depth: arrays outside every object stream element by element, an outermost
// object is held (as printed text) until it closes so that its members come out sorted, the
// last of duplicate keys winning as in parse.
void writeJson(const JsonText& document, std::ostream& out);

// As printJson: the document, a newline, a flush of standard output. The relay stops once the
// stream has failed; a document cut by memory exhaustion is noted for the end of main
// (standard_output.h).
void printJson(const JsonText& document);

// Test seam: called after each piece of text the relay hands to its stream, so that a test can
// make an allocation fail (throw std::bad_alloc) once output began. None in the shipped tool.
using RelayPieceHook = void (*)();
void setRelayPieceHook(RelayPieceHook hook);

}  // namespace qx
