// The value grammars of the URL-filtering sub-commands, as pure functions of the option
// text. Each returns what it read and the pieces it refused, in order; what a refusal means
// (a message, nothing sent) is the caller's. Cutting keeps empty inner pieces and adds none
// after a trailing separator; numbers read as strtol does (no digits: 0), low 32 bits kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/url_filtering_types.h"

namespace qx::url_filtering {

// USER:NUMBER joined by ',' (alice:1,bob:0): a user is on when the number is not 0.
struct MonitorStatusValue {
    UserFlagMap statusByUser;
    std::vector<std::string> refused;  // elements without exactly one ':'
};
MonitorStatusValue parseMonitorStatus(const std::string& text);

// The same elements, those without exactly one ':' skipped silently.
UserFlagMap parseLenientUserFlags(const std::string& text);

// URLs joined by '|'; nothing is trimmed or checked.
std::vector<std::string> parseUrlList(const std::string& text);

// CATEGORY:ACTION-FLAG,ACTION-FLAG items joined by '|'; a flag is on only when it is "true".
// A piece without exactly one '-' is refused and ends its item. An item without exactly one
// ':' resets its category to no actions and ends the reading; an empty item has no category
// and just ends it.
struct CategoryActionsValue {
    CategoryActionMap actions;
    std::vector<std::string> refused;
};
CategoryActionsValue parseCategoryActions(const std::string& text);

// KEY:N,N items joined by '|', KEY exactly "MALWARE" or "PHISING". An item without exactly
// one ':' is skipped; any other KEY is refused and ends its item.
struct CategoryListsValue {
    CategoryNumbers malware;
    CategoryNumbers phishing;
    std::vector<std::string> refused;  // the keys
};
CategoryListsValue parseCategoryLists(const std::string& text);

// KEY:START-END,START-END items joined by '|', KEY up to the item's first ':'. A range without
// exactly one '-' is refused and ends its item; an item without ':' is refused and ends the
// reading.
struct DeactivatedIntervalsValue {
    DeactivatedIntervalMap intervals;
    std::vector<std::string> refused;
};
DeactivatedIntervalsValue parseDeactivatedIntervals(const std::string& text);

}  // namespace qx::url_filtering
