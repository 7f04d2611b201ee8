#include "commands/ui_trace_areas.h"

#include <vector>

#include "logging/trace_log.h"
#include "support/text/string_utils.h"

// The cutting of the text is the tool's own helper work, traced with the tool's area.
QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

UiTraceAreaMap parseUiTraceAreas(const std::string& text) {
    UiTraceAreaMap areas;
    for (const std::string& piece : split(text, ',')) {
        TRACE_LOG(DEBUG, "Splitted string \"%s\"", piece.c_str());
        const std::vector<std::string> parts = split(piece, ':');
        if (parts.size() == 2) {
            areas[parts[0]] = logging::convertLoglevelStringToStandard(parts[1]);
        }
    }
    return areas;
}

}  // namespace qx
