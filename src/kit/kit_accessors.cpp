/*
 * Provides generic configuration accessors and the product and antivirus settings built on them.
 * The base setters wrap their value in JSON and send it under a caller-chosen key, reading no
 * answer. The base getters go through getBaseAnswer, which rejects an empty answer, and then check
 * the type of "RESULT_VALUE" before writing *out. The antivirus accessors for operations 15 to 28
 * share antivirusCall and antivirusValue. antivirusCall checks readiness and turns any failed call
 * into InternalError; antivirusValue picks out "VALUE". Traces use fixed names, so all variants of
 * one accessor trace alike.
 */
#include "kit/kit_accessors.h"

#include <cstdint>
#include <optional>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "support/json/json_numbers.h"

namespace qx {

namespace {

// Trace names: every variant of an accessor traces under the name of the first.
constexpr const char* kSetBaseValue = "setBaseValue";
constexpr const char* kGetBaseValue = "getBaseValue";
constexpr const char* kGetSetAntivirusCfgValue = "getSetAntivirusCfgValue";

constexpr const char* kAntivirusCommand = "CMD_ANTIVIRUS";
constexpr const char* kProductCommand = "CMD_PRODUCT";

// value is taken by value and moved into the request, so the string, unsigned and boolean setters
// share one path. key is whatever member name the caller passes.
int sendSetter(KitHandle& handle, const char* command, unsigned operation, const char* key,
               nlohmann::json value) {
    nlohmann::json request = makeKitRequest(command, operation);
    request[key] = std::move(value);
    return sendKitRequestIgnoringAnswer(handle, request, kSetBaseValue);
}

// Sends {"CMD", "OPT"} and parses the non-empty answer; 0 with `parsed` filled, else the code.
int getBaseAnswer(KitHandle& handle, const char* command, unsigned operation,
                  nlohmann::json& parsed) {
    std::string answer;
    const int rc =
        sendKitRequest(handle, makeKitRequest(command, operation), kGetBaseValue, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // An empty answer is refused before parsing and reported as InvalidState. The antivirus
    // getters below differ: they parse the empty text and raise.
    if (answer.empty()) {
        traceKitMessage(kKitTraceError, __LINE__, kGetBaseValue, kKitMsgInvalidResponse);
        return kKitInvalidState;
    }
    parsed = parseKitAnswer(answer);
    return kKitSuccess;
}

int parsingValueError() {
    traceKitMessage(kKitTraceError, __LINE__, kGetBaseValue, kKitMsgParsingValue);
    return kKitParsingError;
}

// The antivirus accessors' shared call: 2 or 6 as the convention says, any failure of the call
// itself as InternalError; `value` is the member to send when setting (null when getting).
int antivirusCall(KitHandle& handle, unsigned operation, const nlohmann::json* value,
                  std::string& answer) {
    // Readiness is checked before the request is built, so a handle that is not ready returns
    // checkKitReady's code with answer untouched.
    const int ready = checkKitReady(handle, kGetSetAntivirusCfgValue);
    if (ready != kKitSuccess) {
        return ready;
    }
    nlohmann::json request = makeKitRequest(kAntivirusCommand, operation);
    if (value != nullptr) {
        request["VALUE"] = *value;
    }
    // callKit's own code is dropped: every failure of the call becomes InternalError, whatever the
    // kit reported.
    if (callKit(handle, request, kGetSetAntivirusCfgValue, &answer) != kKitSuccess) {
        return kKitInternalError;
    }
    return kKitSuccess;
}

// The answer's "VALUE" (the library raises on a non-object answer), or null when missing or
// null, which is traced as an empty result.
const nlohmann::json* antivirusValue(nlohmann::json& parsed) {
    const nlohmann::json& value = parsed["VALUE"];
    if (value.is_null()) {
        traceKitMessage(kKitTraceError, __LINE__, kGetSetAntivirusCfgValue, kKitMsgEmptyResult);
        return nullptr;
    }
    // The pointer refers into the caller's parsed, so it is valid only while that object lives.
    return &value;
}

}  // namespace

int setBaseValue(KitHandle& handle, const std::string& value, const char* command,
                 unsigned operation, const char* key) {
    return sendSetter(handle, command, operation, key, value);
}

int setBaseValueUInt(KitHandle& handle, unsigned value, const char* command, unsigned operation,
                     const char* key) {
    return sendSetter(handle, command, operation, key, value);
}

int setBaseValueBool(KitHandle& handle, bool value, const char* command, unsigned operation,
                     const char* key) {
    return sendSetter(handle, command, operation, key, value);
}

int getBaseValue(KitHandle& handle, const char* command, unsigned operation, int* out) {
    nlohmann::json parsed;
    const int rc = getBaseAnswer(handle, command, operation, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    // A missing member reads as null through operator[]. Whatever jsonNumberAs refuses under
    // kRefuse ends as ParsingError, with *out unchanged.
    const auto number = jsonNumberAs<int>(parsed["RESULT_VALUE"], JsonNumberFit::kRefuse);
    if (!number) {
        return parsingValueError();
    }
    *out = *number;
    return kKitSuccess;
}

int getBaseValueString(KitHandle& handle, const char* command, unsigned operation,
                       std::string* out) {
    nlohmann::json parsed;
    const int rc = getBaseAnswer(handle, command, operation, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    // A missing or null "RESULT_VALUE" fails is_string and gives ParsingError, as a number would.
    // An answer that is neither an object nor null raises the library's type error from
    // operator[].
    const nlohmann::json& value = parsed["RESULT_VALUE"];
    if (!value.is_string()) {
        return parsingValueError();
    }
    *out = value.get<std::string>();
    return kKitSuccess;
}

int getBaseValueBool(KitHandle& handle, const char* command, unsigned operation, bool* out) {
    nlohmann::json parsed;
    const int rc = getBaseAnswer(handle, command, operation, parsed);
    if (rc != kKitSuccess) {
        return rc;
    }
    const nlohmann::json& value = parsed["RESULT_VALUE"];
    // Only a real JSON boolean is accepted; 1 or "true" give ParsingError.
    if (!value.is_boolean()) {
        return parsingValueError();
    }
    *out = value.get<bool>();
    return kKitSuccess;
}

int getSetAntivirusCfgValue(KitHandle& handle, unsigned operation, bool* value, bool set) {
    // The JSON value is built only when setting. When getting, *value is not read, so it need not
    // hold anything on entry.
    const nlohmann::json sent = set ? nlohmann::json(*value) : nlohmann::json();
    std::string answer;
    const int rc = antivirusCall(handle, operation, set ? &sent : nullptr, answer);
    // A setter returns right after the call: its answer is never parsed, and *value stays as
    // given.
    if (rc != kKitSuccess || set) {
        return rc;
    }
    // No emptiness test: an empty answer is a parse error, as for any malformed one.
    nlohmann::json parsed = parseKitAnswer(answer);
    const nlohmann::json* read = antivirusValue(parsed);
    if (read == nullptr) {
        return kKitInternalError;
    }
    *value = read->get<bool>();
    return kKitSuccess;
}

int getSetAntivirusCfgValueUInt(KitHandle& handle, unsigned operation, unsigned* value, bool set) {
    const nlohmann::json sent = set ? nlohmann::json(*value) : nlohmann::json();
    std::string answer;
    const int rc = antivirusCall(handle, operation, set ? &sent : nullptr, answer);
    if (rc != kKitSuccess || set) {
        return rc;
    }
    nlohmann::json parsed = parseKitAnswer(answer);
    const nlohmann::json* read = antivirusValue(parsed);
    if (read == nullptr) {
        return kKitInternalError;
    }
    // Strings, arrays and objects take this branch, and get<unsigned> raises the library's type
    // error 302 for them.
    if (!read->is_boolean() && !read->is_number()) {
        // Keeps the library's own type error for a value that is no number at all.
        *value = read->get<unsigned>();
        return kKitSuccess;
    }
    // A boolean maps to 1 or 0 here, while a number goes through the refuse policy. A number it
    // refuses is traced and gives InternalError, not the ParsingError of the base getters.
    const auto number = read->is_boolean() ? std::optional<unsigned>(read->get<bool>() ? 1 : 0)
                                           : jsonNumberAs<unsigned>(*read, JsonNumberFit::kRefuse);
    if (!number) {
        traceKitMessage(kKitTraceError, __LINE__, kGetSetAntivirusCfgValue, kKitMsgParsingValue);
        return kKitInternalError;
    }
    *value = *number;
    return kKitSuccess;
}

int setProductMasterId(KitHandle& handle, unsigned masterId) {
    // Each product setter is paired with the getter at the next operation: 8 and 9, 10 and 11. The
    // master id is sent as unsigned but read back through the int getter.
    return setBaseValueUInt(handle, masterId, kProductCommand, 8, "VALUE");
}

int getProductMasterId(KitHandle& handle, int* masterId) {
    return getBaseValue(handle, kProductCommand, 9, masterId);
}

int setProductWelcomeUrlEnabled(KitHandle& handle, bool enabled) {
    return setBaseValueBool(handle, enabled, kProductCommand, 10, "VALUE");
}

int getProductWelcomeUrlEnabled(KitHandle& handle, bool* enabled) {
    return getBaseValueBool(handle, kProductCommand, 11, enabled);
}

int getAntivirusCfgAskToUser(KitHandle& handle, bool* value) {
    // The antivirus configuration values run from 15 to 28, with each getter on an odd operation
    // and its setter on the following even one.
    return getSetAntivirusCfgValue(handle, 15, value, false);
}

int setAntivirusCfgAskToUser(KitHandle& handle, bool value) {
    // Passes the address of its own by-value copy, which getSetAntivirusCfgValue reads only
    // because set is true.
    return getSetAntivirusCfgValue(handle, 16, &value, true);
}

int getAntivirusCfgResidentPUIFilter(KitHandle& handle, bool* value) {
    return getSetAntivirusCfgValue(handle, 17, value, false);
}

int setAntivirusCfgResidentPUIFilter(KitHandle& handle, bool value) {
    return getSetAntivirusCfgValue(handle, 18, &value, true);
}

int getAntivirusCfgOnAccessAlertTime(KitHandle& handle, unsigned* value) {
    return getSetAntivirusCfgValueUInt(handle, 19, value, false);
}

int setAntivirusCfgOnAccessAlertTime(KitHandle& handle, unsigned value) {
    return getSetAntivirusCfgValueUInt(handle, 20, &value, true);
}

int getAntivirusCfgBlaAutoManagementEnabled(KitHandle& handle, bool* value) {
    return getSetAntivirusCfgValue(handle, 21, value, false);
}

int setAntivirusCfgBlaAutoManagementEnabled(KitHandle& handle, bool value) {
    return getSetAntivirusCfgValue(handle, 22, &value, true);
}

int getAntivirusCfgBlaAutoManagementDelayDays(KitHandle& handle, unsigned* value) {
    return getSetAntivirusCfgValueUInt(handle, 23, value, false);
}

int setAntivirusCfgBlaAutoManagementDelayDays(KitHandle& handle, unsigned value) {
    return getSetAntivirusCfgValueUInt(handle, 24, &value, true);
}

int getAntivirusCfgOnDemandPUIFilter(KitHandle& handle, bool* value) {
    return getSetAntivirusCfgValue(handle, 25, value, false);
}

int setAntivirusCfgOnDemandPUIFilter(KitHandle& handle, bool value) {
    return getSetAntivirusCfgValue(handle, 26, &value, true);
}

int getAntivirusCfgOnDemandCompressedFiles(KitHandle& handle, bool* value) {
    return getSetAntivirusCfgValue(handle, 27, value, false);
}

int setAntivirusCfgOnDemandCompressedFiles(KitHandle& handle, bool value) {
    return getSetAntivirusCfgValue(handle, 28, &value, true);
}

}  // namespace qx
