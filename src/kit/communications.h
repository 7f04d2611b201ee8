// Internet access and connectivity ("CMD_COMMUNICATIONS") and extended information
// ("CMD_EXT_INFO"). Each returns a kit result code; a JSON answer replaces *out whatever its
// type when not empty, an empty one leaves it and gives 0.
#pragma once

#include <cstdint>
#include <list>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// The answer's boolean "RESULT_VALUE"; missing or null gives 18 (InternalError). The answer
// is parsed even when empty: an empty answer raises the library's parse error.
int getInternetConnectionStatus(KitHandle& handle, bool* connected);
int getInternetAccessSettings(KitHandle& handle, nlohmann::json* out);
// Sends a copy of settings as "VALUE"; the answer is not read.
int setInternetAccessSettings(KitHandle& handle, const nlohmann::json& settings);

// "LIST_MALWARE_IDS" is always sent, an empty array for no ids.
int getMalwareNames(KitHandle& handle, nlohmann::json* out,
                    const std::list<std::uint32_t>& malwareIds);
int getConnectivityStatus(KitHandle& handle, nlohmann::json* out);

}  // namespace qx
