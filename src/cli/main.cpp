// qx-tools: one command per invocation, one JSON document on standard output, exit status 0;
// 1 when standard output could not be written whole, memory running out included.
#include "cli/memory_guard.h"
#include "cli/tool_main.h"
#include "commands/secret_words.h"
#include "logging/trace_log.h"
#include "support/system/write_signals.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

// The entry and exit records are written here so that they name main and this file.
int main(int argc, char** argv) {
    try {
        // Before anything else: the process list is open to every local user.
        qx::takeSecretWords(argc, argv);
        // Before any thread starts and anything is written: a reader that left or a file-size
        // limit makes a write fail, told as any failed write is, never an end by a signal.
        qx::ignoreWriteSignals();
        // Memory may run out anywhere, also where no handler below could catch it.
        qx::installMemoryGuard();
        qx::startTool(argc, argv);
        TRACE_LOG(DEBUG, "Before process function");
        const int result = qx::process(argc, argv);
        qx::finishCommand(argc, argv);
        TRACE_LOG(DEBUG, "Exit from main");
        qx::stopTool();
        return qx::exitStatus(result);
    } catch (...) {
        // Nothing may end the tool without a document or with the kit still held.
        qx::reportEscapedException();
        return qx::exitStatus(0);
    }
}
