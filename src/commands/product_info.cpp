#include "commands/product_info.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "kit/advanced_protection.h"
#include "kit/antivirus.h"
#include "kit/network_isolation.h"
#include "kit/product_identity.h"
#include "kit/status.h"
#include "kit/updates.h"
#include "logging/trace_log.h"
#include "support/files/install_files.h"
#include "support/json/json_numbers.h"
#include "support/output/result_printer.h"
#include "support/text/date_format.h"

// The report belongs to the front end: it logs under the front end's area.
QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

using nlohmann::json;

// The object member `key` of `parent`, or null when parent is no object or lacks it.
const json* memberOf(const json* parent, const char* key) {
    if (parent == nullptr || !parent->is_object()) {
        return nullptr;
    }
    const auto found = parent->find(key);
    return found == parent->end() ? nullptr : &*found;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

const char* actuationModeName(unsigned mode) {
    switch (mode) {
        case 0:
            return "No detect";
        case 1:
            return "Audit";
        case 2:
            return "Block";
        default:
            return nullptr;
    }
}

// One protection of the report: where its three values come from.
struct ProtectionSource {
    const char* reportKey;
    const char* statusKey;   // in the status answer (its spelling, not the report's)
    const char* modulesKey;  // in the modules answer
};

const ProtectionSource kProtections[] = {
    {"AV", "AV", "MODAV_ENABLED"},
    {"TV", "TALVERA", "TALVERA_ENABLED"},
    {"WEB_ACCESS_CONTROL", "WEB_ACCES_CONTROL", "PARENTALCON_ENABLED"},
    {"WEB_PROTECTION", "WEB_PROTECTION", "URLFILTERING_ENABLED"},
};

class ProductReport {
  public:
    ProductReport(KitHandle& kit, const std::string& buildChangeset)
        : m_kit(kit), m_buildChangeset(buildChangeset) {}

    json build() {
        json generic;
        if (!succeeded([&] { return getProductGenericInfo(m_kit, &generic); }) ||
            !generic.is_object()) {
            // Nothing is known about the product: the report is the result alone.
            return {{"RESULT", "FAILED"}};
        }
        addGenericMembers(generic);
        addProductName();
        addIdentity();
        addEventAgentMembers();
        addExclusionList("Excluded path list", [&](std::optional<std::vector<std::string>>* out) {
            return getExclusionsPathList(m_kit, out);
        });
        addExclusionList("Excluded extensions list",
                         [&](std::optional<std::vector<std::string>>* out) {
                             return getExtensionsExclusionsList(m_kit, out);
                         });
        m_report["ProductBuild"] = m_buildChangeset;
        addLastUpdate();
        addProtections();
        m_report["RESULT"] = m_complete ? "OK" : "FAILED";
        return m_report;
    }

  private:
    // The call worked and its answer could be read; an answer the JSON library refused
    // counts as a failed call.
    template <typename Call>
    static bool succeeded(Call call) {
        return callKitChecked(call) == status::kSuccess;
    }

    // A member the agent was asked for but did not give.
    void missing() { m_complete = false; }

    // "ID" and "TYPE" as decimal text of a 32-bit unsigned number, the others as strings;
    // absent or null members are left out, members of another type too and mark a failure.
    void addGenericMembers(const json& generic) {
        const struct {
            const char* answerKey;
            const char* reportKey;
            bool isNumber;
        } members[] = {
            {"ID", "ProductID", true},     {"VERSION", "ProductVersion", false},
            {"TYPE", "ProductType", true}, {"MUID", "Muid", false},
            {"LANG", "Lang", false},       {"COUNTRY", "Country", false},
        };
        for (const auto& member : members) {
            const json* value = memberOf(&generic, member.answerKey);
            if (value == nullptr || value->is_null()) {
                continue;
            }
            if (member.isNumber) {
                const auto number = jsonNumberAs<unsigned>(*value, JsonNumberFit::kRefuse);
                if (number) {
                    m_report[member.reportKey] = std::to_string(*number);
                } else {
                    missing();
                }
            } else if (value->is_string()) {
                m_report[member.reportKey] = *value;
            } else {
                missing();
            }
        }
    }

    void addProductName() {
        json whiteLabel;
        const json* name = nullptr;
        if (succeeded([&] { return getWhiteLabel(m_kit, &whiteLabel); })) {
            name = memberOf(memberOf(memberOf(&whiteLabel, "LANGUAGES"), "eng"),
                            "STRING_IDS_PRODUCT_LONGNAME");
        }
        if (name != nullptr && name->is_string()) {
            m_report["ProductName"] = *name;
        } else {
            missing();
        }
    }

    void addIdentity() {
        unsigned customId = 0;
        if (succeeded([&] { return getCustomID(m_kit, customId); })) {
            m_report["CustomID"] = std::to_string(customId);
        } else {
            missing();
        }
        std::string customerId;
        if (succeeded([&] { return getCustomerId(m_kit, customerId); })) {
            m_report["CustomerID"] = customerId;
        } else {
            missing();
        }
        std::string deviceId;
        if (succeeded([&] { return getDeviceId(m_kit, deviceId); })) {
            m_report["DeviceID"] = deviceId;
        } else {
            missing();
        }
    }

    // The EDR values are asked for only when the event agent is on; off, they are empty. The
    // event agent's own answer never marks a failure: a failed query reads as off.
    void addEventAgentMembers() {
        bool eventAgentOn = false;
        succeeded([&] { return getEventAgEnabled(m_kit, &eventAgentOn); });
        if (!eventAgentOn) {
            m_report["EDR Actuation Mode"] = "";
            m_report["EvtDet version"] = "";
            return;
        }
        std::optional<unsigned> mode;
        if (succeeded([&] { return getEDRActuationMode(m_kit, &mode); }) && mode) {
            const char* name = actuationModeName(*mode);
            m_report["EDR Actuation Mode"] = name != nullptr ? name : std::to_string(*mode);
        } else {
            missing();
        }
        std::optional<std::string> version;
        if (succeeded([&] { return getEDR_EvtDetVersion(m_kit, &version); }) && version) {
            m_report["EvtDet version"] = *version;
        } else {
            missing();
        }
    }

    // An empty list is no member, and no failure either.
    template <typename Query>
    void addExclusionList(const char* reportKey, Query query) {
        std::optional<std::vector<std::string>> list;
        if (!succeeded([&] { return query(&list); }) || !list) {
            missing();
            return;
        }
        if (!list->empty()) {
            m_report[reportKey] = *list;
        }
    }

    void addLastUpdate() {
        std::optional<std::uint64_t> seconds;
        std::optional<std::string> date;
        if (succeeded([&] { return getLasSigUpdateDate(m_kit, &seconds); }) && seconds) {
            date = formatLocalDateTime(*seconds);
        }
        if (date) {
            m_report["LastUpdate"] = *date;
        } else {
            missing();
        }
    }

    void addProtections() {
        json status;
        if (!succeeded([&] { return getStatus(m_kit, &status); }) || !status.is_object()) {
            TRACE_LOG_AS("showProductInfo", ERROR, "Error getting status");
            missing();
            return;
        }
        json modules;
        if (!succeeded([&] { return getModulesInfo(m_kit, &modules); }) || !modules.is_object()) {
            TRACE_LOG_AS("showProductInfo", ERROR, "Error getting modules");
            missing();
            return;
        }
        json protections = json::object();
        for (const ProtectionSource& source : kProtections) {
            json protection = json::object();
            const json* state = memberOf(&status, source.statusKey);
            addFlag(protection, "enabled", memberOf(state, "ACTIVATED"));
            addFlag(protection, "running", memberOf(state, "RUNNING"));
            addFlag(protection, "available", memberOf(&modules, source.modulesKey));
            protections[source.reportKey] = protection;
        }
        // Its return code is not tested: without exclusions there is simply no member.
        std::string excludedProcesses;
        succeeded([&] { return getIsolationProgramExclusions(m_kit, excludedProcesses); });
        protections["ISOLATION"] = isolation(status, excludedProcesses);
        m_report["Protections"] = protections;
    }

    // A boolean of the agent's answers as the text "true" or "false"; anything else is left
    // out and marks a failure.
    void addFlag(json& protection, const char* key, const json* value) {
        if (value != nullptr && value->is_boolean()) {
            protection[key] = boolText(value->get<bool>());
        } else {
            missing();
        }
    }

    // The agent's own values when it gave both; without an ISOLATION entry (or without either
    // value) the protection counts as off.
    json isolation(const json& status, const std::string& excludedProcesses) {
        json result = json::object();
        const json* entry = memberOf(&status, "ISOLATION");
        if (entry != nullptr && !entry->is_null() && !entry->is_object()) {
            missing();
        } else {
            const json* running = memberOf(entry, "RUNNING");
            const json* activated = memberOf(entry, "ACTIVATED");
            const bool given = running != nullptr && !running->is_null() && activated != nullptr &&
                               !activated->is_null();
            result["running"] = given ? *running : json(false);
            result["enabled"] = given ? *activated : json(false);
        }
        if (!excludedProcesses.empty()) {
            result["Excluded processes"] = excludedProcesses;
        }
        return result;
    }

    KitHandle& m_kit;
    const std::string m_buildChangeset;
    json m_report = json::object();
    bool m_complete = true;
};

}  // namespace

json buildProductInfo(KitHandle& kit, const std::string& buildChangeset) {
    return ProductReport(kit, buildChangeset).build();
}

void showProductInfo() {
    TRACE_LOG(DEBUG, "ENTER");
    printJson(buildProductInfo(*getKitHandle(), getBuildChangeset()));
    TRACE_LOG(DEBUG, "EXIT");
}

void runInfo(const CommandContext&) { showProductInfo(); }

}  // namespace qx
