/*
 * Wraps the agent's "CMD_VPN" operations. Every request carries its operation number, and all but
 * login also carry "LocalUser". Login and stop discard the answer. Each reader sends through
 * readAnswer, which turns a non-empty answer into JSON, then picks members with member() and
 * unsignedMember() and checks their types. Only vpnGetCountries writes outputs one element at a
 * time; the others write all outputs together only after every member checked out.
 */
#include "kit/vpn.h"

#include <optional>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kVpnCommand = "CMD_VPN";

// Sent as the request's operation number.
enum VpnOperation : unsigned {
    kLogin = 0,
    kStart = 1,
    kStop = 2,
    kCurrentCountry = 3,
    kCountries = 4,
    kTrafficCounters = 5,
    kStatus = 6,
};

// Every operation except login names the local user the VPN acts for.
nlohmann::json localUserRequest(VpnOperation operation, const std::string& localUser) {
    nlohmann::json request = makeKitRequest(kVpnCommand, operation);
    request["LocalUser"] = localUser;
    return request;
}

// Sends the request and parses a non-empty answer into `parsed`; 12 for an empty one.
int readAnswer(KitHandle& handle, const nlohmann::json& request, const char* function,
               nlohmann::json& parsed) {
    std::string answer;
    const int rc = sendKitRequest(handle, request, function, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // An answer left empty after a successful call gives kKitInvalidState, traced as an invalid
    // response.
    if (answer.empty()) {
        traceKitMessage(kKitTraceError, __LINE__, function, kKitMsgInvalidResponse);
        return kKitInvalidState;
    }
    parsed = parseKitAnswer(answer);
    return kKitSuccess;
}

// This is the single trace and code for every answer whose members are missing or of the wrong
// type.
int parsingDataError(const char* function) {
    traceKitMessage(kKitTraceError, __LINE__, function, "ERROR: parsing data\n");
    return kKitParsingError;
}

// A member read by name: null when the object lacks it, and a null answer reads as an empty
// object. Any other answer raises the library's type error, as a member look-up on it does.
const nlohmann::json& member(const nlohmann::json& answer, const char* key) {
    // The object is static so the returned reference stays valid after the call; a local would
    // dangle.
    static const nlohmann::json kMissing;
    if (answer.is_null()) {
        return kMissing;
    }
    if (!answer.is_object()) {
        return answer.at(key);  // throws
    }
    const auto found = answer.find(key);
    // A found member is returned by reference into answer, so answer must outlive any use of the
    // result.
    return found != answer.end() ? *found : kMissing;
}

// A JSON number as unsigned 32-bit; nullopt for any other type or a fraction out of range.
std::optional<unsigned> unsignedMember(const nlohmann::json& answer, const char* key) {
    const nlohmann::json& value = member(answer, key);
    // A string such as "Status": "1" is not a number, so it gives nullopt and the caller returns
    // kKitParsingError.
    return value.is_number() ? answerToUnsigned<unsigned>(value) : std::nullopt;
}

// All three members are checked before any output is assigned. An answer lacking "CountryCity"
// therefore leaves all three strings as they were.
int readCountry(KitHandle& handle, const nlohmann::json& request, const char* function,
                std::string& countryCode, std::string& countryName, std::string& countryCity) {
    nlohmann::json parsed;
    const int rc = readAnswer(handle, request, function, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    const nlohmann::json& name = member(parsed, "CountryName");
    const nlohmann::json& city = member(parsed, "CountryCity");
    const nlohmann::json& code = member(parsed, "CountryCode");
    if (!name.is_string() || !city.is_string() || !code.is_string()) {
        return parsingDataError(function);
    }
    countryName = name.get<std::string>();
    countryCity = city.get<std::string>();
    countryCode = code.get<std::string>();
    return kKitSuccess;
}

}  // namespace

int vpnLogin(KitHandle& handle, const std::string& user, const SecretBytes& password) {
    nlohmann::json request = makeKitRequest(kVpnCommand, kLogin);
    request["User"] = user;
    // The password goes only into the wiping text that is sent.
    const SecretBytes text = serializeKitRequestWithSecret(std::move(request), "Pass", password);
    // Empty text means serializing refused the secret, so nothing is sent and the caller gets
    // kKitInvalidParameters.
    if (text.empty()) {
        return kKitInvalidParameters;
    }
    return sendKitRequestTextIgnoringAnswer(handle, text.chars(), __func__);
}

int vpnStop(KitHandle& handle, const std::string& localUser) {
    return sendKitRequestIgnoringAnswer(handle, localUserRequest(kStop, localUser), __func__);
}

int vpnStart(KitHandle& handle, const std::string& localUser, const std::string& country,
             const std::string& city, std::string& countryCode, std::string& countryName,
             std::string& countryCity) {
    nlohmann::json request = localUserRequest(kStart, localUser);
    // "Country" and "City" join the local-user request; the answer is read as for the current
    // country.
    request["Country"] = country;
    request["City"] = city;
    return readCountry(handle, request, __func__, countryCode, countryName, countryCity);
}

int vpnGetCurrentCountry(KitHandle& handle, const std::string& localUser, std::string& countryCode,
                         std::string& countryName, std::string& countryCity) {
    return readCountry(handle, localUserRequest(kCurrentCountry, localUser), __func__, countryCode,
                       countryName, countryCity);
}

int vpnGetCountries(KitHandle& handle, const std::string& localUser,
                    std::vector<VpnCountry>& countries) {
    nlohmann::json parsed;
    const int rc = readAnswer(handle, localUserRequest(kCountries, localUser), __func__, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    // A missing "CountryList" reads as null and fails here, while an empty array succeeds and
    // appends nothing.
    const nlohmann::json& list = member(parsed, "CountryList");
    if (!list.is_array()) {
        return parsingDataError(__func__);
    }
    // at() raises on an element lacking one of its members, and get() raises on a non-string;
    // entries appended before that element stay.
    for (const nlohmann::json& element : list) {
        // The braces follow VpnCountry's member order: city, name, code.
        countries.push_back({element.at("CountryCity").get<std::string>(),
                             element.at("CountryName").get<std::string>(),
                             element.at("CountryCode").get<std::string>()});
    }
    return kKitSuccess;
}

int vpnGetTrafficCounters(KitHandle& handle, const std::string& localUser, unsigned& consumed,
                          unsigned& limit) {
    nlohmann::json parsed;
    const int rc =
        readAnswer(handle, localUserRequest(kTrafficCounters, localUser), __func__, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    const std::optional<unsigned> consumedValue = unsignedMember(parsed, "TrafficConsumed");
    const std::optional<unsigned> limitValue = unsignedMember(parsed, "TrafficLimit");
    // Both values are checked before either is written. "TrafficConsumed": 5 with no
    // "TrafficLimit" leaves consumed unchanged.
    if (!consumedValue || !limitValue) {
        return parsingDataError(__func__);
    }
    consumed = *consumedValue;
    limit = *limitValue;
    return kKitSuccess;
}

int vpnGetStatus(KitHandle& handle, const std::string& localUser, unsigned& status) {
    nlohmann::json parsed;
    const int rc = readAnswer(handle, localUserRequest(kStatus, localUser), __func__, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    // A status of 2.7 reads as 2, because the fraction is truncated.
    const std::optional<unsigned> value = unsignedMember(parsed, "Status");
    if (!value) {
        return parsingDataError(__func__);
    }
    status = *value;
    return kKitSuccess;
}

}  // namespace qx
