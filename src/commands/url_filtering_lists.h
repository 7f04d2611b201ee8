// The URL-filtering lists and categories: the malware URL whitelist, every user's monitor
// white and black lists, the unconfigured categories, the category actions, the malware and
// phishing categories and the deactivated intervals. Each operation prints one
// {"RESULT": ...} document: the value read or "OK", and "FAILED" (logged at ERROR) otherwise.
#pragma once

#include <string>
#include <vector>

#include "kit/url_filtering_types.h"

namespace qx::url_filtering {

void showMalwareUrlWhitelist();
void changeMalwareUrlWhitelist(const std::vector<std::string>& urls);

void showMonitorUrlWhitelist();
void showMonitorUrlBackList();
void changeMonitorUrlWhitelist(const std::string& user, const std::vector<std::string>& urls);
void changeMonitorUrlBlacklist(const std::string& user, const std::vector<std::string>& urls);

void showUnconfiguredCategories();
void changeUnconfiguredCategories(const UserFlagMap& denyByUser);

void showCategoryActions();
void changeCategoryActions(const CategoryActionMap& actions);
// Reads the agent's category actions, sets each given action over them and writes the whole
// map back. When the read fails, or its answer was empty or not an object, nothing is written.
void modifyCategoryActions(const CategoryActionMap& changes);

void showCategories();
void changeCategories(const CategoryNumbers& malware, const CategoryNumbers& phishing);

void showDeactivatedIntervals();
void changeDeactivatedIntervals(const DeactivatedIntervalMap& intervals);

}  // namespace qx::url_filtering
