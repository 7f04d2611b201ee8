#include "kit/agent_logs.h"

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kLogsCommand = "CMD_LOGS";
constexpr unsigned kLogsOperation = 1;

enum LogsAction : unsigned {
    kEnableLogs = 0,
    kDisableLogs = 1,
    kGetAreas = 2,
    kSetAreas = 3,
    kGetPath = 4,
    kSetPath = 5,
    kGetSize = 6,
    kSetSize = 7,
    kGetNumFiles = 8,
    kSetNumFiles = 9,
};

constexpr const char* kMsgMissingMember = "ERROR. The path key doesn't exist.\n";

nlohmann::json logsRequest(LogsAction action) {
    nlohmann::json request = makeKitRequest(kLogsCommand, kLogsOperation);
    request["ACTION"] = static_cast<unsigned>(action);
    return request;
}

// Setters are fire-and-forget: no container, so the agent's answer is never seen.
int sendLogsSetting(KitHandle& handle, LogsAction action, const char* member, nlohmann::json value,
                    const char* function) {
    nlohmann::json request = logsRequest(action);
    if (member != nullptr) {
        request[member] = std::move(value);
    }
    return sendKitRequest(handle, request, function, nullptr);
}

// The getters' common steps up to a non-empty answer text: 0 with `answer` filled, or the
// code to return (readiness as it is, any failed call 18, an empty answer `emptyCode`).
int readLogsAnswer(KitHandle& handle, LogsAction action, int emptyCode, const char* function,
                   std::string& answer) {
    const int ready = checkKitReady(handle, function);
    if (ready != kKitSuccess) {
        return ready;
    }
    if (callKit(handle, logsRequest(action), function, &answer) != kKitSuccess) {
        return kKitInternalError;  // callKit has traced the kit's own code
    }
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, function, kKitMsgEmptyResult);
        return emptyCode;
    }
    return kKitSuccess;
}

// One member of the parsed answer into `value`: 20 (traced) when it is missing or null.
int readLogsMember(KitHandle& handle, LogsAction action, const char* member, const char* function,
                   nlohmann::json& value) {
    std::string answer;
    const int rc = readLogsAnswer(handle, action, kKitElementNotFound, function, answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    nlohmann::json parsed = parseKitAnswer(answer);
    // Member access turns a null answer into an empty object and raises the library's type
    // error for an answer that is neither.
    nlohmann::json& found = parsed[member];
    if (found.is_null()) {
        traceKitMessage(kKitTraceError, __LINE__, function, kMsgMissingMember);
        return kKitParsingError;
    }
    value = std::move(found);
    return kKitSuccess;
}

int readLogsNumber(KitHandle& handle, LogsAction action, const char* member, const char* function,
                   unsigned& output) {
    nlohmann::json value;
    const int rc = readLogsMember(handle, action, member, function, value);
    if (rc != kKitSuccess) {
        return rc;
    }
    output = answerToUnsignedOrThrow<unsigned>(value);
    return kKitSuccess;
}

}  // namespace

int setEnableLogs(KitHandle& handle, bool on) {
    return sendLogsSetting(handle, on ? kEnableLogs : kDisableLogs, nullptr, nullptr, __func__);
}

int setLogsAreas(KitHandle& handle, const LogAreaLevels& levels) {
    nlohmann::json areas = nlohmann::json::object();
    for (const auto& [area, level] : levels) {
        areas[area] = level;
    }
    return sendLogsSetting(handle, kSetAreas, "AREAS", std::move(areas), __func__);
}

int setLogsPath(KitHandle& handle, const std::string& folder) {
    return sendLogsSetting(handle, kSetPath, "PATH", folder, __func__);
}

int setLogsSize(KitHandle& handle, unsigned size) {
    return sendLogsSetting(handle, kSetSize, "SIZE", size, __func__);
}

int setLogsNumFiles(KitHandle& handle, unsigned count) {
    return sendLogsSetting(handle, kSetNumFiles, "NUM_FILES", count, __func__);
}

int getLogsAreas(KitHandle& handle, nlohmann::json& output) {
    std::string answer;
    const int rc = readLogsAnswer(handle, kGetAreas, kKitParsingError, __func__, answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    output = parseKitAnswer(answer);
    return kKitSuccess;
}

int getLogsPath(KitHandle& handle, std::string& output) {
    nlohmann::json value;
    const int rc = readLogsMember(handle, kGetPath, "PATH", __func__, value);
    if (rc != kKitSuccess) {
        return rc;
    }
    output = value.get<std::string>();
    return kKitSuccess;
}

int getLogsSize(KitHandle& handle, unsigned& output) {
    return readLogsNumber(handle, kGetSize, "SIZE", __func__, output);
}

int getLogsNumFiles(KitHandle& handle, unsigned& output) {
    return readLogsNumber(handle, kGetNumFiles, "FILES", __func__, output);
}

}  // namespace qx
