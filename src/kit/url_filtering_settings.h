// The URL-filtering setters of the agent's "CMD_URL_FILTERING" group: each sends
// {"CMD", "OPT", its members} and returns a kit result code (0: the kit accepted it). Only
// setUrlFilteringProtectionConfigStatus passes a result container, and none reads an answer.
// Nothing is checked before sending: empty names, lists and maps go as they are.
#pragma once

#include <string>
#include <vector>

#include "kit/kit_handle.h"
#include "kit/url_filtering_types.h"

namespace qx {

// {"OPT": 2 / 28 / 26, "VALUE": on}: the URL protection, the monitor, the monitor's alerts.
int setUrlFilteringProtectionStatus(KitHandle& handle, bool on);
int setUrlFilteringMonitorEnabled(KitHandle& handle, bool on);
int setUrlFilteringMonitorLocalAlerts(KitHandle& handle, bool on);

// {"OPT": 4, "VALUE": {user: flag}} and {"OPT": 5, "USER": user, "STATUS": status}.
int setUrlFilteringMonitorStatus(KitHandle& handle, const UserFlagMap& statusByUser);
int setUrlFilteringMonitorStatusByUser(KitHandle& handle, const std::string& user, bool status);

// {"OPT": 17, "VALUE": {user: flag}} and {"OPT": 18, "USER": user, "VALUE": deny}; the second
// traces under the first one's name.
int setUrlFilteringDenyUnconfiguredCategories(KitHandle& handle, const UserFlagMap& denyByUser);
int setUrlFilteringDenyUnconfiguredCategoriesByUser(KitHandle& handle, const std::string& user,
                                                    bool deny);

// {"OPT": 9, "VALUE": [urls]}.
int setUrlFilteringMalwareUrlWhitelist(KitHandle& handle, const std::vector<std::string>& urls);

// {"OPT": 11 / 14, "VALUE": {user: [urls]}} and {"OPT": 12 / 15, "USER": user, "LIST": [urls]};
// the per-user forms trace under their all-users twin's name.
int setUrlFilteringMonitorUrlWhitelist(KitHandle& handle, const UserUrlListMap& urlsByUser);
int setUrlFilteringMonitorUrlWhitelistByUser(KitHandle& handle, const std::string& user,
                                             const std::vector<std::string>& urls);
int setUrlFilteringMonitorUrlBlacklist(KitHandle& handle, const UserUrlListMap& urlsByUser);
int setUrlFilteringMonitorUrlBlacklistByUser(KitHandle& handle, const std::string& user,
                                             const std::vector<std::string>& urls);

// {"OPT": 20, "MALWARE": [numbers], "PHISING": [numbers]}, numbers always unsigned.
int setUrlFilteringCategories(KitHandle& handle, const CategoryNumbers& malware,
                              const CategoryNumbers& phishing);

// {"OPT": 22, "VALUE": {category: {action: flag}}}.
int setUrlFilteringActionCategories(KitHandle& handle, const CategoryActionMap& actions);

// {"OPT": 24, "VALUE": {key: {start: end}}}.
int setUrlFilteringDeactivatedIntervals(KitHandle& handle, const DeactivatedIntervalMap& intervals);

// {"OPT": 7} plus each member whose pointer is not null: "DETECTION_VIRUS",
// "DETECTION_PHISING", "TTL_MALWARE", "TTL_PHISING" (unsigned), "URLFILTER_USE_MULTIUSER_CONFIG".
int set_url_filtering_set_config(KitHandle& handle, const bool* virusDetection,
                                 const bool* phishingDetection, const unsigned* malwareTimeToLive,
                                 const unsigned* phishingTimeToLive, const bool* multiUserConfig);

// {"OPT": 7, "DETECTION_VIRUS": virus, "DETECTION_PHISING": phishing}, both always sent.
int setUrlFilteringProtectionConfigStatus(KitHandle& handle, const bool& virusDetection,
                                          const bool& phishingDetection);

}  // namespace qx
