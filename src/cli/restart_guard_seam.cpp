// Linked into the test build qx-tools-unrestricted only. QX_TEST_GUARD_FORK_ERROR (an errno
// value) makes the restart's guard fail to be made, as a fork refused by a process limit would;
// QX_TEST_END_AROUND_THE_START ("before" or "after") has the tool end itself by SIGKILL just
// before or just after it asks its guard for the start, so that tests meet both sides of that
// request at will; QX_TEST_GUARD_ENDS_AFTER_TAKING ("stop" or "start") has the guard end itself
// by SIGKILL just after it told the tool it takes that program, before it runs it.
#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/system/restart_guard.h"
#include "support/text/number_conversion.h"

namespace {

[[maybe_unused]] const bool restartGuardSeamsSet = [] {
    const std::optional<long long> error =
        qx::parseWholeInteger(std::getenv("QX_TEST_GUARD_FORK_ERROR"));
    const char* const end = std::getenv("QX_TEST_END_AROUND_THE_START");
    int endAround = 0;
    if (end != nullptr && std::strcmp(end, "before") == 0) {
        endAround = 1;
    } else if (end != nullptr && std::strcmp(end, "after") == 0) {
        endAround = 2;
    }
    const char* const taking = std::getenv("QX_TEST_GUARD_ENDS_AFTER_TAKING");
    int guardEnds = 0;
    if (taking != nullptr && std::strcmp(taking, "stop") == 0) {
        guardEnds = 1;
    } else if (taking != nullptr && std::strcmp(taking, "start") == 0) {
        guardEnds = 2;
    }
    const int forkError = error && *error > 0 && *error < 4096 ? static_cast<int>(*error) : 0;
    qx::setRestartGuardSeams(forkError, endAround, guardEnds);
    return true;
}();

}  // namespace
