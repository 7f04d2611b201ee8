/*
 * Builds "CMD_ACTIONS" requests from the operation numbers below plus per-action members, and
 * sends them through the kit request helpers. Answers are handled in three ways. List queries go
 * through readListAnswer, which parses an array and hands each element to a per-call appender. The
 * quarantine and XDR-status reads parse their answer themselves. The remaining actions send
 * without reading any answer. killProcess and the file restore pass ElementNotFound as an accepted
 * outcome, so that code comes back without the failure trace.
 */
#include "kit/endpoint_actions.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "kit/answer_numbers.h"
#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kActionsCommand = "CMD_ACTIONS";

constexpr unsigned kOptRestart = 0;
constexpr unsigned kOptShutdown = 1;
constexpr unsigned kOptProcessByMd5 = 2;
constexpr unsigned kOptProcessByConnection = 3;
constexpr unsigned kOptFilesByMd5 = 4;
constexpr unsigned kOptKillProcess = 5;
constexpr unsigned kOptRestoreFile = 6;
constexpr unsigned kOptMoveToQuarantine = 7;
constexpr unsigned kOptUnlockRdp = 8;
constexpr unsigned kOptIsolate = 9;
constexpr unsigned kOptUpdateDiagnostic = 10;
constexpr unsigned kOptSetXdr = 12;
constexpr unsigned kOptGetXdr = 13;

// "ACTION" values of the isolation request: 1 starts it and 2 ends it, chosen from the bool in
// IsolateComputer.
constexpr unsigned kIsolationOn = 1;
constexpr unsigned kIsolationOff = 2;

// The shared reading of the list queries: each array element goes to `append`.
template <typename Append>
int readListAnswer(KitHandle& handle, const nlohmann::json& request, const char* function,
                   Append append) {
    std::string answer;
    const int rc = sendKitRequest(handle, request, function, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    const std::optional<nlohmann::json> parsed =
        readKitAnswer(answer, function, [](const nlohmann::json& j) { return j.is_array(); });
    // When readKitAnswer yields nothing, this is not a failure: 0 comes back and nothing is
    // appended, so the caller cannot tell this case from an empty array.
    if (parsed) {
        // Elements are appended in array order. If append throws partway, the elements already
        // added stay in the caller's vector.
        for (const nlohmann::json& element : *parsed) {
            append(element);
        }
    }
    return kKitSuccess;
}

int readProcessList(KitHandle& handle, const nlohmann::json& request, const char* function,
                    std::vector<ProcessRecord>& output) {
    return readListAnswer(handle, request, function, [&output](const nlohmann::json& element) {
        ProcessRecord record;
        // PUID is read with the wrap policy, so a negative integer keeps its low 64 bits: -1
        // becomes 18446744073709551615. A float beyond 64 bits raises type error 302. at() raises
        // out_of_range for a missing member and a type error for an element that is not an object.
        record.puid = answerToUnsignedOrThrow<std::uint64_t>(element.at("PUID"));
        record.md5 = element.at("MD5").get<std::string>();
        record.path = element.at("PATH").get<std::string>();
        output.push_back(std::move(record));
    });
}

}  // namespace

int systemRestart(KitHandle& handle) {
    // nullptr as the result container means nothing of the answer is collected; only the code
    // comes back.
    return sendKitRequest(handle, makeKitRequest(kActionsCommand, kOptRestart), __func__, nullptr);
}

int systemShutdown(KitHandle& handle) {
    return sendKitRequest(handle, makeKitRequest(kActionsCommand, kOptShutdown), __func__, nullptr);
}

int getProcessByMD5(KitHandle& handle, const std::string& md5, std::vector<ProcessRecord>& output) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptProcessByMd5);
    request["MD5"] = md5;
    return readProcessList(handle, request, __func__, output);
}

int getProcessByNetworkConnection(KitHandle& handle, const std::string& localAddress,
                                  const std::string& remoteAddress, unsigned direction,
                                  unsigned addressType, unsigned localPort, unsigned remotePort,
                                  std::int64_t operationTime, std::vector<ProcessRecord>& output) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptProcessByConnection);
    request["LOCAL_IP"] = localAddress;
    request["REMOTE_IP"] = remoteAddress;
    request["DIRECTION"] = direction;
    request["ADDRESS_TYPE"] = addressType;
    request["LOCAL_PORT"] = localPort;
    request["REMOTE_PORT"] = remotePort;
    // Sent as a signed 64-bit number, so a negative time stays negative in the JSON.
    request["OP_TIME"] = operationTime;
    return readProcessList(handle, request, __func__, output);
}

