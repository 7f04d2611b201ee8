// Linked into the test build qx-tools-unrestricted only. QX_TEST_RESTART_LOCK_WAIT (whole
// seconds, at least 1) shortens how long a restart waits for another one to end, so that a test
// of that bound ends in seconds.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "commands/boot_traces.h"
#include "support/text/number_conversion.h"

namespace {

[[maybe_unused]] const bool restartLockWaitSet = [] {
    const std::optional<long long> seconds =
        qx::parseWholeInteger(std::getenv("QX_TEST_RESTART_LOCK_WAIT"));
    if (!seconds || *seconds < 1) {
        return false;
    }
    qx::setRestartLockWait(std::chrono::seconds(*seconds));
    return true;
}();

}  // namespace
