// The agent's event files as pure functions of their text: which folder entries are event
// files and their origin, how a line is cut into fields, how the fields are named after the
// event id, the name/value filter, and the event written as a JSON object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/event_tables.h"
#include "support/json/json_stream_writer.h"

namespace qx {

// What a folder entry's name makes of it.
enum class EventFileVerdict {
    kEventFile,
    kNoExtension,     // no "." at all
    kOtherExtension,  // the text from the last "." is not ".log_rts"
    kNoTemplog,       // no "templog."
    kNoOrigin,        // no "_" after "templog." with a character between them
};

struct EventFileName {
    EventFileVerdict verdict;
    std::string extension;  // from the last "." on; empty with kNoExtension
    std::string origin;     // between the first "templog." and the first "_"; kEventFile only
};

EventFileName checkEventFileName(const std::string& name);

// Cuts a line (without its "\n") into its ";"-terminated fields: two ";" in a row hold an
// empty field, a final ";" adds none after it, an empty line has none.
void splitEventFields(std::string_view line, std::vector<std::string_view>& fields);

// Names the fields of one line after another; the views it hands out point into the line and
// the origin, which must outlive them.
class EventNamer {
  public:
    // An empty filter name keeps every event.
    EventNamer(std::string filterName, std::string filterValue);

    // Names the fields of the line, from a file of the given origin; false when the filter
    // drops the event.
    bool name(std::string_view line, std::string_view origin);

    // About the line named last, for the log.
    bool hasFields() const { return !m_fields.empty(); }
    std::string_view eventIdText() const { return m_fields.empty() ? "" : m_fields[0]; }
    // Field 0 could not be read as a 32-bit number, and further fields needed it.
    bool eventIdInvalid() const { return m_idInvalid; }

    // The event named last as one JSON object, members in byte order of their names.
    void write(JsonStreamWriter& writer) const;
    // The same members as pairs, for tests.
    std::vector<std::pair<std::string, std::string>> members() const;

  private:
    enum class Shape {
        kEmpty,    // an empty line: no member at all
        kIdOnly,   // field 0 alone: "Event" and "EventOrigin"
        kTable,    // data fields named by the id's list
        kNoTable,  // data fields all under "INVALID_ORIGIN" and the id: the last one stays
    };

    template <typename Emit>
    void forEachMember(Emit&& emit) const;
    // The text of the member of that name, or null when the event has none.
    const std::string_view* lookUp(std::string_view memberName) const;

    std::string m_filterName;
    std::string m_filterValue;
    std::vector<std::string_view> m_fields;
    std::string_view m_line;  // the line named last, which the fields are pieces of
    std::string_view m_origin;
    Shape m_shape = Shape::kEmpty;
    const EventFieldTable* m_table = nullptr;
    std::string m_orphanName;  // kNoTable: "INVALID_ORIGIN" and the id
    std::string m_idText;      // field 0, NUL-terminated for the conversion
    bool m_idInvalid = false;
    bool m_addFilterMember = false;  // the filter's member was missing: printed empty
};

}  // namespace qx
