/*
 * Wraps the agent's internet-access, connectivity and malware-name requests. Each function builds
 * a request with makeKitRequest and sends it. It then either reads one boolean member itself or
 * hands the whole answer to requestKitJson. The setter sends its JSON under "VALUE" and ignores
 * the answer.
 */
#include "kit/communications.h"

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kCommunicationsCommand = "CMD_COMMUNICATIONS";
constexpr const char* kExtendedInfoCommand = "CMD_EXT_INFO";

}  // namespace

int getInternetConnectionStatus(KitHandle& handle, bool* connected) {
    std::string answer;
    const int rc =
        sendKitRequest(handle, makeKitRequest(kCommunicationsCommand, 0), __func__, &answer);
    if (rc != kKitSuccess) {
        return rc;
    }
    // Parsed without an emptiness test, so an empty answer raises here instead of reaching the
    // null check below.
    nlohmann::json parsed = parseKitAnswer(answer);
    // Member access turns a null answer into an empty object and raises the library's type
    // error for an answer that is neither.
    const nlohmann::json& member = parsed["RESULT_VALUE"];
    if (member.is_null()) {
        traceKitMessage(kKitTraceError, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitInternalError;
    }
    *connected = member.get<bool>();
    return kKitSuccess;
}

int getInternetAccessSettings(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest(kCommunicationsCommand, 1), __func__, *out);
}

int setInternetAccessSettings(KitHandle& handle, const nlohmann::json& settings) {
    nlohmann::json request = makeKitRequest(kCommunicationsCommand, 2);
    request["VALUE"] = settings;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int getMalwareNames(KitHandle& handle, nlohmann::json* out,
                    const std::list<std::uint32_t>& malwareIds) {
    nlohmann::json request = makeKitRequest(kExtendedInfoCommand, 0);
    // Created before the loop so that an empty id list still sends [] instead of leaving the
    // member out. Ids are pushed in the list's order.
    request["LIST_MALWARE_IDS"] = nlohmann::json::array();
    for (const std::uint32_t id : malwareIds) {
        request["LIST_MALWARE_IDS"].push_back(id);
    }
    return requestKitJson(handle, request, __func__, *out);
}

int getConnectivityStatus(KitHandle& handle, nlohmann::json* out) {
    return requestKitJson(handle, makeKitRequest(kExtendedInfoCommand, 1), __func__, *out);
}

}  // namespace qx
