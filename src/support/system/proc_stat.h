// Pure parser of the text of /proc/<pid>/stat: process id, command name and state letter.
// The name is everything between the first '(' and the LAST ')', so a name holding blanks
// or parentheses ("x Z", "a) b") is read whole and never mistaken for the state.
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

}  // namespace qx
