/*
 * Turns option texts into the kit's value types by cutting them with split, or splitKeyValue for
 * interval items, and sorting each piece into the value or the refused list. Map entries are
 * assigned by key, so a repeated user, category action or interval start keeps the last value
 * read, while category numbers are appended with duplicates kept.
 */
#include "commands/url_filtering_grammar.h"

#include "support/text/number_conversion.h"
#include "support/text/string_utils.h"

namespace qx::url_filtering {

namespace {

// strtol's reading wrapped to 32 bits: "4294967296" is 0, "-1" is 4294967295.
std::uint32_t numberOf(const std::string& text) {
    return narrowWrapping<std::uint32_t>(leadingIntegerOrZero(text.c_str()));
}

}  // namespace

MonitorStatusValue parseMonitorStatus(const std::string& text) {
    MonitorStatusValue value;
    for (const std::string& element : split(text, ',')) {
        const std::vector<std::string> parts = split(element, ':');
        // "alice:1,bob,carol:2:3" gives alice on and refuses "bob" and "carol:2:3"; reading goes
        // on past a refusal.
        if (parts.size() != 2) {
            value.refused.push_back(element);
            continue;
        }
        value.statusByUser[parts[0]] = numberOf(parts[1]) != 0;
    }
    return value;
}

UserFlagMap parseLenientUserFlags(const std::string& text) {
    return parseMonitorStatus(text).statusByUser;
}

std::vector<std::string> parseUrlList(const std::string& text) { return split(text, '|'); }

CategoryActionsValue parseCategoryActions(const std::string& text) {
    CategoryActionsValue value;
    for (const std::string& item : split(text, '|')) {
        const std::vector<std::string> parts = split(item, ':');
        if (parts.size() != 2) {
            if (!parts.empty()) {
                value.actions[parts[0]].clear();
            }
            // Items after this one are dropped without being refused.
            break;
        }
        for (const std::string& piece : split(parts[1], ',')) {
            const std::vector<std::string> actionFlag = split(piece, '-');
            if (actionFlag.size() != 2) {
                value.refused.push_back(piece);
                // The remaining pieces of this item are dropped and the next item is still read:
                // "web:block-true,log|mail:scan-false" gives web block on and mail scan off, and
                // refuses "log".
                break;
            }
            // Only the exact text "true" counts; "TRUE" or "1" is off.
            value.actions[parts[0]][actionFlag[0]] = actionFlag[1] == "true";
        }
    }
    return value;
}

CategoryListsValue parseCategoryLists(const std::string& text) {
    CategoryListsValue value;
    for (const std::string& item : split(text, '|')) {
        const std::vector<std::string> parts = split(item, ':');
        if (parts.size() != 2) {
            continue;
        }
        const std::string& key = parts[0];
        CategoryNumbers* list = key == "MALWARE"   ? &value.malware
                                : key == "PHISING" ? &value.phishing
                                                   : nullptr;
        for (const std::string& piece : split(parts[1], ',')) {
            // An unknown key is refused once per item, at its first piece, and none of that item's
            // numbers are read.
            if (list == nullptr) {
                value.refused.push_back(key);
                break;
            }
            list->push_back(numberOf(piece));
        }
    }
    return value;
}

DeactivatedIntervalsValue parseDeactivatedIntervals(const std::string& text) {
    DeactivatedIntervalsValue value;
    for (const std::string& item : split(text, '|')) {
        // Cut at the first ':' only, so "mon:08:00-09:00" keeps key "mon" and range "08:00-09:00".
        const std::vector<std::string> keyRanges = splitKeyValue(item, ':');
        if (keyRanges.size() != 2) {
            value.refused.push_back(item);
            break;
        }
        for (const std::string& range : split(keyRanges[1], ',')) {
            const std::vector<std::string> startEnd = split(range, '-');
            if (startEnd.size() != 2) {
                value.refused.push_back(range);
                break;
            }
            // The end is stored as unchecked text; a repeated start keeps its last end.
            value.intervals[keyRanges[0]][startEnd[0]] = startEnd[1];
        }
    }
    return value;
}

}  // namespace qx::url_filtering
