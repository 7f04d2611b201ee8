// The white mark command: --whitemark --change --id ID [--file PATH] asks the agent to change
// the white mark and prints whether it accepted.
#pragma once

#include <string>

namespace qx::whitemark {

// Sends the change; prints {"RESULT": "OK"} when the agent accepted it and
// {"RESULT": "FAILED"} for any failure (kit missing, uninitialised or refusing alike).
void change(const std::string& id, const std::string& filePath);

}  // namespace qx::whitemark
