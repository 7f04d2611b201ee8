// Small byte-string operations shared by the tool: the splitting family (each with
// its own rule for empty pieces), a digits test, a UTF-8 test, in-place trimming and ASCII
// lower-casing.
#pragma once

#include <list>
#include <string>
#include <vector>

namespace qx {

// Cut as line reading with the delimiter as end of line: inner empty pieces kept,
// no empty last piece after a trailing delimiter, an empty text gives nothing.
std::vector<std::string> split(const std::string& text, char delimiter);
std::list<std::string> splitToList(const std::string& text, char delimiter);

// Cut at any character of the set; empty pieces dropped.
std::vector<std::string> splitByDelimiters(const std::string& text, const char* delimiters);
// Same, the set's length taken from the string; pieces appended to out (not cleared).
void splitByDelimitersInto(const std::string& text, std::vector<std::string>& out,
                           const std::string& delimiters);

// Pieces between runs of the delimiter (strtok's cut), none empty.
std::vector<std::string> splitNonEmpty(std::string text, char delimiter);

// {before, after} the first separator; empty when there is none.
std::vector<std::string> splitKeyValue(const std::string& text, char separator);

// Every byte is 0-9; the empty text counts as a number, a null pointer does not.
bool isNumber(const char* text);

// Remove leading / trailing / both white space (isspace) in place; return the same string.
std::string& trimLeft(std::string& text);
std::string& trimRight(std::string& text);
std::string& trim(std::string& text);

// A-Z lowered whatever the locale (the C locale's tolower); other bytes are left as they are.
std::string toLowerAscii(std::string text);

}  // namespace qx
