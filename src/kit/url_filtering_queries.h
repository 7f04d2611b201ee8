// The URL-filtering readers of the agent's "CMD_URL_FILTERING" group. Each passes a result
// container and returns a kit result code; an output changes only when its whole answer value
// was converted. Common path: a failed call returns its code; an empty answer, or one that is
// not a JSON object, is traced and returns 0 with the output untouched. A value of the wrong
// JSON type (a missing member reads as null) raises the JSON library's error to the caller.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/kit_handle.h"
#include "kit/url_filtering_types.h"

namespace qx {

// {"OPT": 1}: "RESULT_VALUE" as a boolean.
int getUrlFilteringProtectionStatus(KitHandle& handle, bool& output);

// {"OPT": 27}: "RESULT_VALUE" as a boolean. Unlike the others it returns 1 for a kit that is
// not loaded, an empty answer, an answer that is not an object or lacks "RESULT_VALUE".
int getUrlFilteringMonitorEnabled(KitHandle& handle, bool& output);

// {"OPT": 3 / 16}: "RESULT_VALUE" as {user: boolean}.
int getUrlFilteringMonitorStatus(KitHandle& handle, UserFlagMap& output);
int getUrlFilteringDenyUnconfiguredCategories(KitHandle& handle, UserFlagMap& output);

// {"OPT": 6}: the whole answer, of any JSON type, replaces output. No emptiness test: an
// empty answer raises the parser's error.
int get_url_filtering_get_config(KitHandle& handle, nlohmann::json& output);

// {"OPT": 8}: "RESULT_VALUE" as an array of strings.
int getUrlFilteringMalwareUrlWhitelist(KitHandle& handle, std::vector<std::string>& output);

// {"OPT": 10 / 13}: "RESULT_VALUE" as {user: [strings]}.
int getUrlFilteringMonitorUrlWhitelist(KitHandle& handle, UserUrlListMap& output);
int getUrlFilteringMonitorUrlBlacklist(KitHandle& handle, UserUrlListMap& output);

// {"OPT": 19}: the answer's own "MALWARE" and "PHISING" arrays as 32-bit numbers. Both are
// converted before either output is replaced.
int getUrlFilteringCategories(KitHandle& handle, CategoryNumbers& malware,
                              CategoryNumbers& phishing);

// {"OPT": 21}: "RESULT_VALUE" as {category: {action: boolean}}. `valueRead`, when given, is
// set to whether the answer's value replaced the output (false after an empty answer or one
// that is not an object), so a caller about to write the map back can tell.
int getUrlFilteringActionCategories(KitHandle& handle, CategoryActionMap& output,
                                    bool* valueRead = nullptr);

// {"OPT": 23}: "RESULT_VALUE" as {key: {start: end}}.
int getUrlFilteringDeactivatedIntervals(KitHandle& handle, DeactivatedIntervalMap& output);

// {"OPT": 25 / 29, "USER": user, "DATEFILTERS": [{day: {"SINCE": s, "TO": t}}, ...]}:
// "RESULT_VALUE" as three levels of objects with numeric leaves (a boolean reads as 0 or 1).
int get_url_filtering_categories_counters(KitHandle& handle, const std::string& user,
                                          const DateFilterList& dateFilters,
                                          UrlFilteringCounters& output);
int getUrlFilteringMalwarePhisingCounters(KitHandle& handle, const std::string& user,
                                          const DateFilterList& dateFilters,
                                          UrlFilteringCounters& output);

}  // namespace qx
