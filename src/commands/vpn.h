// The VPN commands: --vpn with --login, --start, --stop, --getcurrentcountry, --getcountrylist,
// --gettrafficcounters or --getstatus. Each operation asks the agent once and prints one
// document: the answer's values, {"RESULT": "OK"}, or the error object "Cannot get value.".
#pragma once

#include <string>

#include "support/crypto/secret.h"
#include "support/output/status.h"

namespace qx::vpn {

// Each returns the tool status code it printed (0 for success). No trace, message or
// output ever holds the password, the user or any other value of the request.
ToolStatusCode Login(const std::string& user, const SecretBytes& password);
ToolStatusCode Start(const std::string& localUser, const std::string& country,
                     const std::string& city);
ToolStatusCode Stop(const std::string& localUser);
ToolStatusCode GetCurrentCountry(const std::string& localUser);
ToolStatusCode GetCountries(const std::string& localUser);
ToolStatusCode GetTrafficCounters(const std::string& localUser);
ToolStatusCode GetStatus(const std::string& localUser);

}  // namespace qx::vpn
