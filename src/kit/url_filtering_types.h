// The values the URL-filtering wrappers send and read. Maps order their keys byte-wise, as
// JSON objects do, so a map leaves and comes back in the same order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qx {

// User name -> flag: the monitor status, or whether unconfigured categories are denied.
using UserFlagMap = std::map<std::string, bool>;
// User name -> URLs, in the order given: the monitor's white or black list of each user.
using UserUrlListMap = std::map<std::string, std::vector<std::string>>;
// Category name -> action name -> flag.
using CategoryActionMap = std::map<std::string, std::map<std::string, bool>>;
// Interval key -> start text -> end text.
using DeactivatedIntervalMap = std::map<std::string, std::map<std::string, std::string>>;
// Malware or phishing category numbers, in the order given.
using CategoryNumbers = std::vector<std::uint32_t>;

// One day of the counters' date filters: {"YYYY-MM-DD": {"SINCE": first, "TO": last second}}.
using DateFilter = std::map<std::string, std::map<std::string, std::uint64_t>>;
using DateFilterList = std::vector<DateFilter>;

// Three levels of names as the agent gives them, a count at each leaf.
using UrlFilteringCounters =
    std::map<std::string, std::map<std::string, std::map<std::string, std::uint32_t>>>;

}  // namespace qx
