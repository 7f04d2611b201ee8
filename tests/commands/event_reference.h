// The event-line rules written the plain way, for differential tests of the streaming namer:
// stream reads of ";"-terminated items, std::stoi, one std::map per event and the JSON
// library's printer. Slow and memory-hungry on purpose: it holds nothing back.
#pragma once

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/event_tables.h"

namespace qx::test {

using ReferenceEvent = std::map<std::string, std::string>;

// The event of one line, and whether the filter keeps it.
inline bool referenceEvent(const std::string& line, const std::string& origin,
                           const std::string& filterName, const std::string& filterValue,
                           ReferenceEvent& event) {
    event.clear();
    std::istringstream stream(line);
    std::vector<std::string> fields;
    for (std::string field; std::getline(stream, field, ';');) {
        fields.push_back(field);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i == 0) {
            event["Event"] = fields[0];
            event["EventOrigin"] = origin;
            continue;
        }
        std::string name;
        try {
            const int id = std::stoi(fields[0]);
            const EventFieldTable* table = findEventFieldTable(id);
            if (table == nullptr) {
                name = "INVALID_ORIGIN" + std::to_string(id);
            } else if (i <= table->names.size()) {
                name = std::string(table->names[i - 1]);
            } else {
                name = "INVALID_FIELD_" + std::to_string(i);
            }
        } catch (const std::logic_error&) {  // no number, or beyond 32 bits
            name = "INVALID_ORIGIN" + fields[0];
        }
        event[name] = fields[i];
    }
    if (filterName.empty()) {
        return true;
    }
    return event[filterName] == filterValue;
}

// The document of one file's text, as {fileName: [events]} or {} without a kept event.
inline nlohmann::json referenceDocument(const std::string& text, const std::string& fileName,
                                        const std::string& origin, const std::string& filterName,
                                        const std::string& filterValue) {
    nlohmann::json events = nlohmann::json::array();
    std::istringstream stream(text);
    ReferenceEvent event;
    for (std::string line; std::getline(stream, line);) {
        if (referenceEvent(line, origin, filterName, filterValue, event)) {
            events.push_back(event);
        }
    }
    nlohmann::json document = nlohmann::json::object();
    if (!events.empty()) {
        document[fileName] = events;
    }
    return document;
}

}  // namespace qx::test
