#include "cli/kit_startup.h"

#include <string>

#include "cli/tool_log_file.h"
#include "kit/kit_handle.h"
#include "logging/trace_log.h"
#include "logging/trace_setup.h"
#include "support/crypto/secret.h"
#include "support/files/install_files.h"
#include "support/files/tool_settings.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx {

namespace {

constexpr char kKitClientName[] = "Quillgate_Tools";

// The agent's own inter-process and synchronisation traces drown everything else.
const TraceAreaMap kExcludedKitAreas = {
    {"TYXXIPC_AREA_CLIENT", 6},
    {"TYXXIPC_AREA_SERVER", 6},
    {"VRGP_FUNC_INOUT_AREA", 6},
    {"VRGP_SYNC_AREA", 6},
};

}  // namespace

void startCommandKit(const CommandContext& context) {
    // The kit appends to the log by its name: only once the walk and the trace module's own
    // open both took the file, and a refused log is not handed to it at all.
    const bool fileTracingAsked = context.has("--file_traces");
    const bool fileTracing = fileTracingAsked && toolLogIsUsable() && logging::hasFileAppender();
    const std::string logPath =
        fileTracingAsked && !fileTracing ? std::string() : toolLogFilePath();
    const bool consoleTracing = context.has("--console_traces");

    SecretBytes key;
    std::string keyError;
    bool haveKey = readKitCallerKey(key, keyError);
    if (haveKey && key.size() != kKitKeyLength) {
        haveKey = false;
        keyError = "the caller key has the wrong length";
    }
    const char* keyBytes = haveKey ? key.chars() : nullptr;

    KitHandle& handle = *getKitHandle();
    if (context.isOptionGranted("--verbose_traces")) {
        initializeKitForClient(handle, fileTracing, true, consoleTracing, logPath, {},
                               kKitClientName, keyBytes);
    } else {
        initializeKit(handle, fileTracing, true, consoleTracing, logPath, {}, kExcludedKitAreas,
                      kKitClientName, keyBytes, true, true);
    }
    key.clear();

    if (!isKitReady(handle)) {
        // Why the commands will meet DllNotLoaded or UninitializedApiCall, told once. The
        // texts name files, settings and entry points, never a key or the token.
        const bool keyWasTheReason = handle && handle->m_bLoaded && !haveKey;
        const std::string detail = keyWasTheReason ? keyError
                                   : handle        ? handle->m_strFailureDetail
                                                   : std::string("no kit");
        TRACE_LOG(ERROR, "The command kit is not ready (load error %d): %s",
                  handle ? handle->m_nLoadError : kKitLoadOk, detail.c_str());
    }
}

}  // namespace qx
