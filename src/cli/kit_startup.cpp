#include "cli/kit_startup.h"

#include <string>
#include <vector>

#include "kit/kit_handle.h"
#include "logging/trace_log.h"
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

// Overwrites the key bytes in a way the compiler may not drop.
void wipe(std::vector<unsigned char>& bytes) {
    volatile unsigned char* p = bytes.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        p[i] = 0;
    }
}

}  // namespace

std::string toolLogFilePath() { return getLogDir() + "qx-tool-support.log"; }

void startCommandKit(const CommandContext& context) {
    const std::string logPath = toolLogFilePath();
    const bool fileTracing = context.has("--file_traces");
    const bool consoleTracing = context.has("--console_traces");

    std::vector<unsigned char> key;
    std::string error;
    bool haveKey = readKitCallerKey(key, error);
    if (haveKey && key.size() != kKitKeyLength) {
        haveKey = false;
        error = "the caller key has the wrong length";
    }
    if (!haveKey) {
        TRACE_LOG(ERROR, "The command kit is not initialised: %s", error.c_str());
    }
    const char* keyBytes = haveKey ? reinterpret_cast<const char*>(key.data()) : nullptr;

    KitHandle& handle = *getKitHandle();
    if (context.isOptionGranted("--verbose_traces")) {
        initializeKitForClient(handle, fileTracing, true, consoleTracing, logPath, {},
                               kKitClientName, keyBytes);
    } else {
        initializeKit(handle, fileTracing, true, consoleTracing, logPath, {}, kExcludedKitAreas,
                      kKitClientName, keyBytes, true, true);
    }
    wipe(key);
}

}  // namespace qx
