/*
 * Wraps the agent's "CMD_ANTIVIRUS" operations 0 to 14 as one function each. Setters hand their
 * value to sendSettingValue with a fixed operation number. Boolean getters go through
 * getAntivirusFlag and readSettingBool, and the two list getters share getAntivirusList. The
 * plain-vector list getters call the optional forms and leave it to keepGivenValue to settle what
 * reaches *out, so both forms read the answer the same way. Every function traces under its own
 * name through __func__.
 */
#include "kit/antivirus.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "kit/setting_values.h"

namespace qx {

namespace {

constexpr const char* kAntivirusCommand = "CMD_ANTIVIRUS";

// Reads the answer's "VALUE" as a boolean. onFailure is passed through to readSettingBool, so each
// caller chooses how a failed call is reported.
int getAntivirusFlag(KitHandle& handle, unsigned operation, CallFailure onFailure,
                     const char* function, bool* out) {
    return readSettingBool(handle, makeKitRequest(kAntivirusCommand, operation), "VALUE", onFailure,
                           function, out);
}

// *out is written only when the call succeeds and readKitAnswer accepts the answer as a JSON
// object; otherwise it stays as the caller left it.
int getAntivirusList(KitHandle& handle, unsigned operation, const char* function,
                     std::optional<std::vector<std::string>>* out) {
    std::string answer;
    const int rc =
        sendKitRequest(handle, makeKitRequest(kAntivirusCommand, operation), function, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    std::optional<nlohmann::json> parsed = readKitAnswer(
        answer, function, [](const nlohmann::json& value) { return value.is_object(); });
    // A rejected answer still counts as success: the caller sees 0 with the optional untouched,
    // which is how "no list" differs from an empty list.
    if (!parsed) {
        return kKitSuccess;
    }
    // A missing "VALUE" reads as null, which the conversion refuses like any other non-list.
    *out = (*parsed)["VALUE"].get<std::vector<std::string>>();
    return kKitSuccess;
}

}  // namespace

int setAntivirusEnabled(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAntivirusCommand, 0, on, __func__);
}

int setExclusionsPathList(KitHandle& handle, const std::vector<std::string>& paths) {
    return sendSettingValue(handle, kAntivirusCommand, 1, paths, __func__);
}

int setExtensionsExclusionsList(KitHandle& handle, const std::vector<std::string>& list) {
    return sendSettingValue(handle, kAntivirusCommand, 2, list, __func__);
}

int setHackingToolsEnabled(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAntivirusCommand, 3, on, __func__);
}

int setResidentScanCompressedFiles(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAntivirusCommand, 4, on, __func__);
}

int setResidentScanAllExtensions(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAntivirusCommand, 5, on, __func__);
}

int setResidentLocalAlerts(KitHandle& handle, bool on) {
    return sendSettingValue(handle, kAntivirusCommand, 13, on, __func__);
}

int setResidentLocalAlertsMessage(KitHandle& handle, const std::string& message) {
    return sendSettingValue(handle, kAntivirusCommand, 14, message, __func__);
}

int getAntivirusEnabled(KitHandle& handle, bool* out) {
    return getAntivirusFlag(handle, 6, CallFailure::kKitCode, __func__, out);
}

int getResidentScanCompressedFiles(KitHandle& handle, bool* out) {
    return getAntivirusFlag(handle, 10, CallFailure::kKitCode, __func__, out);
}

int getResidentScanAllExtensions(KitHandle& handle, bool* out) {
    // Unlike the other three flags, this one passes kInternalError, so a failed call is reported
    // as InternalError rather than as the kit's own code.
    return getAntivirusFlag(handle, 11, CallFailure::kInternalError, __func__, out);
}

int getResidentLocalAlerts(KitHandle& handle, bool* out) {
    return getAntivirusFlag(handle, 12, CallFailure::kKitCode, __func__, out);
}

int getExclusionsPathList(KitHandle& handle, std::optional<std::vector<std::string>>* out) {
    return getAntivirusList(handle, 7, __func__, out);
}

int getExtensionsExclusionsList(KitHandle& handle, std::optional<std::vector<std::string>>* out) {
    return getAntivirusList(handle, 8, __func__, out);
}

// Delegates to the optional form so the answer is read in one place; keepGivenValue then combines
// rc and the optional into this form's output.
int getExclusionsPathList(KitHandle& handle, std::vector<std::string>* out) {
    std::optional<std::vector<std::string>> given;
    const int rc = getExclusionsPathList(handle, &given);
    return keepGivenValue(rc, std::move(given), out);
}

int getExtensionsExclusionsList(KitHandle& handle, std::vector<std::string>* out) {
    std::optional<std::vector<std::string>> given;
    const int rc = getExtensionsExclusionsList(handle, &given);
    return keepGivenValue(rc, std::move(given), out);
}

}  // namespace qx
