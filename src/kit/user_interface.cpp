/*
 * Reads and writes the agent's user-interface settings through "CMD_UI" requests, whose numeric
 * "ID" picks the setting and whose operation is 1 to write or 0 to read. Every writer attaches a
 * "VALUE", sends, and discards any answer. getAgentPath checks the raw answer itself. The boolean
 * and the interval go through the shared setting readers, which report a failed call as
 * CallFailure::kInternalError.
 */
#include "kit/user_interface.h"

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "kit/setting_values.h"

namespace qx {

namespace {

constexpr const char* kUserInterfaceCommand = "CMD_UI";
// Passed to makeKitRequest as the operation: 0 asks for a setting's value and 1 sets it.
constexpr unsigned kReadSetting = 0;
constexpr unsigned kWriteSetting = 1;

// A write and a read of the same setting share one id; for example, the agent path is 2 for both
// setAgentPath and getAgentPath.
enum SettingId : int {
    kConsoleInterfaceShown = 0,
    kAgentVersion = 1,
    kAgentPath = 2,
    kScanRefreshInterval = 3,
};

// The id is cast to int so that "ID" holds a plain JSON number.
nlohmann::json settingRequest(unsigned operation, SettingId id) {
    nlohmann::json request = makeKitRequest(kUserInterfaceCommand, operation);
    request["ID"] = static_cast<int>(id);
    return request;
}

// The value is taken as JSON and moved into "VALUE", so a bool and a string convert alike.
// function names the caller in the trace, and the result is the send's own code.
int writeSetting(KitHandle& handle, SettingId id, nlohmann::json value, const char* function) {
    nlohmann::json request = settingRequest(kWriteSetting, id);
    request["VALUE"] = std::move(value);
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

}  // namespace

int showConsoleInterface(KitHandle& handle, bool show) {
    return writeSetting(handle, kConsoleInterfaceShown, show, __func__);
}

int setAgentVersion(KitHandle& handle, const std::string& version) {
    return writeSetting(handle, kAgentVersion, version, __func__);
}

int setAgentPath(KitHandle& handle, const std::string& path) {
    return writeSetting(handle, kAgentPath, path, __func__);
}

int setScanRefreshInterval(KitHandle& handle, const std::string& interval) {
    return writeSetting(handle, kScanRefreshInterval, interval, __func__);
}

// output keeps its old contents on every failure, because it is assigned only after the value
// proved to be a string.
int getAgentPath(KitHandle& handle, std::string& output) {
    std::string answer;
    const int rc =
        sendKitRequest(handle, settingRequest(kReadSetting, kAgentPath), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // An empty answer after a successful call counts as an invalid response and is never parsed.
    if (answer.empty()) {
        traceKitCode(__LINE__, __func__, "ERROR: getting agent path: %d\n", kKitInvalidResponse);
        return kKitInvalidResponse;
    }
    const nlohmann::json parsed = parseKitAnswer(answer);
    const auto value = parsed.find("RESULT_VALUE");  // end() for an answer that is no object
    // A "RESULT_VALUE" that is a number or null fails here too, with kKitParsingError.
    if (value == parsed.end() || !value->is_string()) {
        traceKitCode(__LINE__, __func__, "ERROR: parsing agent path value: %d\n", kKitParsingError);
        return kKitParsingError;
    }
    output = value->get<std::string>();
    return kKitSuccess;
}

int getUIEnabled(KitHandle& handle, bool* out) {
    return readSettingBool(handle, settingRequest(kReadSetting, kConsoleInterfaceShown),
                           "RESULT_VALUE", CallFailure::kInternalError, __func__, out);
}

// The raw value is converted only after the read succeeded, so *out is left untouched on any
// failure code.
int getScanRefreshInterval(KitHandle& handle, unsigned* out) {
    nlohmann::json value;
    const int rc = readSettingValue(handle, settingRequest(kReadSetting, kScanRefreshInterval),
                                    "RESULT_VALUE", CallFailure::kInternalError, __func__, &value);
    if (rc != kKitSuccess) {
        return rc;
    }
    *out = answerToUnsignedOrThrow<unsigned>(value);
    return kKitSuccess;
}

}  // namespace qx
