/*
 * Reads and writes the identifiers the agent keeps for the product. Setters build a command and
 * operation request, add one value and send it with the answer dropped. The string getters share
 * getIdentity, while getCustomID does its own readiness check and call and maps every failure to
 * 18. Outputs are assigned only on the success path.
 */
#include "kit/product_identity.h"

#include <optional>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kLicenseCommand = "CMD_LICENSE";
constexpr const char* kProductCommand = "CMD_PRODUCT";

// The value goes under `key` as a JSON string; the answer is discarded.
int setIdentity(KitHandle& handle, unsigned operation, const char* key, const std::string& value,
                const char* function) {
    nlohmann::json request = makeKitRequest(kLicenseCommand, operation);
    request[key] = value;
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

// `parsingError` is the getter's own trace for an answer without a string value.
int getIdentity(KitHandle& handle, unsigned operation, std::string& output, const char* function,
                const char* parsingError) {
    // sendKitRequest passes the kit's own code back, so a failing kit code reaches the caller
    // unchanged, unlike getCustomID.
    std::string answer;
    const int rc =
        sendKitRequest(handle, makeKitRequest(kLicenseCommand, operation), function, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // An empty answer gives 12 and an error-level trace here, where getCustomID gives 20 at
    // warning level.
    if (answer.empty()) {
        traceKitMessage(kKitTraceError, __LINE__, function, kKitMsgInvalidResponse);
        return kKitInvalidState;
    }
    const nlohmann::json parsed = parseKitAnswer(answer);
    const auto value = parsed.find("RESULT_VALUE");  // end() for an answer that is no object
    if (value == parsed.end() || !value->is_string()) {
        traceKitMessage(kKitTraceError, __LINE__, function, parsingError);
        return kKitParsingError;
    }
    output = value->get<std::string>();
    return kKitSuccess;
}

}  // namespace

int changeWhitemark(KitHandle& handle, const std::string& id, const std::string& filePath) {
    // A null answer pointer means no result container is passed at all, unlike the setters below.
    nlohmann::json request = makeKitRequest("CMD_WHITEMARK", 1);
    request["ID"] = id;
    request["FILEPATH"] = filePath;
    return sendKitRequest(handle, request, __func__, nullptr);
}

int setCustomID(KitHandle& handle, unsigned value) {
    // Operation 4 of "CMD_PRODUCT"; the unsigned value is written as a JSON number.
    nlohmann::json request = makeKitRequest(kProductCommand, 4);
    request["VALUE"] = value;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int getCustomID(KitHandle& handle, unsigned& output) {
    const int ready = checkKitReady(handle, __func__);
    if (ready != kKitSuccess) {
        return ready;
    }
    std::string answer;
    // callKit has traced the kit's own code; callers see every failed call alike.
    if (callKit(handle, makeKitRequest(kProductCommand, 5), __func__, &answer) != kKitSuccess) {
        return kKitInternalError;
    }
    // An empty answer is reported as a parsing error, at warning level.
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitParsingError;
    }
    const nlohmann::json parsed = parseKitAnswer(answer);
    const auto value = parsed.find("RESULT_VALUE");
    // A missing member, a non-numeric value or a number that answerToUnsigned refuses all give
    // nullopt.
    const std::optional<unsigned> number = value != parsed.end() && value->is_number()
                                               ? answerToUnsigned<unsigned>(*value)
                                               : std::nullopt;
    if (!number) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, "ERROR: The result is not valid.\n");
        return kKitParsingError;
    }
    output = *number;
    return kKitSuccess;
}

int setCustomerId(KitHandle& handle, const std::string& value) {
    // The setters and getters pair up on operations 4/5, 6/7 and 8/9 of "CMD_LICENSE".
    return setIdentity(handle, 4, "CUSTOMERID", value, __func__);
}

int getCustomerId(KitHandle& handle, std::string& output) {
    return getIdentity(handle, 5, output, __func__, "ERROR: parsing erp customer id\n");
}

int setClientId(KitHandle& handle, const std::string& value) {
    return setIdentity(handle, 6, "CLIENTID", value, __func__);
}

int getClientId(KitHandle& handle, std::string& output) {
    return getIdentity(handle, 7, output, __func__, "ERROR: parsing client id\n");
}

int setDeviceId(KitHandle& handle, const std::string& value) {
    return setIdentity(handle, 8, "DEVICEID", value, __func__);
}

int getDeviceId(KitHandle& handle, std::string& output) {
    return getIdentity(handle, 9, output, __func__, "ERROR: parsing device id\n");
}

}  // namespace qx
