/*
 * Builds scan and subscription requests and sends them with the caller's notification callback and
 * context. A start request is assembled by setStartMembers, either on an empty object (doScan) or
 * on a copy of the caller's options (doScanEx). Option members can therefore add to the fixed ones
 * but never override them. Stop requests carry no callback, and every subscription wrapper funnels
 * into setSubscription with its own kind and trace name.
 */
#include "kit/scans.h"

#include "kit/kit_request.h"
#include "kit/kit_request_builder.h"

namespace qx {

namespace {

constexpr const char* kScanCommand = "CMD_SCAN";
constexpr unsigned kStartScan = 0;
constexpr unsigned kStopScan = 3;
// Only this scan type sends a path list.
constexpr std::uint32_t kCustomScanType = 2;

// The fixed members of a start request, set last so that they replace option members.
void setStartMembers(nlohmann::json& request, std::uint32_t type, const std::string& name,
                     const std::list<std::string>& paths) {
    request["CMD"] = kScanCommand;
    request["OPT"] = kStartScan;
    request["TYPE"] = type;
    request["NAME"] = name;
    // For any other type the paths are ignored, and a "LIST_PATH" taken from doScanEx options
    // stays as it was.
    if (type == kCustomScanType) {
        // Reset to an empty array first, so an empty path list still sends [] and replaces any
        // list from the options.
        request["LIST_PATH"] = nlohmann::json::array();
        for (const std::string& path : paths) {
            request["LIST_PATH"].push_back(path);
        }
    }
}

int setSubscription(KitHandle& handle, SubscriptionType type, KitCallback callback, void* context,
                    bool subscribe, const char* function) {
    nlohmann::json request =
        makeKitRequest(subscribe ? "CMD_ADD_SUBSCRIBE" : "CMD_REMOVE_SUBSCRIBE");
    // The enum value goes out as a number, for example kUIConfiguration as 5; no kind uses 4.
    request["TYPE"] = static_cast<std::uint32_t>(type);
    // No answer container is passed, so the answer is not read; the callback and context go to the
    // kit, which calls back with them for each change until the subscription is removed.
    return sendKitRequest(handle, request, function, nullptr, callback, context);
}

}  // namespace

int doScan(KitHandle& handle, std::uint32_t type, const std::string& name, KitCallback callback,
           void* context, const std::list<std::string>& paths) {
    // Starts from an empty object rather than makeKitRequest, since setStartMembers writes "CMD"
    // and "OPT" itself.
    nlohmann::json request = nlohmann::json::object();
    setStartMembers(request, type, name, paths);
    return sendKitRequestIgnoringAnswer(handle, request, __func__, callback, context);
}

int doScanEx(KitHandle& handle, std::uint32_t type, const std::string& name, KitCallback callback,
             void* context, const std::list<std::string>& paths, const nlohmann::json& options) {
    // A null, array or scalar options value is dropped without notice, and the request starts
    // empty.
    nlohmann::json request = options.is_object() ? options : nlohmann::json::object();
    setStartMembers(request, type, name, paths);
    return sendKitRequestIgnoringAnswer(handle, request, __func__, callback, context);
}

int stopScan(KitHandle& handle, const std::string& name) {
    nlohmann::json request = makeKitRequest(kScanCommand, kStopScan);
    request["NAME"] = name;
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

int setProductStatusSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                    bool subscribe) {
    // Each wrapper passes __func__ so that traces carry the public name rather than
    // setSubscription.
    return setSubscription(handle, SubscriptionType::kProductStatus, callback, context, subscribe,
                           __func__);
}

int setLanguageSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                               bool subscribe) {
    return setSubscription(handle, SubscriptionType::kLanguage, callback, context, subscribe,
                           __func__);
}

int setWhiteLabelSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                 bool subscribe) {
    return setSubscription(handle, SubscriptionType::kWhiteLabel, callback, context, subscribe,
                           __func__);
}

int setAlertsSubscribe(KitHandle& handle, KitCallback callback, void* context, bool subscribe) {
    return setSubscription(handle, SubscriptionType::kAlerts, callback, context, subscribe,
                           __func__);
}

int setUIConfigurationSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                      bool subscribe) {
    return setSubscription(handle, SubscriptionType::kUIConfiguration, callback, context, subscribe,
                           __func__);
}

int setInternetConnectionSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                         bool subscribe) {
    return setSubscription(handle, SubscriptionType::kInternetConnection, callback, context,
                           subscribe, __func__);
}

int setVPNStatusSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                bool subscribe) {
    return setSubscription(handle, SubscriptionType::kVPNStatus, callback, context, subscribe,
                           __func__);
}

int setVPNTrafficSubscribeChange(KitHandle& handle, KitCallback callback, void* context,
                                 bool subscribe) {
    return setSubscription(handle, SubscriptionType::kVPNTraffic, callback, context, subscribe,
                           __func__);
}

}  // namespace qx
