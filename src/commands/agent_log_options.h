// What the agent-log commands read from the command line: the area levels of --setloglevel
// and the numbers of --setlogsize and --setlognumfiles.
#pragma once

#include <optional>

#include "kit/agent_logs.h"

namespace qx::agent_logs {

// The areas --setloglevel sets, all at `level`: with a module list, each "|" piece as
// "<piece>_*" (an area list is then ignored); else, with an area list, each piece as it is;
// else "ALL" alone. A null list counts as absent; pieces go to the agent unchecked.
LogAreaLevels levelMap(unsigned level, const char* areaList, const char* moduleList);

// The strtol reading of a size or count: leading blanks and a sign, the digits up to the first
// other byte, 0 for a text without digits, then the low 32 bits ("-1" is 4294967295). nullopt
// for a number beyond 64 bits, which strtol cannot convert either.
std::optional<unsigned> logCountValue(const char* text);

}  // namespace qx::agent_logs
