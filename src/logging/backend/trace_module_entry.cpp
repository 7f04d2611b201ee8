// The module's one exported symbol: the table of its entry points.
#include "logging/backend/checked_file_appender.h"
#include "logging/backend/trace_module.h"
#include "logging/trace_areas.h"
#include "logging/trace_backend.h"
#include "logging/trace_log.h"
#include "logging/trace_setup.h"

namespace qx::logging {
namespace {

// The initialisers are positional, so their order must follow TraceBackend's fields exactly, with
// the version first.
const TraceBackend kTable = {
    kTraceBackendVersion,
    &startModule,
    &shutdownModule,
    &isTraceShutDown,
    &detail::beginStatement,
    &formatTraceMessageList,
    &detail::writeRecord,
    &registerAreas,
    &setAreas,
    &getAreas,
    &getAreasFormatted,
    &getAreaLevel,
    &getRootLevel,
    &setRootLevel,
    [](const char* logFilePath, bool console, bool file, bool immediateFlush) {
        // The setup functions take argc and argv; these lambdas fit them to the table's shorter
        // signatures by passing 0 and null.
        return initialize(0, nullptr, logFilePath, console, file, immediateFlush);
    },
    [](const std::map<std::string, int>& areas, const char* logFilePath, bool console, bool file,
       bool immediateFlush) {
        return initializeWithAreas(0, nullptr, areas, logFilePath, console, file, immediateFlush);
    },
    [](const char* logFilePath) { return initializeFromEnvironment(0, nullptr, logFilePath); },
    &hasAppender,
    [](const std::string& name, const std::string& path, long maxFileSize) {
        // The wrapper selects the three-argument overload; &addFileAppender alone would be
        // ambiguous between the two overloads.
        addFileAppender(name, path, maxFileSize);
    },
    &replaceFileAppender,
    &setConsoleThreshold,
    &setFileThreshold,
    &setPath,
    &setCheckedLogFileOpener,
};

}  // namespace
}  // namespace qx::logging

// Default visibility exports this unmangled symbol under the name kTraceBackendEntry holds; it
// returns the address of the static table.
extern "C" __attribute__((visibility("default"))) const qx::logging::TraceBackend*
qxToolsTraceBackend() {
    return &qx::logging::kTable;
}
