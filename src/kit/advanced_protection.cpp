/*
 * Talks to the agent's "CMD_ADV_PROTECTION" command, each request built by makeKitRequest with an
 * operation number. Setters go through sendSettingValue or sendSetting, and boolean getters
 * through readSettingBool. The EDR mode and version reads send the request themselves, parse the
 * answer and pick out "VALUE". Each of those two has an optional-out form that does the work and a
 * plain-out form that delegates to it and hands the result to keepGivenValue.
 */
#include "kit/advanced_protection.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "kit/setting_values.h"

namespace qx {

namespace {

constexpr const char* kAdvancedProtectionCommand = "CMD_ADV_PROTECTION";

constexpr unsigned kOptShieldOn = 15;
constexpr unsigned kOptShieldOff = 16;

// The hidden failure code: every failed call reads as InternalError.
int getProtectionFlag(KitHandle& handle, unsigned operation, const char* function, bool* out) {
    return readSettingBool(handle, makeKitRequest(kAdvancedProtectionCommand, operation), "VALUE",
                           CallFailure::kInternalError, function, out);
}

// Sends the request and parses a non-empty answer into *parsed; an empty answer is traced and
// leaves *parsed empty.
int requestProtectionAnswer(KitHandle& handle, unsigned operation, const char* function,
                            std::optional<nlohmann::json>* parsed) {
    std::string answer;
    const int rc = sendKitRequest(handle, makeKitRequest(kAdvancedProtectionCommand, operation),
                                  function, &answer);
    // A failed send returns its own code unchanged and leaves *parsed empty.
    if (rc != kKitSuccess) {
        return rc;
    }
    *parsed = readKitAnswer(answer, function, [](const nlohmann::json&) { return true; });
    // Success is returned even when readKitAnswer gave nothing, so callers must test *parsed as
    // well as the code.
    return kKitSuccess;
}

}  // namespace

int setTalveraEnabled(KitHandle& handle, bool on) {
    // Operation 0 with the boolean as "VALUE"; every setter below follows this pattern with its
    // own operation number.
    return sendSettingValue(handle, kAdvancedProtectionCommand, 0, on, __func__);
}

int setEventAgEnabled(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 2, on, __func__);
}

int setEventAgProtectionMode(KitHandle& handle, unsigned mode) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 4, mode, __func__);
}

int setQvrSampleUploadAllowed(KitHandle& handle, bool allowed) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 7, allowed, __func__);
}

int setQvrHourQuota(KitHandle& handle, unsigned samplesPerHour) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 9, samplesPerHour, __func__);
}

int setQvrSampleFileMaxSize(KitHandle& handle, unsigned maximumSize) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 11, maximumSize, __func__);
}

int setGlobalAudit(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAdvancedProtectionCommand, 13, on, __func__);
}

int setShieldEnabled(KitHandle& handle, bool on) {
    // The operation number alone carries the choice: true sends 15, false sends 16, with no
    // "VALUE".
    return sendSetting(
        handle, makeKitRequest(kAdvancedProtectionCommand, on ? kOptShieldOn : kOptShieldOff),
        __func__);
}

int getTalveraEnabled(KitHandle& handle, bool* out) {
    return getProtectionFlag(handle, 1, __func__, out);
}

int getEventAgEnabled(KitHandle& handle, bool* out) {
    return getProtectionFlag(handle, 3, __func__, out);
}

int getGlobalAudit(KitHandle& handle, bool* out) {
    return getProtectionFlag(handle, 14, __func__, out);
}

int getEDRActuationMode(KitHandle& handle, unsigned* out) {
    std::optional<unsigned> given;
    // The optional form does the request and parsing; keepGivenValue turns its code and result
    // into the plain output.
    const int rc = getEDRActuationMode(handle, &given);
    return keepGivenValue(rc, std::move(given), out);
}

int getEDRActuationMode(KitHandle& handle, std::optional<unsigned>* out) {
    std::optional<nlohmann::json> parsed;
    const int rc = requestProtectionAnswer(handle, 5, __func__, &parsed);
    // An empty answer gives rc 0 with parsed empty, so the caller sees success while *out stays as
    // it was.
    if (rc != kKitSuccess || !parsed) {
        return rc;
    }
    // Member access turns a null answer into an empty object and raises the library's type
    // error for an answer that is neither.
    const nlohmann::json& value = (*parsed)["VALUE"];
    // A boolean is no mode, and a fraction too large for 32 bits counts as no number.
    const auto mode = value.is_number() ? answerToUnsigned<unsigned>(value) : std::nullopt;
    // A missing mode is traced but still reported as success. For example, {"VALUE": true} fails
    // is_number and ends here with 0, while {"VALUE": 3} writes 3.
    if (!mode) {
        traceKitMessage(kKitTraceError, __LINE__, __func__,
                        "ERROR: cannot get EDR actuation mode\n");
        return kKitSuccess;
    }
    *out = *mode;
    return kKitSuccess;
}

int getEDR_EvtDetVersion(KitHandle& handle, std::string* out) {
    std::optional<std::string> given;
    const int rc = getEDR_EvtDetVersion(handle, &given);
    return keepGivenValue(rc, std::move(given), out);
}

int getEDR_EvtDetVersion(KitHandle& handle, std::optional<std::string>* out) {
    std::optional<nlohmann::json> parsed;
    const int rc = requestProtectionAnswer(handle, 12, __func__, &parsed);
    if (rc != kKitSuccess || !parsed) {
        return rc;
    }
    // An answer that is not an object is treated like one without "VALUE".
    const auto value = parsed->is_object() ? parsed->find("VALUE") : parsed->end();
    // Unlike the mode read, a bad value is an error: {"VALUE": 3} gives kKitParsingError with *out
    // untouched.
    if (value == parsed->end() || !value->is_string()) {
        traceKitMessage(kKitTraceError, __LINE__, __func__, "ERROR: parsing evtdet version\n");
        return kKitParsingError;
    }
    *out = value->get<std::string>();
    return kKitSuccess;
}

}  // namespace qx
