/*
 * Each switch hands one URL-filtering setter of the agent, run on the shared kit handle, to
 * runChange with its failure text and its own function name. The two per-user switches share one
 * failure text, so only the function name in the record tells them apart.
 */
#include "commands/url_filtering_switches.h"

#include "commands/url_filtering_result.h"
#include "kit/kit_handle.h"
#include "kit/url_filtering_settings.h"

namespace qx::url_filtering {

void changeMonitorStatus(bool enabled) {
    // The lambda captures the arguments by reference, so it holds only while runChange calls it
    // before returning.
    runChange([&] { return setUrlFilteringMonitorEnabled(*getKitHandle(), enabled); },
              "Error changing url monitor status", __func__);
}

void changeMonitor(const UserFlagMap& statusByUser) {
    runChange([&] { return setUrlFilteringMonitorStatus(*getKitHandle(), statusByUser); },
              "Error changing url monitor config", __func__);
}

void changeMonitorByUser(const std::string& user, bool status) {
    runChange([&] { return setUrlFilteringMonitorStatusByUser(*getKitHandle(), user, status); },
              "Error changing url monitor config", __func__);
}

void changeProtection(bool enabled) {
    runChange([&] { return setUrlFilteringProtectionStatus(*getKitHandle(), enabled); },
              "Error changing url protection status", __func__);
}

}  // namespace qx::url_filtering
