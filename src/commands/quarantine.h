// The --quarantine family: the counters, the listings of the agent's quarantine, the actions
// on one blocked element and the automatic management of blocked items. Each function prints
// one document: the agent's answer, {"RESULT": ...} or an error object.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace qx {

enum class QuarantineFilterType : unsigned {
    kAll = 1,
    kNotRestored = 2,
    kRestored = 3,
    kItem = 4,  // one item by info-discard identifier
    kFiles = 5,
    kRemoveExclusions = 6,
    kExclusions = 7,
    kRestoredItem = 8,  // sets the exclusion list to the one identifier
};

enum class QuarantineActionType : unsigned {
    kRemoveBlockedElements = 0,
    kRemoveElement = 1,
    kUnblockElement = 2,
    kReblockElement = 3,
};

void showCounters();
// Listings 4 and 8 use the identifier; an empty one is refused before anything is sent.
void showQuarantine(QuarantineFilterType filter, const std::string& infoDiscard);
void runQuarantineAction(QuarantineActionType action, const std::string& fuid,
                         const std::string& infoDiscard);
void getBlaCfgMwAutoManagementEnabled();
void setBlaCfgMwAutoManagementEnabled(bool enabled);
void getBlaCfgMwAutoManagementDelayDays();
void setBlaCfgMwAutoManagementDelayDays(std::uint32_t days);

// The items of a quarantine answer that are not restored, in the library's iteration order:
// everything except objects whose "RESTORED" is null or true. A "RESTORED" of another kind
// raises the JSON library's type error.
nlohmann::json notRestoredItems(const nlohmann::json& items);

// The element object naming one blocked element: "FUID" and "INFODISCARD", each only when not
// empty; null when both are.
nlohmann::json quarantineElement(const std::string& fuid, const std::string& infoDiscard);

}  // namespace qx
