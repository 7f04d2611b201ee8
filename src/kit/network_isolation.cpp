/*
 * Sends "CMD_NETWORK_INT" requests to the kit. Each setter goes through sendNetworkValue, which
 * adds "VALUE" to the command and operation and sends with the answer dropped. Lists are joined
 * with "|" first. The one getter runs its own readiness check, call and answer reading, so that it
 * can return codes that differ from the shared getters.
 */
#include "kit/network_isolation.h"

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"
#include "kit/kit_text.h"

namespace qx {

namespace {

constexpr const char* kNetworkCommand = "CMD_NETWORK_INT";

// Operation numbers of the group; 4 and 6 are not sent from here.
constexpr unsigned kOptIsolation = 0;
constexpr unsigned kOptForcedIsolation = 1;
constexpr unsigned kOptProgramExclusions = 2;
constexpr unsigned kOptThirdExclusions = 3;
constexpr unsigned kOptGetProgramExclusions = 5;
constexpr unsigned kOptDpifRules = 7;

// A setter: {"CMD", "OPT", "VALUE"} with a container whose answer is not read.
int sendNetworkValue(KitHandle& handle, unsigned operation, nlohmann::json value,
                     const char* function) {
    nlohmann::json request = makeKitRequest(kNetworkCommand, operation);
    // The value may be a boolean or a string; it is moved into the request rather than copied.
    request["VALUE"] = std::move(value);
    return sendKitRequestIgnoringAnswer(handle, request, function);
}

}  // namespace

int setIsolation(KitHandle& handle, bool on) {
    return sendNetworkValue(handle, kOptIsolation, on, __func__);
}

int setForcedIsolation(KitHandle& handle, bool on) {
    return sendNetworkValue(handle, kOptForcedIsolation, on, __func__);
}

int setIsolationProgramExclusions(KitHandle& handle, const std::vector<std::string>& programs) {
    return sendNetworkValue(handle, kOptProgramExclusions, joinList(programs), __func__);
}

int setIsolationThirdExclusions(KitHandle& handle, const std::vector<std::string>& exclusions) {
    return sendNetworkValue(handle, kOptThirdExclusions, joinList(exclusions), __func__);
}

int getIsolationProgramExclusions(KitHandle& handle, std::string& output) {
    // Readiness is checked separately so that 2 and 6 reach the caller unchanged, unlike the 18
    // that every failed call returns.
    const int ready = checkKitReady(handle, __func__);
    if (ready != kKitSuccess) {
        return ready;
    }
    const nlohmann::json request = makeKitRequest(kNetworkCommand, kOptGetProgramExclusions);
    std::string answer;
    // callKit has traced the kit's own code; the caller only learns that the call failed.
    if (callKit(handle, request, __func__, &answer) != kKitSuccess) {
        return kKitInternalError;
    }
    if (answer.empty()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitElementNotFound;
    }
    const nlohmann::json parsed = parseKitAnswer(answer);
    // An answer that is not an object, such as an array, is handled like one without the member.
    const auto value = parsed.is_object() ? parsed.find("RESULT_VALUE") : parsed.end();
    // A null value is treated like a missing one and traced with the empty-result message.
    if (value == parsed.end() || value->is_null()) {
        traceKitMessage(kKitTraceWarn, __LINE__, __func__, kKitMsgEmptyResult);
        return kKitParsingError;
    }
    // A present value that is not a string makes the library throw here; nothing is written to
    // output before that.
    output = value->get<std::string>();
    return kKitSuccess;
}

int setDpifRules(KitHandle& handle, const std::string& rules) {
    return sendNetworkValue(handle, kOptDpifRules, rules, __func__);
}

}  // namespace qx
