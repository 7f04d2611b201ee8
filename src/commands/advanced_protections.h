// Advanced protections: --advancedprotections --globalaudit reads or switches the agent's
// global audit setting. Both operations print one document and never an error object.
#pragma once

namespace qx {

// {"RESULT": true or false}, or {"RESULT": "FAILED"} when it cannot be read.
void showGlobalAudit();

// {"RESULT": "OK"} when the agent accepted, {"RESULT": "FAILED"} otherwise.
void changeGlobalAudit(bool value);

}  // namespace qx
