// The URL-filtering switches: the monitor as a whole, the monitor status of every user or of
// one, and the URL protection. Each asks the agent once and prints {"RESULT": "OK"} or
// {"RESULT": "FAILED"}; a failure is also logged at ERROR.
#pragma once

#include <string>

#include "kit/url_filtering_types.h"

namespace qx::url_filtering {

void changeMonitorStatus(bool enabled);
void changeMonitor(const UserFlagMap& statusByUser);
void changeMonitorByUser(const std::string& user, bool status);
void changeProtection(bool enabled);

}  // namespace qx::url_filtering
