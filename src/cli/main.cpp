// qx-tools: one command per invocation, one JSON document on standard output, exit status 0.
#include "cli/tool_main.h"

int main(int argc, char** argv) {
    try {
        return qx::runTool(argc, argv);
    } catch (...) {
        // Nothing may end the tool without a document or with the kit still held.
        qx::reportEscapedException();
        return 0;
    }
}
