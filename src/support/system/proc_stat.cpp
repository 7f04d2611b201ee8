#include "support/system/proc_stat.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace qx {

namespace {

size_t skipSpaces(std::string_view text, size_t pos) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    return pos;
}

// Where the parts of "<pid> (<name>) <rest>" are.
struct StatLayout {
    long pid = 0;
    size_t nameBegin = 0;
    size_t nameEnd = 0;  // the last ')'
};

std::optional<StatLayout> layoutOf(std::string_view text) {
    StatLayout layout;
    size_t pos = skipSpaces(text, 0);
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, layout.pid);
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
    layout.nameBegin = pos + 1;
    layout.nameEnd = close;
    return layout;
}

// The blank-separated field at `pos` (after the name) as a number; false when there is none.
bool numberAt(std::string_view text, size_t& pos, long long& value) {
    pos = skipSpaces(text, pos);
    const char* begin = text.data() + pos;
    const auto [next, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // An unsigned figure past the signed range (an unlimited rsslim): none the callers need.
        value = std::numeric_limits<long long>::max();
    } else if (error != std::errc() || next == begin) {
        return false;
    }
    pos = static_cast<size_t>(next - text.data());
    return true;
}

}  // namespace

std::optional<ProcStat> parseProcStat(std::string_view text) {
    const std::optional<StatLayout> layout = layoutOf(text);
    if (!layout) {
        return std::nullopt;
    }
    ProcStat stat;
    stat.pid = layout->pid;
    stat.name.assign(text.substr(layout->nameBegin, layout->nameEnd - layout->nameBegin));
    const size_t pos = skipSpaces(text, layout->nameEnd + 1);
    if (pos < text.size()) {
        stat.state = text[pos];
    }
    return stat;
}

namespace {

// The numeric fields 4 to `last` (the state, field 3, is a letter: the numbers start after it)
// read in one pass, each handed to `take(number, value)`; false where the line has no number
// at one of them.
template <typename Take>
bool readFields(std::string_view text, const StatLayout& layout, int last, Take take) {
    size_t pos = skipSpaces(text, layout.nameEnd + 1);
    if (last < 4 || pos >= text.size()) {
        return false;
    }
    ++pos;
    for (int at = 4; at <= last; ++at) {
        long long value = 0;
        if (!numberAt(text, pos, value)) {
            return false;
        }
        take(at, value);
    }
    return true;
}

}  // namespace

std::optional<long long> procStatField(std::string_view text, int number) {
    const std::optional<StatLayout> layout = layoutOf(text);
    long long field = 0;
    if (!layout ||
        !readFields(text, *layout, number, [&field](int, long long value) { field = value; })) {
        return std::nullopt;
    }
    return field;
}

std::optional<ProcStatFigures> parseProcStatFigures(std::string_view text) {
    const std::optional<StatLayout> layout = layoutOf(text);
    if (!layout) {
        return std::nullopt;
    }
    ProcStatFigures figures;
    const auto take = [&figures](int number, long long value) {
        if (number == 5) {
            figures.group = static_cast<long>(value);
        } else if (number == 6) {
            figures.session = static_cast<long>(value);
        } else if (number == 20) {
            figures.threads = static_cast<long>(value);
        }
    };
    if (!readFields(text, *layout, 20, take)) {
        return std::nullopt;
    }
    figures.pid = layout->pid;
    figures.state = text[skipSpaces(text, layout->nameEnd + 1)];
    return figures;
}

bool showsEnded(const ProcStatFigures& figures) {
    return (figures.state == 'Z' || figures.state == 'X') && figures.threads <= 1;
}

}  // namespace qx
