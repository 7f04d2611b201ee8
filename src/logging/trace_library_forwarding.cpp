// The tool's side of the trace library's start and shutdown: both go to the loaded trace
// module; the shutdown flag is the tool's own, so it holds also when no module was loaded.
#include <atomic>

#include "logging/trace_backend.h"
#include "logging/trace_library.h"
#include "logging/trace_log.h"

namespace qx::logging {

namespace {
std::atomic<bool> traceShutDown{false};
}  // namespace

bool isTraceShutDown() {
    if (traceShutDown.load(std::memory_order_acquire)) {
        return true;
    }
    // The module shuts log4cplus down by itself at exit when main never got to do it.
    const TraceBackend* table = loadedTraceBackend();
    return table != nullptr && table->isShutDown();
}

void startTraceLibrary() {
    if (isTraceShutDown()) {
        return;
    }
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->start();
    }
}

void shutdownTraceLibrary() {
    traceShutDown.store(true, std::memory_order_release);
    detail::traceOn.store(false, std::memory_order_release);
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->shutdown();
    }
}

}  // namespace qx::logging
