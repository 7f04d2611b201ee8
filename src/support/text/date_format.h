// Rendering of agent dates (seconds since the epoch) as local-time text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qx {

// "%Y-%m-%dT%H:%M:%S" of the seconds in the local time zone, every digit of the year kept
// (a year past 9999 gives more than 19 characters). nullopt when the seconds do not fit the
// system's time type or the local-time conversion fails (a year an int cannot hold).
std::optional<std::string> formatLocalDateTime(std::uint64_t secondsSinceEpoch);

}  // namespace qx
