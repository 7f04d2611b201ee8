// Pure parsers of the text of /proc/<pid>/stat: process id, command name and state letter, and
// the figures a look at a process group needs. The name is everything between the first '('
// and the LAST ')', so a name holding blanks or parentheses ("x Z", "a) b") is read whole and
// never mistaken for the state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx {

struct ProcStat {
    long pid = 0;
    std::string name;   // the kernel's command name, without the parentheses
    char state = '\0';  // 'R', 'S', 'Z', ...; NUL when the text ends after the name
};

// nullopt when the text does not start with "<pid> (<name>)".
std::optional<ProcStat> parseProcStat(std::string_view text);

// The fields after the name that tell whether a process of a group still runs.
struct ProcStatFigures {
    long pid = 0;
    char state = '\0';
    long group = 0;    // its process group
    long session = 0;  // its session
    // A process whose first thread has ended shows that thread's state, 'Z', for as long as any
    // other thread runs; this counts them all, the ended first thread among them.
    long threads = 0;
};

// nullopt when the text is no whole stat line up to the thread count (one cut short, say).
// Allocates nothing: a process short of memory reads it too.
std::optional<ProcStatFigures> parseProcStatFigures(std::string_view text);

// The field of that number, as proc(5) numbers them (4 is the parent's id, 48 and 49 bound the
// argument area), where the line has a number there. Allocates nothing.
std::optional<long long> procStatField(std::string_view text, int number);

// Whether the figures show a process that has ended: a zombie ('Z') or dead ('X') with no
// thread left running.
bool showsEnded(const ProcStatFigures& figures);

}  // namespace qx
