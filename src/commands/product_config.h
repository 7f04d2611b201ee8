// The product configuration values: --productcfg with --masterid, --welcomeurlenabled or
// --customid, and --get or --set VALUE. A getter prints {"RESULT_VALUE": value}, a setter
// {"RESULT": "OK"}; a failure prints the error object with the converted kit code.
#pragma once

#include <cstdint>

#include "support/output/status.h"

namespace qx::product {

// Each returns the tool status code it printed (0 for success).
ToolStatusCode getMasterID();  // printed as the unsigned 32 bits of the agent's value
ToolStatusCode setMasterID(std::int32_t masterId);
ToolStatusCode getWelcomeUrlEnabled();
ToolStatusCode setWelcomeUrlEnabled(bool enabled);
ToolStatusCode showCustomID();
ToolStatusCode changeCustomID(std::uint32_t customId);

}  // namespace qx::product
