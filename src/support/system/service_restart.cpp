/*
 * Restarts a service with the "service" command and judges the restart by the process id found
 * under a name before and after, polling once a second up to a limit.
 */
#include "support/system/service_restart.h"

#include <chrono>
#include <thread>

#include "support/system/host_checks.h"
#include "support/system/process_scan.h"
#include "support/system/program_spawn.h"
#include "support/text/console_colors.h"

namespace qx {

bool restartService(const std::string& service, const std::string& processName, int seconds) {
    if (isDarwin()) {
        throw colorizeBold(colorizeRed("Not supported"));
    }
    if (!isRoot()) {
        throw colorizeBold(colorizeRed("This command must run as root"));
    }
    if (service.empty()) {
        return false;
    }
    const long oldId = processName.empty() ? 0 : getProcessPid(processName, false);
    runProgram({"service", service, "restart"});
    // Without a process name there is nothing to compare, so the result is false even though the
    // restart ran.
    if (processName.empty()) {
        return false;
    }
    long newId = getProcessPid(processName, false);
    // With no wait, or a new nonzero id already seen (old 100, new 200), the comparison is
    // returned at once.
    if (seconds <= 0 || (newId != 0 && newId != oldId)) {
        return oldId != newId;
    }
    // At most `seconds` one-second polls: with 3, the id is read up to three more times.
    for (int attempt = 0; attempt < seconds; ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        newId = getProcessPid(processName, false);
        if (newId != 0 && newId != oldId) {
            break;
        }
    }
    // A process that ran before and is gone after the wait also counts as changed.
    return oldId != newId;
}

}  // namespace qx
