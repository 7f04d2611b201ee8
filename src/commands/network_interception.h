// The agent's network isolation and interception switches: isolation on or off, the programs and
// friend processes that stay reachable while isolated, the interception log switch and the
// packet-filter rules. Each operation sends one request and prints {"RESULT": "OK"} when the
// agent accepted it, {"RESULT": "FAILED"} for any failure (kit missing or refusing alike).
#pragma once

#include <string>
#include <vector>

namespace qx {

void activateTraces(bool enable);
void isolate(bool enable);
// The items are sent joined by "|"; an empty list sends the empty text.
void changeIsolationProgramExclusions(const std::vector<std::string>& programs);
void changeIsolationThirdExclusions(const std::vector<std::string>& processes);
void changeDpifRules(const std::string& rules);

}  // namespace qx
