#include "cli/tool_main.h"

#include "cli/command_chain.h"
#include "cli/dispatcher.h"
#include "cli/kit_startup.h"
#include "kit/kit_handle.h"
#include "logging/trace_areas.h"
#include "logging/trace_library.h"
#include "logging/trace_log.h"
#include "logging/trace_setup.h"
#include "serialization/class_registration.h"
#include "support/output/result_printer.h"
#include "support/output/status.h"
#include "support/system/process_helpers.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// The serialisable classes are registered before main, with the other start-up statics.
[[maybe_unused]] const bool serializableClassesRegistered = (RegisterSerializableClasses(), true);

// Every area at TRACE, except the agent's inter-process areas, which would drown the rest.
constexpr char kDefaultAreaLevels[] = "ALL:0,TYXXIPC*:6";

void startTracing(int argc, const char* const* begin, const char* const* end) {
    logging::startTraceLibrary();
    const std::string logFile = toolLogFilePath();
    logging::initialize(argc, nullptr, logFile.c_str(), hasOption(begin, end, "--console_traces"),
                        hasOption(begin, end, "--file_traces"), true);
    if (!hasOption(begin, end, "--verbose_traces")) {
        logging::setAreas(kDefaultAreaLevels);
    }
}

// The dump file is the value followed by "qx-tool-support_<pid>", so the value is
// normally a folder ending in "/". The option as the last word does nothing.
void dumpMemoryMapIfAsked(const char* const* begin, const char* const* end) {
    const char* prefix = getOptionValue(begin, end, "--memory_mapping_output");
    if (prefix == nullptr) {
        return;
    }
    TRACE_LOG(DEBUG, "Before get memory mapping");
    dumpMemoryMapping(prefix, "qx-tool-support");
    TRACE_LOG(DEBUG, "After get memory mapping");
}

}  // namespace

int process(int argc, char** argv) {
    const DispatchEnvironment environment{processWhitelist(), commandChain(), &startCommandKit,
                                          is32BitSystem()};
    return dispatch(argc, argv, environment);
}

int runTool(int argc, char** argv) {
    const char* const* begin = argv;
    const char* const* end = argc > 0 ? argv + argc : argv;

    startTracing(argc, begin, end);
    TRACE_LOG(DEBUG, "Before process function");
    const int result = process(argc, argv);
    dumpMemoryMapIfAsked(begin, end);
    releaseKit(*getKitHandle());
    TRACE_LOG(DEBUG, "Exit from main");
    logging::shutdownTraceLibrary();
    return result;
}

void reportEscapedException() noexcept {
    try {
        printError(status::kInternalError, "Internal error", 0);
    } catch (...) {
    }
    try {
        releaseKit(*getKitHandle());
    } catch (...) {
    }
}

}  // namespace qx
