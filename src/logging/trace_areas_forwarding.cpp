// The area operations that need loggers go to the trace module; without one there are no
// areas: nothing is set, nothing read, and a level reads as NOT_SET.
#include "logging/trace_areas.h"

#include "logging/trace_backend.h"

namespace qx::logging {

namespace {
constexpr StandardLogLevel kNotSet = 7;
}  // namespace

void setAreas(const std::string& spec) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setAreas(spec);
    }
}

void getAreas(AreaLevelMap& areas) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->getAreas(areas);
    }
}

std::string getAreasFormatted() {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr ? table->getAreasFormatted() : std::string();
}

StandardLogLevel getAreaLevel(const std::string& name) {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr ? table->getAreaLevel(name) : kNotSet;
}

StandardLogLevel getRootLevel() {
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr ? table->getRootLevel() : kNotSet;
}

void setRootLevel(StandardLogLevel level) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setRootLevel(level);
    }
}

}  // namespace qx::logging
