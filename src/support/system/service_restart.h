// Restarting a service through the "service" command.
#pragma once

#include <string>

namespace qx {

// Restarts the service through the "service" command (without a shell) and tells whether
// the process id of processName changed, waiting up to `seconds` for it. Throws a coloured
// std::string on Darwin and for a caller that is not root; an empty service gives false.
bool restartService(const std::string& service, const std::string& processName, int seconds);

}  // namespace qx
