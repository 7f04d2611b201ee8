/*
 * Hands the tool's file opener to the loaded trace module; without a module the opener is dropped.
 */
#include "logging/log_file_opener.h"

#include "logging/trace_backend.h"

namespace qx::logging {

void setLogFileOpener(const LogFileOpener& opener) {
    if (const TraceBackend* table = loadedTraceBackend()) {
        table->setLogFileOpener(opener);
    }
}

}  // namespace qx::logging
