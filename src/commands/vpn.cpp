#include "commands/vpn.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_handle.h"
#include "kit/kit_request.h"
#include "kit/vpn.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/text/utf8.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_VPN");

namespace qx {

namespace vpn {

namespace {

// The text the family answers a missing or unusable option of a sub-command with.
constexpr const char* kVpnInvalidInputParams = "Invalid input params";

// Runs one wrapper call. A malformed answer the JSON library refuses counts as a parsing
// error, like a well-formed answer without the expected members. The library's message is
// not traced: nothing of a VPN exchange reaches the log.
template <typename Call>
int callVpnWrapper(Call call) {
    try {
        return call(*getKitHandle());
    } catch (const nlohmann::json::exception&) {
        TRACE_LOG(ERROR, "Invalid answer from the agent");
        return kKitParsingError;
    }
}

// Prints the error object of a failed code, or the success document; returns the code.
ToolStatusCode finish(int kitCode, const nlohmann::json& document) {
    const ToolStatusCode code = convertKitErrorCode(static_cast<std::uint32_t>(kitCode));
    if (code != status::kSuccess) {
        printError(code, "Cannot get value.", 0);
    } else if (document.is_null()) {
        printResultOk();
    } else {
        printJson(document);
    }
    return code;
}

nlohmann::json countryDocument(const std::string& code, const std::string& name,
                               const std::string& city) {
    return {{"CountryCity", city}, {"CountryCode", code}, {"CountryName", name}};
}

}  // namespace

// Every operation's records name the operation only, never its values.
ToolStatusCode Login(const std::string& user, const std::string& password) {
    TRACE_LOG(DEBUG, "ENTER");
    const int rc = callVpnWrapper([&](KitHandle& kit) { return vpnLogin(kit, user, password); });
    const ToolStatusCode code = finish(rc, nullptr);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode Start(const std::string& localUser, const std::string& country,
                     const std::string& city) {
    TRACE_LOG(DEBUG, "ENTER");
    std::string countryCode, countryName, countryCity;
    const int rc = callVpnWrapper([&](KitHandle& kit) {
        return vpnStart(kit, localUser, country, city, countryCode, countryName, countryCity);
    });
    const ToolStatusCode code = finish(rc, countryDocument(countryCode, countryName, countryCity));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode Stop(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    const int rc = callVpnWrapper([&](KitHandle& kit) { return vpnStop(kit, localUser); });
    const ToolStatusCode code = finish(rc, nullptr);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetCurrentCountry(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    std::string countryCode, countryName, countryCity;
    const int rc = callVpnWrapper([&](KitHandle& kit) {
        return vpnGetCurrentCountry(kit, localUser, countryCode, countryName, countryCity);
    });
    const ToolStatusCode code = finish(rc, countryDocument(countryCode, countryName, countryCity));
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetCountries(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    std::vector<VpnCountry> countries;
    const int rc =
        callVpnWrapper([&](KitHandle& kit) { return vpnGetCountries(kit, localUser, countries); });
    nlohmann::json list = nlohmann::json::array();
    for (const VpnCountry& country : countries) {
        list.push_back(countryDocument(country.code, country.name, country.city));
    }
    const ToolStatusCode code = finish(rc, {{"CountryList", std::move(list)}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetTrafficCounters(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    unsigned consumed = 0;
    unsigned limit = 0;
    const int rc = callVpnWrapper(
        [&](KitHandle& kit) { return vpnGetTrafficCounters(kit, localUser, consumed, limit); });
    const ToolStatusCode code =
        finish(rc, {{"TrafficConsumed", consumed}, {"TrafficLimit", limit}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetStatus(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    unsigned vpnStatus = 0;
    const int rc =
        callVpnWrapper([&](KitHandle& kit) { return vpnGetStatus(kit, localUser, vpnStatus); });
    const ToolStatusCode code = finish(rc, {{"Status", vpnStatus}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

namespace {

// The value of an option that must have one; false (and the family's refusal printed) when it
// is absent, the last word, or not UTF-8.
bool requiredValue(const CommandContext& context, const char* option, std::string& value) {
    const char* word = context.value(option);
    if (word == nullptr || !isValidUtf8(word)) {
        printError(status::kInvalidParameters, kVpnInvalidInputParams, 0);
        return false;
    }
    value = word;
    return true;
}

// The local user: the value of --user, or the empty text when it has none.
bool localUser(const CommandContext& context, std::string& user) {
    const char* word = context.value("--user");
    user = word != nullptr ? word : "";
    if (!isValidUtf8(user)) {
        printError(status::kInvalidParameters, kVpnInvalidInputParams, 0);
        return false;
    }
    return true;
}

void runLogin(const CommandContext& context) {
    std::string user;
    std::string password;
    if (requiredValue(context, "--user", user) && requiredValue(context, "--pass", password)) {
        Login(user, password);
    }
}

void runStart(const CommandContext& context) {
    std::string country;
    std::string city;
    std::string user;
    // Both required options are looked at before the optional one, so a missing one wins.
    if (requiredValue(context, "--country", country) && requiredValue(context, "--city", city) &&
        localUser(context, user)) {
        Start(user, country, city);
    }
}

template <ToolStatusCode (*Operation)(const std::string&)>
void runForLocalUser(const CommandContext& context) {
    std::string user;
    if (localUser(context, user)) {
        Operation(user);
    }
}

const std::vector<SubCommand> kVpnSubCommands = {
    {"--login", false, &runLogin},
    {"--start", false, &runStart},
    {"--stop", false, &runForLocalUser<Stop>},
    {"--getcurrentcountry", false, &runForLocalUser<GetCurrentCountry>},
    {"--getcountrylist", false, &runForLocalUser<GetCountries>},
    {"--gettrafficcounters", false, &runForLocalUser<GetTrafficCounters>},
    {"--getstatus", false, &runForLocalUser<GetStatus>},
};

}  // namespace

}  // namespace vpn

void runVpn(const CommandContext& context) {
    runSubCommand(context, "--vpn", vpn::kVpnSubCommands, RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
