// Network isolation of the computer through the agent's "CMD_NETWORK_INT" group: isolation on
// or off, forced isolation, exclusions kept while isolated, packet-filter rules. Every wrapper
// passes a result container and returns a kit result code.
#pragma once

#include <string>
#include <vector>

#include "kit/kit_handle.h"

namespace qx {

// {"OPT": 0 / 1, "VALUE": on}: isolation, forced isolation.
int setIsolation(KitHandle& handle, bool on);
int setForcedIsolation(KitHandle& handle, bool on);

// {"OPT": 2 / 3, "VALUE": the elements joined by "|"} (an empty list sends "").
int setIsolationProgramExclusions(KitHandle& handle, const std::vector<std::string>& programs);
int setIsolationThirdExclusions(KitHandle& handle, const std::vector<std::string>& exclusions);

// {"OPT": 5}: the answer's "RESULT_VALUE" text, unsplit, into output. 2 or 6 when the kit is
// not ready; 18 for any failed call, whatever the kit returned; 5 for an empty answer; 20 when
// "RESULT_VALUE" is missing or null. A non-string value raises the JSON library's type error.
int getIsolationProgramExclusions(KitHandle& handle, std::string& output);

// {"OPT": 7, "VALUE": rules}: the packet-filter rules, passed on unchanged.
int setDpifRules(KitHandle& handle, const std::string& rules);

}  // namespace qx
