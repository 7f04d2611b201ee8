/*
 * Rewrites any text as one line of printable ASCII for a trace record, keeping bytes 0x20 to 0x7E
 * and escaping every other byte.
 */
#include "logging/trace_line.h"

namespace qx::logging {

std::string traceLine(std::string_view text) {
    // Only trailing line ends are dropped; an inner one stays and is escaped below, so the record
    // keeps it visibly.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            line += c;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else {
            // Two lowercase hex digits, from the high then the low nibble: byte 0xC3 gives 12 and
            // 3, written as \xc3.
            line += "\\x";
            line += kHexDigits[byte >> 4];
            line += kHexDigits[byte & 15];
        }
    }
    return line;
}

}  // namespace qx::logging
