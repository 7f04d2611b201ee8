#include "commands/adiag.h"

#include <cstdint>
#include <limits>

#include "commands/adiag_names.h"
#include "commands/handlers.h"
#include "kit/kit_handle.h"
#include "kit/status.h"
#include "logging/trace_log.h"
#include "support/json/json_numbers.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_STATUS");

namespace qx {

namespace {

// Any id that is no unsigned 32-bit number maps beyond every table, to the fallback name.
constexpr std::uint32_t kNoId = std::numeric_limits<std::uint32_t>::max();

// Integers keep their low 32 bits; fractions are truncated toward zero. A floating value
// outside the 32-bit range, a boolean or any other JSON type is no id.
std::uint32_t readId(const nlohmann::json& value) {
    return jsonNumberAs<std::uint32_t>(value, JsonNumberFit::kWrap).value_or(kNoId);
}

// The member of an object, or null when missing.
nlohmann::json memberOrNull(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() ? *found : nlohmann::json();
}

// The list member of an object: null when missing or null (read as empty), the array itself
// when it is one; false when it has another type.
bool listMember(const nlohmann::json& object, const char* key, const nlohmann::json** list) {
    static const nlohmann::json kEmpty = nlohmann::json::array();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        *list = &kEmpty;
        return true;
    }
    *list = &*found;
    return found->is_array();
}

bool buildItems(const nlohmann::json& answer, nlohmann::json& items) {
    const nlohmann::json* list = nullptr;
    if (!listMember(answer, "ITEMS", &list)) {
        return false;
    }
    for (const nlohmann::json& element : *list) {
        if (!element.is_object()) {
            return false;
        }
        items.push_back({{"ID", adiagItemName(readId(memberOrNull(element, "ID")))},
                         {"STATUS", adiagStatusName(readId(memberOrNull(element, "STATUS")))},
                         {"ERROR_PERCENTAGE", memberOrNull(element, "ERROR_PERCENTAGE")}});
    }
    return true;
}

bool buildGroups(const nlohmann::json& answer, nlohmann::json& groups) {
    const nlohmann::json* list = nullptr;
    if (!listMember(answer, "GROUPS", &list)) {
        return false;
    }
    for (const nlohmann::json& element : *list) {
        const nlohmann::json* itemIds = nullptr;
        if (!element.is_object() || !listMember(element, "ITEMS", &itemIds)) {
            return false;
        }
        nlohmann::json itemNames = nlohmann::json::array();
        for (const nlohmann::json& id : *itemIds) {
            itemNames.push_back(adiagItemName(readId(id)));
        }
        groups.push_back({{"ID", adiagGroupName(readId(memberOrNull(element, "ID")))},
                          {"ERROR_PERCENTAGE", memberOrNull(element, "ERROR_PERCENTAGE")},
                          {"ITEMS", std::move(itemNames)}});
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> buildAdiagDocument(const nlohmann::json& answer) {
    // The agent answering success with an empty text leaves the answer null: empty lists.
    static const nlohmann::json kNoMembers = nlohmann::json::object();
    if (!answer.is_null() && !answer.is_object()) {
        return std::nullopt;
    }
    const nlohmann::json& source = answer.is_null() ? kNoMembers : answer;
    nlohmann::json items = nlohmann::json::array();
    nlohmann::json groups = nlohmann::json::array();
    if (!buildItems(source, items) || !buildGroups(source, groups)) {
        return std::nullopt;
    }
    return nlohmann::json{{"GLOBAL_PERCENTAGE", memberOrNull(source, "GLOBAL_PERCENTAGE")},
                          {"ITEMS", std::move(items)},
                          {"GROUPS", std::move(groups)}};
}

void showAdiagStatus() {
    nlohmann::json answer;
    if (getAdiag(*getKitHandle(), &answer) != 0) {
        TRACE_LOG(ERROR, "Error getting status");
        printJson({{"Result", "FAILED"}});
        return;
    }
    TRACE_LOG(DEBUG, "Show full adiag");
    const std::optional<nlohmann::json> document = buildAdiagDocument(answer);
    if (!document) {
        TRACE_LOG(ERROR, "Error parsing result data");
        printError(status::kParsingError, "Error parsing result data", 0);
        return;
    }
    printJson(*document);
}

void runAdiag(const CommandContext&) { showAdiagStatus(); }

}  // namespace qx
