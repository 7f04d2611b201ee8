#include "cli/dispatcher.h"

#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/help_text.h"
#include "logging/trace_log.h"
#include "support/output/result_printer.h"
#include "support/output/standard_output.h"
#include "support/output/status.h"
#include "support/text/number_conversion.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

void sleepTenthOfSecond() {
    timespec remaining{0, 100000000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

// Holds the process so a debugger can attach: value x 10 pauses of 100 ms. Only when the
// whitelist grants --wait, which the built-in one never does.
void waitForDebugger(const CommandContext& context) {
    if (!context.isOptionGranted("--wait")) {
        return;
    }
    const char* value = context.value("--wait");
    const long long seconds = leadingIntegerOrZero(value);  // strtol: no number waits none
    if (seconds == 0) {
        return;
    }
    std::cout << "Before wait time to debugger" << std::endl;
    for (long long pause = 0; pause / 10 < seconds; ++pause) {  // no overflow of seconds * 10
        sleepTenthOfSecond();
    }
}

std::string helpFilter(const CommandContext& context) {
    const char* filter = context.value("--filter");
    return filter ? filter : "";
}

bool isSelected(const ChainRow& row, const CommandContext& context, bool is32BitSystem) {
    if (row.handler == nullptr || (row.skipOn32Bit && is32BitSystem)) {
        return false;
    }
    if (row.gate == Gate::kGrantedOption) {
        return context.isOptionGranted(row.option);
    }
    return context.has(row.option);
}

// The row that runs for this command line; null for the help text.
const ChainRow* selectedRow(const CommandContext& context, const DispatchEnvironment& environment) {
    if (context.has("--help") || context.has("--h")) {
        return nullptr;
    }
    for (const ChainRow& row : environment.chain) {
        if (isSelected(row, context, environment.is32BitSystem)) {
            return &row;
        }
    }
    return nullptr;
}

void runDispatch(int argc, const char* const* argv, const DispatchEnvironment& environment) {
    const char* const* begin = argv;
    const char* const* end = argc > 0 ? argv + argc : argv;
    const CommandContext context{begin, end, environment.whitelist};
    const std::string programName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";

    waitForDebugger(context);
    // Chosen before the kit is loaded: nothing the kit does decides which command runs.
    const ChainRow* row = selectedRow(context, environment);
    if (row != nullptr && row->beforeKit != nullptr) {
        row->beforeKit();
    }
    if (environment.startKit) {
        environment.startKit(context);
    }
    if (row != nullptr && row->afterKit != nullptr) {
        row->afterKit();
    }
    if (row == nullptr) {
        printHelp(programName, helpFilter(context), environment.is32BitSystem);
        return;
    }
    row->handler(context);
}

}  // namespace

int dispatch(int argc, const char* const* argv, const DispatchEnvironment& environment) {
    // Nothing the agent answers may end the process: a malformed answer that reaches the
    // JSON library, or any other failure, becomes one error object.
    try {
        runDispatch(argc, argv, environment);
    } catch (const std::bad_alloc&) {
        // No document: one may be out already, cut, and a second would not fit either. main
        // tells it on standard error and in the trace log, and exits with status 1.
        noteOutputNotWhole(kOutputOutOfMemory);
    } catch (const nlohmann::json::exception& error) {
        TRACE_LOG(ERROR, "Invalid JSON data: %s", error.what());
        printError(status::kParsingError, "Invalid JSON data", 0);
    } catch (const std::exception& error) {
        TRACE_LOG(ERROR, "Command failed: %s", error.what());
        printError(status::kInternalError, "Internal error", 0);
    } catch (...) {
        TRACE_LOG(ERROR, "Command failed with an unknown exception");
        printError(status::kInternalError, "Internal error", 0);
    }
    return 0;
}

}  // namespace qx
