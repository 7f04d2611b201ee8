#include "commands/url_filtering_status.h"

#include "commands/url_filtering_result.h"
#include "kit/url_filtering_queries.h"
#include "logging/trace_log.h"

// These reads trace their entry and exit with the user-interface module, where support
// staff look for them; their failures are not logged at ERROR.
QX_TRACE_AREA("KVELQXTOOLS_AREA_USERINTERFACE");

namespace qx::url_filtering {

namespace {

template <typename Value, typename Wrapper>
bool showStatus(Wrapper wrapper, const char* function) {
    TRACE_LOG_AS(function, DEBUG, "ENTER");
    const bool answered = runValueRead<Value>(wrapper, nullptr, function);
    TRACE_LOG_AS(function, DEBUG, "EXIT");
    return answered;
}

}  // namespace

bool showUrlFilteringProtectionStatus() {
    return showStatus<bool>(getUrlFilteringProtectionStatus, __func__);
}

bool showUrlFilteringMonitorConfig() {
    return showStatus<UserFlagMap>(getUrlFilteringMonitorStatus, __func__);
}

bool showUrlFilteringMonitorStatus() {
    return showStatus<bool>(getUrlFilteringMonitorEnabled, __func__);
}

}  // namespace qx::url_filtering
