// Traces of the agent's protection agent (its file-resident driver): --protectionagent
// --debugtraces TRUE|FALSE asks the agent to switch them and prints whether it accepted.
#pragma once

namespace qx {

// Asks the agent to switch the traces on or off; prints {"RESULT": "OK"} when it accepted,
// {"RESULT": "FAILED"} otherwise (kit missing, uninitialised or refusing alike).
void ActivateProtectionAgentTraces(bool enable);

}  // namespace qx
