// The antivirus module: the agent's product paths, the antivirus exclusions, and the
// --antivirus family (the all-extensions switch and the configuration values). Each
// operation prints exactly one document.
#pragma once

namespace qx {

// The agent's product-paths answer as received (null for an empty one), or
// {"Result": "FAILED"}.
void showProductPaths();

// {"RESULT": [the excluded paths in the agent's order]}, or {"RESULT": "FAILED"}.
void getAntivirusExcludedPaths();

// Resident scanning of all extensions and resident local alerts: {"RESULT": "OK"} when the
// agent accepted, {"RESULT": "FAILED"} otherwise.
void changeResidentScanAllExtensions(bool value);
void changeResidentLocalAlerts(bool value);

}  // namespace qx
