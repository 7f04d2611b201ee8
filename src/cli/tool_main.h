// The life of one tool process around its single command: trace logging up, the dispatcher,
// the optional memory-map dump, the command kit released, trace logging down.
#pragma once

namespace qx {

// The shipped dispatcher: built-in whitelist and chain, the real command kit.
int process(int argc, char** argv);

// Everything main does; returns the exit status (always 0).
int runTool(int argc, char** argv);

// Last resort for an exception that escaped runTool: prints an InternalError object and
// releases the command kit. Never throws.
void reportEscapedException() noexcept;

}  // namespace qx
