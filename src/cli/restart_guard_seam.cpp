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

// 1 or 2 where the variable is the first or the second word, else 0.
int whichWord(const char* variable, const char* first, const char* second) {
    const char* const value = std::getenv(variable);
    if (value == nullptr) {
        return 0;
    }
    return std::strcmp(value, first) == 0 ? 1 : std::strcmp(value, second) == 0 ? 2 : 0;
}

[[maybe_unused]] const bool restartGuardSeamsSet = [] {
    const std::optional<long long> error =
        qx::parseWholeInteger(std::getenv("QX_TEST_GUARD_FORK_ERROR"));
    const int forkError = error && *error > 0 && *error < 4096 ? static_cast<int>(*error) : 0;
    qx::setRestartGuardSeams(forkError,
                             whichWord("QX_TEST_END_AROUND_THE_START", "before", "after"),
                             whichWord("QX_TEST_GUARD_ENDS_AFTER_TAKING", "stop", "start"));
    return true;
}();

}  // namespace
