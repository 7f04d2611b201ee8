// Product, status and information queries: the agent's status, modules, product description
// and paths, white label, auto-diagnostic, translations, alerts and volatile values. Each
// returns a kit result code (translate returns text); outputs change only on success.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"

namespace qx {

// JSON getters: a non-empty answer replaces *out whatever its JSON type; an empty one leaves
// it and gives 0.
int getStatus(KitHandle& handle, nlohmann::json* out);              // "CMD_GET_STATUS"
int getModulesInfo(KitHandle& handle, nlohmann::json* out);         // "CMD_MODULES"
int getProductInfo(KitHandle& handle, nlohmann::json* out);         // "CMD_PRODUCT" 0
int getProductGenericInfo(KitHandle& handle, nlohmann::json* out);  // "CMD_PRODUCT" 1
int getProductPaths(KitHandle& handle, nlohmann::json* out);        // "CMD_PRODUCT" 2
int getWhiteLabel(KitHandle& handle, nlohmann::json* out);          // "CMD_WHITEMARK" 0
int getAdiag(KitHandle& handle, nlohmann::json* out);               // "TOOLS_UTILS" 6

// "CMD_TRANSLATES". setLanguage passes no result container.
int setLanguage(KitHandle& handle, const std::string& language);
// The answer's "TRANS_STRING", or text itself on any failure or when the answer lacks it.
std::string translate(KitHandle& handle, const std::string& text);
// Adds or replaces the answer's members in *table; other entries stay. Members stored before
// a malformed one stay stored when the library's exception leaves.
int getTranslates(KitHandle& handle, std::map<std::string, std::string>* table);

// "CMD_ALERTS" 0; no result container.
int discardAlert(KitHandle& handle, std::uint64_t alertId, unsigned responseType);

// "CMD_VOLATILE_DATA": the name is sent as both "MODULE_NAME" and "DATA_KEY". getVolatileData
// gives 0 with *value unchanged when the answer is empty or not an object.
int setVolatileData(KitHandle& handle, const std::string& name, const std::string& value);
int getVolatileData(KitHandle& handle, const std::string& name, std::string* value);

}  // namespace qx