int getFilesByMD5(KitHandle& handle, const std::string& md5, std::vector<std::string>& output) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptFilesByMd5);
    request["MD5"] = md5;
    return readListAnswer(handle, request, __func__, [&output](const nlohmann::json& element) {
        // Only each element's "PATH" is kept and other members are ignored. A missing or
        // non-string "PATH" raises the library's exception.
        output.push_back(element.at("PATH").get<std::string>());
    });
}

int killProcess(KitHandle& handle, const std::string& md5, std::uint64_t puid) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptKillProcess);
    request["MD5"] = md5;
    request["PUID"] = puid;
    // A process that is already gone is an answer, not a failure of the kit.
    return sendKitRequestUntraced(handle, request, __func__, kKitElementNotFound);
}

int restoreQuaratineFileByInfoDiscard(KitHandle& handle, const std::string& infoDiscard) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptRestoreFile);
    request["INFODISCARD"] = infoDiscard;
    return sendKitRequestUntraced(handle, request, __func__, kKitElementNotFound);
}

int moveFileToQuarantine(KitHandle& handle, const std::string& md5, const std::string& path,
                         std::string& infoDiscard) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptMoveToQuarantine);
    request["MD5"] = md5;
    request["PATH"] = path;
    std::string answer;
    const int rc = sendKitRequest(handle, request, __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    const std::optional<nlohmann::json> parsed =
        readKitAnswer(answer, __func__, [](const nlohmann::json& j) { return !j.is_null(); });
    if (parsed) {
        // infoDiscard is assigned only here, so on a rejected answer it keeps what the caller
        // passed in.
        infoDiscard = parsed->at("INFODISCARD").get<std::string>();
    }
    return kKitSuccess;
}

int unlockRDP(KitHandle& handle) {
    return sendKitRequestIgnoringAnswer(handle, makeKitRequest(kActionsCommand, kOptUnlockRdp),
                                        __func__);
}

int IsolateComputer(KitHandle& handle, bool isolate, const std::string& userMessage,
                    const std::vector<ProgramExclusion>& programExclusions,
                    const std::vector<std::string>& ownInclusions,
                    const std::vector<std::string>& thirdExclusions) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptIsolate);
    request["ACTION"] = isolate ? kIsolationOn : kIsolationOff;
    request["USER_MSG"] = userMessage;
    // Set to [] before the loop so that an empty exclusion vector is still sent as an array.
    request["PROGRAM_EXCL"] = nlohmann::json::array();
    for (const ProgramExclusion& exclusion : programExclusions) {
        // Each pair becomes an object with its halves swapped: {"R1", "/opt/app"} becomes {"PATH":
        // "/opt/app", "RULE_ID": "R1"}.
        request["PROGRAM_EXCL"].push_back(
            {{"PATH", exclusion.second}, {"RULE_ID", exclusion.first}});
    }
    request["OWN_INCLUSIONS"] = ownInclusions;  // an empty vector gives []
    request["THIRD_EXCLUSIONS"] = thirdExclusions;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int updateProductDiagnostic(KitHandle& handle) {
    return sendKitRequestIgnoringAnswer(
        handle, makeKitRequest(kActionsCommand, kOptUpdateDiagnostic), __func__);
}

int setXDRStatus(KitHandle& handle, bool on) {
    nlohmann::json request = makeKitRequest(kActionsCommand, kOptSetXdr);
    // Sent as a JSON boolean, not as the number 0 or 1.
    request["VALUE"] = on;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int getXDRStatus(KitHandle& handle, bool& on) {
    std::string answer;
    const int rc =
        sendKitRequest(handle, makeKitRequest(kActionsCommand, kOptGetXdr), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    const nlohmann::json parsed = parseKitAnswer(answer);
    const auto value = parsed.find("RESULT_VALUE");  // end() for anything but an object
    if (value == parsed.end() || value->is_null()) {
        traceKitMessage(kKitTraceError, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitInternalError;
    }
    // A "RESULT_VALUE" of any type but boolean raises the library's type error.
    on = value->get<bool>();
    return kKitSuccess;
}

}  // namespace qx
