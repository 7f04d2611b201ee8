// Linked into the test build qx-tools-unrestricted only. QX_TEST_STOP_PROGRAM_LIMIT (whole
// seconds, at least 1) shortens how long the restart's stop program may run, so that a test of
// that limit ends in seconds, and fails in seconds where the limit is gone.
#include <chrono>
#include <cstdlib>
#include <optional>

#include "commands/boot_traces.h"
#include "support/text/number_conversion.h"

namespace {

[[maybe_unused]] const bool stopLimitSet = [] {
    const std::optional<long long> seconds =
        qx::parseWholeInteger(std::getenv("QX_TEST_STOP_PROGRAM_LIMIT"));
    if (!seconds || *seconds < 1) {
        return false;
    }
    qx::setStopProgramLimit(std::chrono::seconds(*seconds));
    return true;
}();

}  // namespace
