/*
 * Writes URL-filtering settings to the agent, one "CMD_URL_FILTERING" request per call.
 * Whole-value setters go through sendValue, which puts the argument under "VALUE". Per-user list
 * setters go through sendUserList with "USER" and "LIST", and the rest build their members inline.
 * Every setter except setUrlFilteringProtectionConfigStatus passes a null answer pointer; only the
 * result code reaches the caller.
 */
#include "kit/url_filtering_settings.h"

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "kit/url_filtering_request.h"

namespace qx {

namespace {

// The agent's operation numbers of the setters.
constexpr unsigned kOptProtectionStatus = 2;
// The "ByUser" operations (5, 12, 15, 18) send a single user's value under "USER" instead of the
// whole per-user map.
constexpr unsigned kOptMonitorStatus = 4;
constexpr unsigned kOptMonitorStatusByUser = 5;
constexpr unsigned kOptConfig = 7;
constexpr unsigned kOptMalwareUrlWhitelist = 9;
constexpr unsigned kOptMonitorUrlWhitelist = 11;
constexpr unsigned kOptMonitorUrlWhitelistByUser = 12;
constexpr unsigned kOptMonitorUrlBlacklist = 14;
constexpr unsigned kOptMonitorUrlBlacklistByUser = 15;
constexpr unsigned kOptDenyUnconfiguredCategories = 17;
constexpr unsigned kOptDenyUnconfiguredCategoriesByUser = 18;
constexpr unsigned kOptCategories = 20;
constexpr unsigned kOptActionCategories = 22;
constexpr unsigned kOptDeactivatedIntervals = 24;
constexpr unsigned kOptMonitorLocalAlerts = 26;
constexpr unsigned kOptMonitorEnabled = 28;

// {"OPT": operation, "VALUE": value}, sent without a result container.
template <typename Value>
int sendValue(KitHandle& handle, unsigned operation, const Value& value, const char* function) {
    nlohmann::json request = makeUrlFilteringRequest(operation);
    // The library converts Value through its JSON conversion; a per-user flag map becomes an
    // object such as {"u1": true}.
    request["VALUE"] = value;
    return sendKitRequest(handle, request, function, nullptr);
}

int sendUserList(KitHandle& handle, unsigned operation, const std::string& user,
                 const std::vector<std::string>& urls, const char* function) {
    nlohmann::json request = makeUrlFilteringRequest(operation);
    request["USER"] = user;
    // The urls become a JSON array of strings; an empty vector sends [].
    request["LIST"] = urls;
    return sendKitRequest(handle, request, function, nullptr);
}

}  // namespace

int setUrlFilteringProtectionStatus(KitHandle& handle, bool on) {
    return sendValue(handle, kOptProtectionStatus, on, __func__);
}

int setUrlFilteringMonitorEnabled(KitHandle& handle, bool on) {
    return sendValue(handle, kOptMonitorEnabled, on, __func__);
}

int setUrlFilteringMonitorLocalAlerts(KitHandle& handle, bool on) {
    return sendValue(handle, kOptMonitorLocalAlerts, on, __func__);
}

int setUrlFilteringMonitorStatus(KitHandle& handle, const UserFlagMap& statusByUser) {
    return sendValue(handle, kOptMonitorStatus, statusByUser, __func__);
}

int setUrlFilteringMonitorStatusByUser(KitHandle& handle, const std::string& user, bool status) {
    nlohmann::json request = makeUrlFilteringRequest(kOptMonitorStatusByUser);
    request["USER"] = user;
    // This per-user call carries the flag under "STATUS", while the deny-by-user call below uses
    // "VALUE".
    request["STATUS"] = status;
    return sendKitRequest(handle, request, __func__, nullptr);
}

int setUrlFilteringDenyUnconfiguredCategories(KitHandle& handle, const UserFlagMap& denyByUser) {
    return sendValue(handle, kOptDenyUnconfiguredCategories, denyByUser, __func__);
}

int setUrlFilteringDenyUnconfiguredCategoriesByUser(KitHandle& handle, const std::string& user,
                                                    bool deny) {
    nlohmann::json request = makeUrlFilteringRequest(kOptDenyUnconfiguredCategoriesByUser);
    request["USER"] = user;
    request["VALUE"] = deny;
    // The whole-map setter's name is passed for tracing, so both calls' traces appear under
    // "setUrlFilteringDenyUnconfiguredCategories"; the per-user list setters below do the same.
    return sendKitRequest(handle, request, "setUrlFilteringDenyUnconfiguredCategories", nullptr);
}

int setUrlFilteringMalwareUrlWhitelist(KitHandle& handle, const std::vector<std::string>& urls) {
    return sendValue(handle, kOptMalwareUrlWhitelist, urls, __func__);
}

int setUrlFilteringMonitorUrlWhitelist(KitHandle& handle, const UserUrlListMap& urlsByUser) {
    return sendValue(handle, kOptMonitorUrlWhitelist, urlsByUser, __func__);
}

int setUrlFilteringMonitorUrlWhitelistByUser(KitHandle& handle, const std::string& user,
                                             const std::vector<std::string>& urls) {
    return sendUserList(handle, kOptMonitorUrlWhitelistByUser, user, urls,
                        "setUrlFilteringMonitorUrlWhitelist");
}

int setUrlFilteringMonitorUrlBlacklist(KitHandle& handle, const UserUrlListMap& urlsByUser) {
    return sendValue(handle, kOptMonitorUrlBlacklist, urlsByUser, __func__);
}

int setUrlFilteringMonitorUrlBlacklistByUser(KitHandle& handle, const std::string& user,
                                             const std::vector<std::string>& urls) {
    return sendUserList(handle, kOptMonitorUrlBlacklistByUser, user, urls,
                        "setUrlFilteringMonitorUrlBlacklist");
}

int setUrlFilteringCategories(KitHandle& handle, const CategoryNumbers& malware,
                              const CategoryNumbers& phishing) {
    nlohmann::json request = makeUrlFilteringRequest(kOptCategories);
    // Both lists travel in one request (operation 20) as arrays of numbers, e.g. "MALWARE": [1,
    // 2].
    request["MALWARE"] = malware;
    request["PHISING"] = phishing;
    return sendKitRequest(handle, request, __func__, nullptr);
}

int setUrlFilteringActionCategories(KitHandle& handle, const CategoryActionMap& actions) {
    return sendValue(handle, kOptActionCategories, actions, __func__);
}

int setUrlFilteringDeactivatedIntervals(KitHandle& handle,
                                        const DeactivatedIntervalMap& intervals) {
    return sendValue(handle, kOptDeactivatedIntervals, intervals, __func__);
}

int set_url_filtering_set_config(KitHandle& handle, const bool* virusDetection,
                                 const bool* phishingDetection, const unsigned* malwareTimeToLive,
                                 const unsigned* phishingTimeToLive, const bool* multiUserConfig) {
    // Each null pointer leaves its member out of the request; with all five null, only the command
    // and operation are sent.
    nlohmann::json request = makeUrlFilteringRequest(kOptConfig);
    if (virusDetection != nullptr) {
        request["DETECTION_VIRUS"] = *virusDetection;
    }
    if (phishingDetection != nullptr) {
        request["DETECTION_PHISING"] = *phishingDetection;
    }
    if (malwareTimeToLive != nullptr) {
        // An unsigned argument stays an unsigned JSON number.
        request["TTL_MALWARE"] = *malwareTimeToLive;
    }
    if (phishingTimeToLive != nullptr) {
        request["TTL_PHISING"] = *phishingTimeToLive;
    }
    if (multiUserConfig != nullptr) {
        request["URLFILTER_USE_MULTIUSER_CONFIG"] = *multiUserConfig;
    }
    return sendKitRequest(handle, request, __func__, nullptr);
}

int setUrlFilteringProtectionConfigStatus(KitHandle& handle, const bool& virusDetection,
                                          const bool& phishingDetection) {
    // Same operation 7 as set_url_filtering_set_config, but always sends both detection flags and
    // leaves the time-to-live values and the multi-user flag out.
    nlohmann::json request = makeUrlFilteringRequest(kOptConfig);
    request["DETECTION_VIRUS"] = virusDetection;
    request["DETECTION_PHISING"] = phishingDetection;
    // This call passes a result container and drops its answer, where the other setters pass a
    // null answer pointer.
    return sendKitRequestIgnoringAnswer(handle, request, __func__);
}

}  // namespace qx
