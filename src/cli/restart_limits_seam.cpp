// Linked into the test build qx-tools-unrestricted only. QX_TEST_STOP_PROGRAM_LIMIT shortens
// how long the restart's stop program may run, and QX_TEST_RESTART_LOCK_WAIT how long a restart
// waits for another one to end (whole seconds, at least 1), so that a test of either bound ends
// in seconds, and fails in seconds where the bound is gone.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "commands/boot_traces.h"
#include "support/text/number_conversion.h"

namespace {

// The variable's whole seconds; nothing where it is unset or less than 1.
std::optional<std::chrono::seconds> secondsIn(const char* variable) {
    const std::optional<long long> seconds = qx::parseWholeInteger(std::getenv(variable));
    if (!seconds || *seconds < 1) {
        return std::nullopt;
    }
    return std::chrono::seconds(*seconds);
}

[[maybe_unused]] const bool restartLimitsSet = [] {
    if (const std::optional<std::chrono::seconds> limit = secondsIn("QX_TEST_STOP_PROGRAM_LIMIT")) {
        qx::setStopProgramLimit(*limit);
    }
    if (const std::optional<std::chrono::seconds> wait = secondsIn("QX_TEST_RESTART_LOCK_WAIT")) {
        qx::setRestartLockWait(*wait);
    }
    return true;
}();

}  // namespace
