// The names of the data fields of the agent's event lines, one list per event id: field i
// (i >= 1) of an event is named by entry i - 1 of its id's list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/json/json_stream_writer.h"

namespace qx {

// A place in the printed order of an event's members (ascending byte order of the names).
struct EventMemberSlot {
    enum class Kind {
        kEvent,        // "Event": field 0
        kEventOrigin,  // "EventOrigin": the file's origin
        kField,        // a named data field
        kOverflow,     // the fields beyond the list ("INVALID_FIELD_" and the index)
    };
    Kind kind;
    std::string_view name;  // for kOverflow the common prefix, which sorts where they all do
    std::size_t field;      // kField: the field's index (1 for the first data field)
    JsonKey key;            // the name as printed, made once
};

struct EventFieldTable {
    std::vector<std::string_view> names;  // of fields 1, 2, ...
    // Every member an event of this id can have, in printed order.
    std::vector<EventMemberSlot> slots;
};

inline constexpr std::string_view kEventMember = "Event";
inline constexpr std::string_view kEventOriginMember = "EventOrigin";
inline constexpr std::string_view kInvalidFieldPrefix = "INVALID_FIELD_";
inline constexpr std::string_view kInvalidOriginPrefix = "INVALID_ORIGIN";

// The list of the event id, or null for an id without one.
const EventFieldTable* findEventFieldTable(std::int32_t eventId);

// The ids that have a list, for tests.
std::vector<std::int32_t> eventIdsWithTables();

}  // namespace qx
