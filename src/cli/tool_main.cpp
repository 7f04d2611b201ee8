#include "cli/tool_main.h"

#include <cstdio>
#include <new>
#include <string>

#include "cli/command_chain.h"
#include "cli/dispatcher.h"
#include "cli/kit_startup.h"
#include "cli/signal_thread.h"
#include "cli/tool_log_file.h"
#include "kit/kit_handle.h"
#include "logging/log_file_opener.h"
#include "logging/trace_areas.h"
#include "logging/trace_library.h"
#include "logging/trace_log.h"
#include "logging/trace_module_loader.h"
#include "logging/trace_setup.h"
#include "serialization/class_registration.h"
#include "support/files/checked_file.h"
#include "support/files/install_files.h"
#include "support/files/starting_folder.h"
#include "support/output/result_printer.h"
#include "support/output/standard_output.h"
#include "support/output/status.h"
#include "support/system/host_checks.h"
#include "support/system/memory_map_dump.h"
#include "support/system/memory_reserve.h"
#include "support/system/shared_library.h"
#include "support/text/options.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

// The serialisable classes are registered before main, with the other start-up statics.
// Nothing else in qx_cli uses the serialisation layer: this static is the only reason qx_cli
// links qx_serialization.
[[maybe_unused]] const bool serializableClassesRegistered = (RegisterSerializableClasses(), true);

// Every area at TRACE, except the agent's inter-process areas, which would drown the rest.
constexpr char kDefaultAreaLevels[] = "ALL:0,TYXXIPC*:6";

// log4cplus is loaded only for a command line that asks for traces: without one the tool
// would set up a root logger at OFF and write nothing, so it skips the library altogether.
void startTracing(int argc, const char* const* begin, const char* const* end) {
    const bool console = hasOption(begin, end, "--console_traces");
    // A log that cannot be written safely leaves the other outputs as asked.
    const bool file = hasOption(begin, end, "--file_traces") && toolLogIsUsable();
    const bool verbose = hasOption(begin, end, "--verbose_traces");
    if (!console && !file && !verbose) {
        return;
    }
    std::string refusal;
    const logging::LibraryOpener checkedOpen = [](const std::string& path, std::string* reason) {
        return openCheckedSharedLibrary(path, reason);
    };
    if (!logging::loadTraceModuleBesideExecutable(checkedOpen, &refusal)) {
        // Standard output carries the command's document only. Memory or threads that run
        // short for the module are told as for the log file when the file was the only output
        // asked for.
        const bool fileAlone = file && !console &&
                               (refusal == logging::kNoRoomForTraceModule ||
                                refusal == logging::kNoThreadsForTraceModule);
        tellRefusedFile(fileAlone ? "file traces are off" : "traces are off", refusal);
        return;
    }
    logging::startTraceLibrary();
    logging::setLogFileOpener(checkedLogFileOpener());
    const std::string logFile = toolLogFilePath();
    logging::initialize(argc, nullptr, logFile.c_str(), console, file, true);
    if (!verbose) {
        logging::setAreas(kDefaultAreaLevels);
    }
}

// Says once, on standard error and in the trace log, that standard output was not written
// whole; true when it was not.
bool tellUnwrittenOutput() {
    static bool told = false;
    if (told) {
        return true;
    }
    const char* reason = outputFailure();
    if (reason == nullptr) {
        return false;
    }
    told = true;
    std::fprintf(stderr, "%s%s\n", kOutputNotWrittenPrefix, reason);
    TRACE_LOG(ERROR, "Output not written whole: %s", reason);
    return true;
}

// The dump file is the value followed by "qx-tool-support_<pid>", so the value is
// normally a folder ending in "/". The option as the last word does nothing.
void dumpMemoryMapIfAsked(const char* const* begin, const char* const* end) {
    const char* prefix = getOptionValue(begin, end, "--memory_mapping_output");
    if (prefix == nullptr) {
        return;
    }
    TRACE_LOG(DEBUG, "Before get memory mapping");
    std::string refusal;
    if (!dumpMemoryMapping(prefix, "qx-tool-support", &refusal)) {
        TRACE_LOG(ERROR, "Memory map not written: %s", refusal.c_str());
        tellRefusedFile("memory map not written", refusal);
    }
    TRACE_LOG(DEBUG, "After get memory mapping");
}

// The kit's libraries, like the trace module, get their room before the reserve for unwinding
// is taken.
void startKitThenReserve(const CommandContext& context) {
    startCommandKit(context);
    takeMemoryReserve();
}

}  // namespace

int process(int argc, char** argv) {
    const DispatchEnvironment environment{processWhitelist(), commandChain(), &startKitThenReserve,
                                          is32BitSystem()};
    return dispatch(argc, argv, environment);
}

void startTool(int argc, char** argv) {
    // Before any code is loaded: the kit may change the working folder.
    recordStartingFolder();
    recordStandardOutput();
    const char* const* begin = argv;
    startTracing(argc, begin, argc > 0 ? argv + argc : argv);
}

void finishCommand(int argc, char** argv) {
    const char* const* begin = argv;
    dumpMemoryMapIfAsked(begin, argc > 0 ? argv + argc : argv);
    releaseKit(*getKitHandle());
    // While the trace log is still open.
    tellUnwrittenOutput();
}

int exitStatus(int result) {
    // Again for the trace records written since, which only standard error can tell now.
    return tellUnwrittenOutput() ? kOutputNotWrittenStatus : result;
}

void stopTool() {
    endSignalHold();
    logging::shutdownTraceLibrary();
}

void reportEscapedException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        // Whatever the command printed was cut; a second document would not fit either.
        noteOutputNotWhole(kOutputOutOfMemory);
    } catch (...) {
        try {
            printError(status::kInternalError, "Internal error", 0);
        } catch (...) {
        }
    }
    try {
        releaseKit(*getKitHandle());
    } catch (...) {
    }
}

}  // namespace qx
