// Protections on and off: --protections --enable|--disable NAME switches one of the agent's
// three protections ("av-protection", "tv-protection", "edr-protection") by its exact name.
#pragma once

#include <string>

namespace qx {

// Switch the named protection and print the outcome; an unknown name is refused with
// "The protection %s is not known" and the agent is not asked.
void enableProtection(const std::string& name);
void disableProtection(const std::string& name);

// {"PROTECTION": name, "RESULT": "OK"} when ok, else the InternalError object naming the
// protection and the value asked for (the agent's code is not shown).
void printProtectionResult(const std::string& name, bool enable, bool ok);

}  // namespace qx
