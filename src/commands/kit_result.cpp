#include "commands/kit_result.h"

#include <nlohmann/json.hpp>

#include "kit/kit_request.h"
#include "logging/trace_log.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

int kitResultOf(const std::function<int()>& call) {
    try {
        return call();
    } catch (const nlohmann::json::exception& error) {
        // The id only: the library's text may quote the answer, which is the agent's to show.
        TRACE_LOG(ERROR, "Malformed agent answer (JSON error %d)", error.id);
        return kKitInternalError;
    }
}

}  // namespace qx
