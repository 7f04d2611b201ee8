// The seven entry points of the command kit. Each variant library is built from this file
// with one QXDK_SIM_OMIT_<EntryPoint> definition, so that it lacks exactly that export.

#include "kit/kit_abi.h"
#include "sim_agent.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// C linkage and default visibility let the loader find each entry point by its plain name,
// whatever visibility the rest of the build uses.
#define QXDK_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef QXDK_SIM_OMIT_DoInitialize
QXDK_EXPORT int DoInitialize(const char* parameters, void* /*reserved*/) {
    return qx::sim::initialize(parameters);
}
#endif

#ifndef QXDK_SIM_OMIT_DoUnitialize
QXDK_EXPORT int DoUnitialize() { return qx::sim::uninitialize(); }
#endif

#ifndef QXDK_SIM_OMIT_DoCommand
QXDK_EXPORT int DoCommand(const char* request, IDoCommandExContainer* result) {
    return qx::sim::command(request, result);
}
#endif

#ifndef QXDK_SIM_OMIT_DoCommandEx
QXDK_EXPORT int DoCommandEx(const char* request, IDoCommandExContainer* result,
                            KitCallback callback, void* context) {
    return qx::sim::commandEx(request, result, callback, context);
}
#endif

#ifndef QXDK_SIM_OMIT_DoCommandRelease
QXDK_EXPORT int DoCommandRelease(void* resource) { return qx::sim::commandRelease(resource); }
#endif

#ifndef QXDK_SIM_OMIT_DoTrace
QXDK_EXPORT void DoTrace(const char* area, int level, const char* sourceFile, int line,
                         const char* function, const char* message) {
    // The entry point's name is passed along so the journal record shows which of the two trace
    // calls was used.
    qx::sim::trace("DoTrace", area, level, sourceFile, line, function, message);
}
#endif

#ifndef QXDK_SIM_OMIT_DoTraceEx
QXDK_EXPORT void DoTraceEx(const char* area, int level, const char* sourceFile, int line,
                           const char* function, const char* format, ...) {
    std::string message;
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        va_list sizing;
        va_copy(sizing, args);
        // The first pass with a null buffer only measures the formatted length. It works on a copy
        // because a va_list cannot be reused once vsnprintf has consumed it.
        const int size = std::vsnprintf(nullptr, 0, format, sizing);
        va_end(sizing);
        if (size > 0) {
            // One extra byte for the terminator vsnprintf writes, then trimmed off. A zero length
            // or a formatting error leaves the message empty.
            message.resize(static_cast<std::size_t>(size) + 1);
            std::vsnprintf(message.data(), message.size(), format, args);
            message.resize(static_cast<std::size_t>(size));
        }
        va_end(args);
    }
    // A null format gives a null message, not an empty one, so the journal can tell the two apart.
    qx::sim::trace("DoTraceEx", area, level, sourceFile, line, function,
                   format != nullptr ? message.c_str() : nullptr);
}
#endif
