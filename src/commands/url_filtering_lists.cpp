/*
 * Connects each URL-filtering show and change to its kit wrapper through the url_filtering_result
 * helpers, so each operation prints one RESULT document and a failure logs the text it names.
 * Reads go through runValueRead, or runRead when the value needs assembling, and writes through
 * runChange with a lambda that takes the kit handle at call time. modifyCategoryActions is the one
 * read-then-write operation: it reads the current map itself, merges the changes and writes the
 * whole map back with runChange.
 */
#include "commands/url_filtering_lists.h"

#include "commands/url_filtering_result.h"
#include "kit/kit_handle.h"
#include "kit/url_filtering_queries.h"
#include "kit/url_filtering_settings.h"
#include "logging/trace_log.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_URLFILTERING");

namespace qx::url_filtering {

namespace {

using nlohmann::json;

// Shared by the show, set and modify operations, so all three log the same texts.
constexpr const char* kErrorGettingCategoryActions = "Error getting category actions";
constexpr const char* kErrorSettingCategoryActions = "Error setting category actions";

}  // namespace

void showMalwareUrlWhitelist() {
    runValueRead<std::vector<std::string>>(getUrlFilteringMalwareUrlWhitelist,
                                           "Error getting url malware whitelist", __func__);
}

void changeMalwareUrlWhitelist(const std::vector<std::string>& urls) {
    // The lambda holds urls by reference; runChange calls it before returning, so the reference
    // stays valid.
    runChange([&] { return setUrlFilteringMalwareUrlWhitelist(*getKitHandle(), urls); },
              "Error changing url malware whitelist", __func__);
}

// The monitor lists' texts name the malware list; they are kept as support staff know them.
void showMonitorUrlWhitelist() {
    // The map starts empty, so a wrapper that returns 0 without filling it prints that empty
    // value.
    runValueRead<UserUrlListMap>(getUrlFilteringMonitorUrlWhitelist,
                                 "Error getting url malware whitelist", __func__);
}

void showMonitorUrlBackList() {
    runValueRead<UserUrlListMap>(getUrlFilteringMonitorUrlBlacklist,
                                 "Error getting url malware blacklist", __func__);
}

void changeMonitorUrlWhitelist(const std::string& user, const std::vector<std::string>& urls) {
    runChange([&] { return setUrlFilteringMonitorUrlWhitelistByUser(*getKitHandle(), user, urls); },
              "Error changing url malware whitelist", __func__);
}

void changeMonitorUrlBlacklist(const std::string& user, const std::vector<std::string>& urls) {
    runChange([&] { return setUrlFilteringMonitorUrlBlacklistByUser(*getKitHandle(), user, urls); },
              "Error changing url malware blacklist", __func__);
}

void showUnconfiguredCategories() {
    runValueRead<UserFlagMap>(getUrlFilteringDenyUnconfiguredCategories,
                              "Error getting unconfigured categories", __func__);
}

void changeUnconfiguredCategories(const UserFlagMap& denyByUser) {
    runChange(
        [&] { return setUrlFilteringDenyUnconfiguredCategories(*getKitHandle(), denyByUser); },
        "Error setting unconfigured categories", __func__);
}

void showCategoryActions() {
    runValueRead<CategoryActionMap>(
        [](KitHandle& kit, CategoryActionMap& actions) {
            return getUrlFilteringActionCategories(kit, actions);
        },
        kErrorGettingCategoryActions, __func__);
}

void changeCategoryActions(const CategoryActionMap& actions) {
    runChange([&] { return setUrlFilteringActionCategories(*getKitHandle(), actions); },
              kErrorSettingCategoryActions, __func__);
}

void modifyCategoryActions(const CategoryActionMap& changes) {
    CategoryActionMap current;
    bool valueRead = false;
    // Starts at -1 so an exception thrown by the read counts as a failed read.
    int rc = -1;
    try {
        rc = getUrlFilteringActionCategories(*getKitHandle(), current, &valueRead);
    } catch (const json::exception& error) {
        TRACE_LOG(DEBUG, "Unusable agent answer: %s", error.what());
    }
    // Writing back what an empty or foreign answer left would wipe the agent's actions.
    if (rc != 0 || !valueRead) {
        TRACE_LOG(ERROR, "%s", kErrorGettingCategoryActions);
        // A failed read prints FAILED without any write being attempted, just as a failed write
        // would.
        printResult(false, "");
        return;
    }
    // Only the named actions are set: with current {web:{block:false,log:true}} and changes
    // {web:{block:true}, mail:{}}, the result is {web:{block:true,log:true}}; categories not named
    // are kept, and a category given no actions adds nothing.
    for (const auto& [category, actions] : changes) {
        for (const auto& [action, flag] : actions) {
            current[category][action] = flag;
        }
    }
    runChange([&] { return setUrlFilteringActionCategories(*getKitHandle(), current); },
              kErrorSettingCategoryActions, __func__);
}

void showCategories() {
    runRead(
        [](json& value) {
            CategoryNumbers malware;
            CategoryNumbers phishing;
            // The lists are stored even when rc is not 0, but runRead then prints FAILED instead.
            const int rc = getUrlFilteringCategories(*getKitHandle(), malware, phishing);
            // The keys match the ones parseCategoryLists accepts, spelling included.
            value = {{"MALWARE", malware}, {"PHISING", phishing}};
            return rc;
        },
        "Error getting categories", __func__);
}

// Logs the unconfigured categories' text, as support staff know it.
void changeCategories(const CategoryNumbers& malware, const CategoryNumbers& phishing) {
    runChange([&] { return setUrlFilteringCategories(*getKitHandle(), malware, phishing); },
              "Error setting unconfigured categories", __func__);
}

void showDeactivatedIntervals() {
    runValueRead<DeactivatedIntervalMap>(getUrlFilteringDeactivatedIntervals,
                                         "Error getting deactivated intervals", __func__);
}

void changeDeactivatedIntervals(const DeactivatedIntervalMap& intervals) {
    runChange([&] { return setUrlFilteringDeactivatedIntervals(*getKitHandle(), intervals); },
              "Error setting deactivated intervals", __func__);
}

}  // namespace qx::url_filtering
