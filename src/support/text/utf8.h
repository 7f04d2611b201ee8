// Well-formed UTF-8 (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, no cut
// sequence): the test that refuses a command-line value a JSON request could not carry, and
// the mending of ill-formed text with U+FFFD, one replacement per maximal ill-formed subpart,
// the practice Unicode recommends and the JSON library's printer follows, so text read in and
// text printed out are mended alike.
#pragma once

#include <cstddef>
#include <string>

namespace qx {

// The empty text is valid.
bool isValidUtf8(const std::string& text);
// The same for size bytes (a secret's, which no temporary string may copy).
bool isValidUtf8(const char* text, std::size_t size);

// The text with every ill-formed sequence replaced; well-formed text comes back unchanged.
std::string replaceInvalidUtf8(const std::string& text);

// For writers that mend text as they go: the length of the well-formed sequence that starts
// at text[at] (at < size), or minus the length of its maximal ill-formed subpart (at least
// one byte), which takes one U+FFFD.
int utf8SequenceAt(const char* text, std::size_t size, std::size_t at);

}  // namespace qx
