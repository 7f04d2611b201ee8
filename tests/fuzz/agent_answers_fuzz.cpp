// The agent's answers as each family of kit wrappers reads them. The first input byte picks
// a reader, the rest are its answers (see support/scripted_kit.h). A reader may give any code
// and may raise the JSON library's exceptions (the dispatcher turns those into ParsingError);
// nothing else may leave it, and nothing may crash, hang or leak.
#include "support/fuzz_build.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/advanced_protection.h"
#include "kit/agent_information.h"
#include "kit/antivirus.h"
#include "kit/communications.h"
#include "kit/endpoint_actions.h"
#include "kit/kit_accessors.h"
#include "kit/network_isolation.h"
#include "kit/product_identity.h"
#include "kit/quarantine.h"
#include "kit/reports.h"
#include "kit/scheduled_analyses.h"
#include "kit/setting_values.h"
#include "kit/status.h"
#include "kit/updates.h"
#include "kit/url_filtering_queries.h"
#include "kit/user_interface.h"
#include "kit/vpn.h"
#include "support/scripted_kit.h"

namespace {

using qx::KitHandle;
using Reader = std::function<void(KitHandle&)>;

// Wraps a reader that fills a value through a pointer; the value starts value-initialised and the
// return code is dropped, since any code is allowed. Where a reader is overloaded, the explicit T
// picks one form, so entries such as getEDRActuationMode appear twice to cover both the plain and
// the std::optional result.
template <typename T>
Reader into(int (*read)(KitHandle&, T*)) {
    return [read](KitHandle& kit) {
        T out{};
        read(kit, &out);
    };
}

// The same wrapper for readers that fill a reference.
template <typename T>
Reader intoRef(int (*read)(KitHandle&, T&)) {
    return [read](KitHandle& kit) {
        T out{};
        read(kit, out);
    };
}

// The same for readers that also take a user name, always "user".
template <typename T>
Reader userRead(int (*read)(KitHandle&, const std::string&, T&)) {
    return [read](KitHandle& kit) {
        T out{};
        read(kit, "user", out);
    };
}

// Built once and kept; the position of each entry is what a first input byte selects, so inserting
// or reordering entries changes which reader the saved corpus inputs drive.
const std::vector<Reader>& readers() {
    static const std::vector<Reader> table = {
        // Advanced protections.
        into(&qx::getTalveraEnabled),
        into(&qx::getEventAgEnabled),
        into(&qx::getGlobalAudit),
        into<unsigned>(&qx::getEDRActuationMode),
        into<std::optional<unsigned>>(&qx::getEDRActuationMode),
        into<std::string>(&qx::getEDR_EvtDetVersion),
        into<std::optional<std::string>>(&qx::getEDR_EvtDetVersion),
        // Antivirus.
        into(&qx::getAntivirusEnabled),
        into(&qx::getResidentScanCompressedFiles),
        into(&qx::getResidentScanAllExtensions),
        into(&qx::getResidentLocalAlerts),
        into<std::vector<std::string>>(&qx::getExclusionsPathList),
        into<std::optional<std::vector<std::string>>>(&qx::getExclusionsPathList),
        into<std::vector<std::string>>(&qx::getExtensionsExclusionsList),
        into<std::optional<std::vector<std::string>>>(&qx::getExtensionsExclusionsList),
        into(&qx::getAntivirusCfgAskToUser),
        into(&qx::getAntivirusCfgOnAccessAlertTime),
        into(&qx::getAntivirusCfgBlaAutoManagementDelayDays),
        into(&qx::getProductMasterId),
        into(&qx::getProductWelcomeUrlEnabled),
        [](KitHandle& kit) {
            std::string out;
            // Reads one base value by command name and number, with the string written through a
            // pointer.
            qx::getBaseValueString(kit, "CMD_PRODUCT", 1, &out);
        },
        // Communications.
        into(&qx::getInternetConnectionStatus),
        into(&qx::getInternetAccessSettings),
        into(&qx::getConnectivityStatus),
        [](KitHandle& kit) {
            nlohmann::json out;
            // The three numbers are the names asked for, so the answer has to be matched against a
            // non-empty list.
            qx::getMalwareNames(kit, &out, {1, 2, 3});
        },
        // Endpoint actions.
        [](KitHandle& kit) {
            std::vector<qx::ProcessRecord> out;
            // A fixed 32-hex-digit MD5 text, so only the agent's answer varies between runs.
            qx::getProcessByMD5(kit, "0123456789abcdef0123456789abcdef", out);
        },
        [](KitHandle& kit) {
            std::vector<qx::ProcessRecord> out;
            // Fixed addresses and numbers; only the answer parsing is under test.
            qx::getProcessByNetworkConnection(kit, "10.0.0.1", "10.0.0.2", 1, 1, 1, 2, 3, out);
        },
        [](KitHandle& kit) {
            std::vector<std::string> out;
            qx::getFilesByMD5(kit, "0123456789abcdef0123456789abcdef", out);
        },
        [](KitHandle& kit) {
            std::string out;
            // Fixed hash and path; the quarantine result comes back in out.
            qx::moveFileToQuarantine(kit, "0123456789abcdef0123456789abcdef", "/tmp/x", out);
        },
        intoRef(&qx::getXDRStatus),
        // Isolation and product identity.
        intoRef(&qx::getIsolationProgramExclusions),
        intoRef(&qx::getCustomID),
        intoRef(&qx::getCustomerId),
        intoRef(&qx::getClientId),
        intoRef(&qx::getDeviceId),
        // Quarantine.
        into<nlohmann::json>(&qx::getAllQuarantine),
        into<nlohmann::json>(&qx::getAllRestoredItemsOfQuarantine),
        into<nlohmann::json>(&qx::getQuarantineFiles),
        into<nlohmann::json>(&qx::removeQuarantineExclusions),
        into<nlohmann::json>(&qx::getQuarantineExclusions),
        into<qx::JsonText>(&qx::getAllQuarantine),
        into<qx::JsonText>(&qx::getQuarantineExclusions),
        [](KitHandle& kit) {
            nlohmann::json out;
            // Asks about one fixed id.
            qx::getDataInfoDiscard(kit, "id", &out);
        },
        // Reports.
        [](KitHandle& kit) {
            nlohmann::json out;
            // Statistics for a single fixed selector value.
            qx::getStatistics(kit, &out, 1);
        },
        into(&qx::getQuarantineCounters),
        [](KitHandle& kit) {
            nlohmann::json out;
            // An empty list and empty strings here, and a non-empty list, field name and value in
            // getReportsText below, so both ways of building the request are driven.
            qx::getReports(kit, &out, 1, 0, 0, 10, {}, "", "");
        },
        [](KitHandle& kit) {
            qx::JsonText out;
            // This printer writes to standard output, which the caller redirects into a sink.
            qx::getReportsText(kit, &out, 1, 0, 0, 10, {1}, "NAME", "x");
        },
        // Scheduled analyses.
        intoRef<nlohmann::json>(&qx::GetAllScheduledAnalysis),
        intoRef<qx::JsonText>(&qx::GetAllScheduledAnalysis),
        [](KitHandle& kit) {
            nlohmann::json out;
            // A one-field request; the answer is returned in out.
            qx::AddChangeScheduledAnalysis(kit, {{"ACTION", 1}}, out);
        },
        // Setting values.
        [](KitHandle& kit) {
            nlohmann::json value;
            // The two setting readers use different failure modes, kKitCode here and
            // kInternalError below, so both failure paths are reached.
            qx::readSettingValue(kit, {{"CMD", "X"}}, "VALUE", qx::CallFailure::kKitCode, "fuzz",
                                 &value);
        },
        [](KitHandle& kit) {
            bool value = false;
            // A bool target, so answers whose value is not a boolean go down the conversion path.
            qx::readSettingBool(kit, {{"CMD", "X"}}, "VALUE", qx::CallFailure::kInternalError,
                                "fuzz", &value);
        },
        // Status.
        into(&qx::getStatus),
        into(&qx::getModulesInfo),
        into(&qx::getProductInfo),
        into(&qx::getProductGenericInfo),
        into(&qx::getProductPaths),
        into(&qx::getWhiteLabel),
        into(&qx::getAdiag),
        [](KitHandle& kit) { qx::translate(kit, "text"); },
        [](KitHandle& kit) {
            std::map<std::string, std::string> table;
            qx::getTranslates(kit, &table);
        },
        [](KitHandle& kit) {
            std::string value;
            qx::getVolatileData(kit, "name", &value);
        },
        [](KitHandle&) {
            // The handle goes unused: every call here is made on the CAgentInformation built in
            // the lambda, and each result is left unchecked.
            qx::CAgentInformation information;
            bool activated = false;
            bool running = false;
            std::uint64_t number = 0;
            std::string text;
            information.isEngineDaemonRunning();
            information.getProductId(&number);
            information.getProductMuid(&text);
            information.getProductVersion(&text);
            information.getTalveraState(&activated, &running);
            information.getSignatureUpdateDate(&number);
        },
        // Updates.
        into<std::uint64_t>(&qx::getLasSigUpdateDate),
        into<std::optional<std::uint64_t>>(&qx::getLasSigUpdateDate),
        into(&qx::getSigFiles),
        // URL filtering.
        intoRef(&qx::getUrlFilteringProtectionStatus),
        intoRef(&qx::getUrlFilteringMonitorEnabled),
        intoRef(&qx::getUrlFilteringMonitorStatus),
        intoRef(&qx::getUrlFilteringDenyUnconfiguredCategories),
        intoRef(&qx::get_url_filtering_get_config),
        intoRef(&qx::getUrlFilteringMalwareUrlWhitelist),
        intoRef(&qx::getUrlFilteringMonitorUrlWhitelist),
        intoRef(&qx::getUrlFilteringMonitorUrlBlacklist),
        intoRef(&qx::getUrlFilteringDeactivatedIntervals),
        [](KitHandle& kit) {
            qx::CategoryNumbers malware;
            qx::CategoryNumbers phishing;
            qx::getUrlFilteringCategories(kit, malware, phishing);
        },
        [](KitHandle& kit) {
            qx::CategoryActionMap out;
            bool read = false;
            qx::getUrlFilteringActionCategories(kit, out, &read);
        },
        [](KitHandle& kit) {
            qx::UrlFilteringCounters out;
            // One category keyed "1" with a SINCE of 1, while the next reader gets an empty
            // selection.
            qx::get_url_filtering_categories_counters(kit, "user", {{{"1", {{"SINCE", 1}}}}}, out);
        },
        [](KitHandle& kit) {
            qx::UrlFilteringCounters out;
            qx::getUrlFilteringMalwarePhisingCounters(kit, "user", {}, out);
        },
        // User interface.
        intoRef(&qx::getAgentPath),
        into(&qx::getUIEnabled),
        into(&qx::getScanRefreshInterval),
        // VPN.
        [](KitHandle& kit) {
            std::string code, name, city;
            // Fixed country and city; the three strings receive what the agent answers.
            qx::vpnStart(kit, "user", "ES", "Madrid", code, name, city);
        },
        [](KitHandle& kit) {
            std::string code, name, city;
            qx::vpnGetCurrentCountry(kit, "user", code, name, city);
        },
        [](KitHandle& kit) {
            std::vector<qx::VpnCountry> countries;
            qx::vpnGetCountries(kit, "user", countries);
        },
        [](KitHandle& kit) {
            unsigned consumed = 0;
            unsigned limit = 0;
            qx::vpnGetTrafficCounters(kit, "user", consumed, limit);
        },
        userRead(&qx::vpnGetStatus),
    };
    // With fewer than 256 entries, several first bytes reach each reader: byte 0 and the byte
    // equal to the table size both pick getTalveraEnabled.
    return table;
}

}  // namespace

// Empty input has no selector byte; returning -1 tells libFuzzer to keep it out of the corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return -1;
    }
    const std::vector<Reader>& table = readers();
    // The modulo keeps any byte inside the table.
    const Reader& reader = table[data[0] % table.size()];
    // The remaining bytes become the scripted answers, installed before the kit handle is taken,
    // so the reader sees only this input's answers.
    qx::fuzz::installScriptedKit(
        qx::fuzz::splitAnswers(std::string(reinterpret_cast<const char*>(data) + 1, size - 1)));
    // Report printers (getReportsText relays straight to standard output) write into a sink.
    std::ostringstream sink;
    // The old buffer is kept so standard output can be put back once the reader returns.
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    try {
        // JSON exceptions are the only ones caught; anything else leaves the function and is
        // reported as a finding.
        reader(*qx::getKitHandle());
    } catch (const nlohmann::json::exception&) {
    }
    // Restored after the catch, so a JSON exception still puts the real buffer back.
    std::cout.rdbuf(saved);
    // Removed after each input so the next input starts with no answers left over.
    qx::fuzz::removeScriptedKit();
    return 0;
}
