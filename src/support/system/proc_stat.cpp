#include "support/system/proc_stat.h"

#include <cctype>
#include <charconv>

namespace qx {

namespace {

size_t skipSpaces(std::string_view text, size_t pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    return pos;
}

}  // namespace

std::optional<ProcStat> parseProcStat(std::string_view text) {
    ProcStat stat;
    size_t pos = skipSpaces(text, 0);
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, stat.pid);
    if (error != std::errc() || next == begin) {
        return std::nullopt;
    }
    pos = skipSpaces(text, static_cast<size_t>(next - text.data()));
    if (pos >= text.size() || text[pos] != '(') {
        return std::nullopt;
    }
    // The kernel does not escape the command name, so only the last ')' is reliable.
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos || close <= pos) {
        return std::nullopt;
    }
    stat.name.assign(text.substr(pos + 1, close - pos - 1));
    pos = skipSpaces(text, close + 1);
    if (pos < text.size()) {
        stat.state = text[pos];
    }
    return stat;
}

}  // namespace qx
