// The user-interface configuration document (ui.dat deciphered): the default one, how the
// deciphered text becomes the document to edit, and the edit of the debug-traces command.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "commands/ui_trace_areas.h"

namespace qx {

// The document used when no usable one is stored; the placeholders of "Path" stay as they are.
inline constexpr char kDefaultUiDocument[] =
    R"({"Console":{"Tracing":{"Enabled":true,"Path":"{DATA_DIR}/log/vrelconsole_gui_{USER}_{PID}.log","Areas":[]}},)"
    R"("Systray":{"Tracing":{"Enabled":true,"Path":"{DATA_DIR}/log/vrelconsole_systray_{USER}_{PID}.log","Areas":[]}}})";

// The document a deciphered text holds, read up to its first NUL byte; the default document when
// the text is not one JSON value, or is null, an empty object or an empty array. `path` only
// names the file in the trace records.
nlohmann::json uiDocumentFromText(const std::string& text, const std::string& path);

// The default document, after the record saying it replaces what was stored.
nlohmann::json defaultUiDocument();

enum class UiTracesEdit {
    kApplied,
    kMembersMissing,   // "Console"/"Systray", their "Tracing" or its "Enabled" missing or null
    kUnexpectedTypes,  // the document, or a component or its "Tracing" there, not an object
};

// Sets "Enabled" of both components' "Tracing" to enable and their "Areas" to the map (an
// object, empty when the map is). Refused, with the document's shape logged and its values
// untouched, when the document is no object, a component or its "Tracing" is there but not an
// object, or "Console"/"Systray", their "Tracing" or its "Enabled" is missing or null. A
// missing member checked is added as null, so the record shows where the check stopped.
UiTracesEdit applyUiDebugTraces(nlohmann::json& document, const UiTraceAreaMap& areas, bool enable);

}  // namespace qx
