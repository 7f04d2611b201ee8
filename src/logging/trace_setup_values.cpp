// Values of the trace set-up that need no logger. Built into the tool and into the trace
// module.
#include <cstdlib>
#include <string>

#include "logging/trace_setup.h"

namespace qx::logging {

const char kTraceLayoutPattern[] =
    "%D{%m/%d/%y %H:%M:%S:%q} (%i) (%-5T) %-5p [%10c{2}] [%.60M] %m (%b:%L)%n";

int getMaxBackupIndex(int defaultValue) {
    const char* value = std::getenv("TORVO_TRACING_MAX_LOG_FILES_BACKUPS");
    if (value == nullptr) {
        return defaultValue;
    }
    try {
        return std::stoi(value);
    } catch (...) {
        return defaultValue;
    }
}

}  // namespace qx::logging
