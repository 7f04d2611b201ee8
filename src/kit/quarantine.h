// The agent's quarantine ("CMD_QUARANTINE"): readers of items, files and exclusions, the
// exclusion lists, the send-to-maker switch and the actions on one blocked element. Every
// wrapper passes a result container and returns a kit result code.
#pragma once

#include <list>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"
#include "support/output/json_relay.h"

namespace qx {

// Readers: the parsed answer replaces *out whatever its JSON type; on a failed call *out is
// untouched. No emptiness test: an empty or malformed answer raises the JSON library's
// parse error, *out untouched.
int getAllQuarantine(KitHandle& handle, nlohmann::json* out);                 // "OPT" 1
int getAllRestoredItemsOfQuarantine(KitHandle& handle, nlohmann::json* out);  // "OPT" 3
int getDataInfoDiscard(KitHandle& handle, const std::string& infoDiscard,
                       nlohmann::json* out);                             // "OPT" 4
int getQuarantineFiles(KitHandle& handle, nlohmann::json* out);          // "OPT" 5
int removeQuarantineExclusions(KitHandle& handle, nlohmann::json* out);  // "OPT" 6
int getQuarantineExclusions(KitHandle& handle, nlohmann::json* out);     // "OPT" 7
// "INFODISCARDLIST": the identifiers in list order, empty texts and duplicates included.
int addExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                nlohmann::json* out);  // "OPT" 8
int setExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                nlohmann::json* out);  // "OPT" 9

// The same readers with the answer kept as checked text (checkKitAnswer), for the listings
// printed whole: same requests, traces, results and exceptions.
int getAllQuarantine(KitHandle& handle, JsonText* out);
int getAllRestoredItemsOfQuarantine(KitHandle& handle, JsonText* out);
int getDataInfoDiscard(KitHandle& handle, const std::string& infoDiscard, JsonText* out);
int getQuarantineFiles(KitHandle& handle, JsonText* out);
int removeQuarantineExclusions(KitHandle& handle, JsonText* out);
int getQuarantineExclusions(KitHandle& handle, JsonText* out);
int setExclusionInfoDiscardList(KitHandle& handle, const std::list<std::string>& infoDiscards,
                                JsonText* out);

// {"OPT": 10, "SEND_TO_TORVO": allowed}; the answer is not read.
int setAllowSendToTorvo(KitHandle& handle, bool allowed);

// {"OPT": operation, "BLAELEMENT": element (a copy, any JSON)}; the answer is not read.
int doQuarantineAction(KitHandle& handle, const nlohmann::json& element, unsigned operation);

// doQuarantineAction with a fixed operation; removeBlockedElements sends a null element.
int quarantineElementAction12(KitHandle& handle, const nlohmann::json& element);
int quarantineElementAction13(KitHandle& handle, const nlohmann::json& element);
int quarantineElementAction14(KitHandle& handle, const nlohmann::json& element);
int removeQuarantineElement(KitHandle& handle, const nlohmann::json& element);   // 15
int removeBlockedElements(KitHandle& handle);                                    // 16
int unblockQuarantineElement(KitHandle& handle, const nlohmann::json& element);  // 17
int reblockQuarantineElement(KitHandle& handle, const nlohmann::json& element);  // 18
int quarantineElementAction19(KitHandle& handle, const nlohmann::json& element);

}  // namespace qx
