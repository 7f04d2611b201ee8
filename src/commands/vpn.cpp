/*
 * The --vpn family: runVpn hands the command line to runSubCommand with the table of seven
 * sub-commands, and each runner reads and checks its own options, printing the family's refusal on
 * a bad one, before it calls one public operation. Each operation makes one agent call through
 * callKitChecked on the shared kit handle. It then turns the outcome into one printed document
 * with printActionOutcome or printDocumentOutcome and returns the status code. The three answers
 * shaped as countries share countryDocument, so a single country and each element of the list have
 * the same members.
 */
#include "commands/vpn.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "commands/handlers.h"
#include "commands/kit_outcome.h"
#include "commands/option_values.h"
#include "commands/sub_command_gate.h"
#include "kit/kit_handle.h"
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

// The error text every operation passes with its outcome, whatever the agent call failed on.
constexpr const char* kCannotGetValue = "Cannot get value.";

// nlohmann::json keeps object members sorted by key, so these print as CountryCity, CountryCode,
// CountryName in any case.
nlohmann::json countryDocument(const std::string& code, const std::string& name,
                               const std::string& city) {
    return {{"CountryCity", city}, {"CountryCode", code}, {"CountryName", name}};
}

// A country reader's call and document; the document is built after the call filled it.
template <typename Read>
ToolStatusCode printCountry(Read read) {
    // They start empty; the document is built from them whatever the outcome, and the outcome
    // passed with it chooses between that document and the error text.
    std::string countryCode, countryName, countryCity;
    const ToolStatusCode outcome =
        callKitChecked([&] { return read(countryCode, countryName, countryCity); });
    return printDocumentOutcome(outcome, kCannotGetValue,
                                countryDocument(countryCode, countryName, countryCity));
}

}  // namespace

// Every operation's records name the operation only, never its values.
ToolStatusCode Login(const std::string& user, const SecretBytes& password) {
    TRACE_LOG(DEBUG, "ENTER");
    const ToolStatusCode code = printActionOutcome(
        callKitChecked([&] { return vpnLogin(*getKitHandle(), user, password); }), kCannotGetValue);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode Start(const std::string& localUser, const std::string& country,
                     const std::string& city) {
    TRACE_LOG(DEBUG, "ENTER");
    // The request's country and city go in, but the printed document is built from the three
    // outputs the agent fills, not from the request's words.
    const ToolStatusCode code = printCountry(
        [&](std::string& countryCode, std::string& countryName, std::string& countryCity) {
            return vpnStart(*getKitHandle(), localUser, country, city, countryCode, countryName,
                            countryCity);
        });
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode Stop(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    const ToolStatusCode code = printActionOutcome(
        callKitChecked([&] { return vpnStop(*getKitHandle(), localUser); }), kCannotGetValue);
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetCurrentCountry(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    const ToolStatusCode code = printCountry(
        [&](std::string& countryCode, std::string& countryName, std::string& countryCity) {
            return vpnGetCurrentCountry(*getKitHandle(), localUser, countryCode, countryName,
                                        countryCity);
        });
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetCountries(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    // The list starts as an array, so an answer with no countries gives "CountryList": [] rather
    // than null; elements keep the agent's order.
    std::vector<VpnCountry> countries;
    const ToolStatusCode outcome =
        callKitChecked([&] { return vpnGetCountries(*getKitHandle(), localUser, countries); });
    nlohmann::json list = nlohmann::json::array();
    for (const VpnCountry& country : countries) {
        list.push_back(countryDocument(country.code, country.name, country.city));
    }
    const ToolStatusCode code =
        printDocumentOutcome(outcome, kCannotGetValue, {{"CountryList", std::move(list)}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetTrafficCounters(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    // Both start at 0 and go out as unsigned numbers in one document, under their own keys.
    unsigned consumed = 0;
    unsigned limit = 0;
    const ToolStatusCode outcome = callKitChecked(
        [&] { return vpnGetTrafficCounters(*getKitHandle(), localUser, consumed, limit); });
    const ToolStatusCode code = printDocumentOutcome(
        outcome, kCannotGetValue, {{"TrafficConsumed", consumed}, {"TrafficLimit", limit}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

ToolStatusCode GetStatus(const std::string& localUser) {
    TRACE_LOG(DEBUG, "ENTER");
    unsigned vpnStatus = 0;
    const ToolStatusCode outcome =
        callKitChecked([&] { return vpnGetStatus(*getKitHandle(), localUser, vpnStatus); });
    const ToolStatusCode code =
        printDocumentOutcome(outcome, kCannotGetValue, {{"Status", vpnStatus}});
    TRACE_LOG(DEBUG, "EXIT");
    return code;
}

namespace {

// The value of an option that must have one; false (and the family's refusal printed) when it
// is absent, the last word, or not UTF-8.
bool requiredValue(const CommandContext& context, const char* option, std::string& value) {
    const char* word = nullptr;
    // The same text is given for both refusals, so the printed error does not tell a missing value
    // from an unusable one.
    if (!readRequiredValue(context, option, kVpnInvalidInputParams, kVpnInvalidInputParams,
                           &word)) {
        return false;
    }
    // Copied into the caller's string, so the value no longer points into the command line.
    value = word;
    return true;
}

// The local user: the value of --user, or the empty text when it has none.
bool localUser(const CommandContext& context, std::string& user) {
    // Unlike requiredValue, nothing is refused for absence here; only a value that is not UTF-8
    // is, with the same family text.
    user = context.valueText("--user");
    if (!isValidUtf8(user)) {
        printError(status::kInvalidParameters, kVpnInvalidInputParams, 0);
        return false;
    }
    return true;
}

// Here --user is required, unlike the optional user of the other operations; the password is taken
// only after the user passed, so a missing user is the refusal printed.
void runLogin(const CommandContext& context) {
    std::string user;
    SecretBytes password;
    if (requiredValue(context, "--user", user) &&
        takeSecretValue(context, "--pass", kVpnInvalidInputParams, kVpnInvalidInputParams,
                        &password)) {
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
        // Start takes the local user first, then country and city, not in the order they were
        // read.
        Start(user, country, city);
    }
}

// One runner for each operation that needs only the local user; the operation is a template
// argument, so each table row gets its own function of the runner signature. The returned code is
// dropped, as the document is already printed.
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

// A sub-command the gate refuses ends the command as not allowed, where the watchdog family passes
// over it with kSkip.
void runVpn(const CommandContext& context) {
    runSubCommand(context, "--vpn", vpn::kVpnSubCommands, RefusedSubCommand::kNotAllowed);
}

}  // namespace qx
