/*
 * Turns epoch seconds into local time with localtime_r, then prints it with strftime, returning
 * nullopt wherever a step fails.
 */
#include "support/text/date_format.h"

#include <time.h>

#include <ctime>
#include <limits>

namespace qx {

std::optional<std::string> formatLocalDateTime(std::uint64_t secondsSinceEpoch) {
    // A larger value would not survive the cast to time_t below.
    if (secondsSinceEpoch > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) {
        return std::nullopt;
    }
    const auto seconds = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::nullopt;
    }
    // Room for the widest year a tm holds ("2147485547-12-31T23:59:59" is 25 characters).
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // strftime returns 0 when the result does not fit.
    if (length == 0) {
        return std::nullopt;
    }
    return std::string(text, length);
}

}  // namespace qx
