// The agent's scheduled analyses ("CMD_SCHEDULED_SCAN"): its requests carry "ACTION" (0 add,
// 1 change, 2 remove, 3 list) and no "OPT". Each wrapper returns a kit result code.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"
#include "support/output/json_relay.h"

namespace qx {

// Sends the caller's request unchanged (the caller puts in "CMD", "ACTION" and the settings).
// On success a non-empty answer replaces `result`, whatever its JSON type; an empty one is
// traced as a warning and leaves it. Malformed answer text raises the JSON library's error.
int AddChangeScheduledAnalysis(KitHandle& handle, const nlohmann::json& request,
                               nlohmann::json& result);

// {"ACTION": 2, "ID": identifier}; the answer is not read.
int RemoveScheduledAnalysis(KitHandle& handle, const std::string& identifier);

// {"ACTION": 3}; the answer as AddChangeScheduledAnalysis reads it (an empty one is traced as
// an error, still returning 0).
int GetAllScheduledAnalysis(KitHandle& handle, nlohmann::json& output);

// The same two with the answer kept as checked text (checkKitAnswer), for printing it whole.
int AddChangeScheduledAnalysis(KitHandle& handle, const nlohmann::json& request, JsonText& result);
int GetAllScheduledAnalysis(KitHandle& handle, JsonText& output);

}  // namespace qx
