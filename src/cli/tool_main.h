// The life of one tool process around its single command: trace logging up, the dispatcher,
// the optional memory-map dump, the command kit released, trace logging down.
#pragma once

#include "commands/command_context.h"

namespace qx {

// What the tool exits with when standard output was not written whole (as cat and most tools
// that fail to write their output; the command's own outcome is in its document, so this status
// is never taken by anything else), and how it says so on standard error, before the reason.
inline constexpr int kOutputNotWrittenStatus = 1;
inline constexpr const char kOutputNotWrittenPrefix[] = "qx-tools: output not written whole: ";

// The whitelist this executable runs under. Each executable links exactly one definition:
// the shipped tool the built-in table, the never-installed test build one that grants all.
// qx_cli does not define it: the executable's whitelist source does (shipped_whitelist.cpp
// for qx-tools, unrestricted_whitelist.cpp for qx-tools-unrestricted and the command-line
// fuzz target), so the choice is made when linking (src/cli/CMakeLists.txt), not here.
const IWhitelist& processWhitelist();

// The dispatcher as main runs it: processWhitelist(), the built-in chain, the real kit.
int process(int argc, char** argv);

// The steps of main around process(). startTool: SIGPIPE ignored, standard output recorded,
// trace logging started from the global options. finishCommand: the memory-map dump when asked
// for, the kit released, standard output flushed and a failure told. stopTool: the signal hold
// of --info ended, trace logging shut down.
void startTool(int argc, char** argv);
void finishCommand(int argc, char** argv);
void stopTool();

// What main returns, last: the dispatcher's result, or 1 when standard output could not be
// written whole (told on standard error, once).
int exitStatus(int result);

// Last resort for an exception that escaped main's steps, called in main's handler: releases
// the command kit after printing an InternalError object, or, for memory run out, after noting
// that the output was not written whole (exitStatus then tells it). Never throws.
void reportEscapedException() noexcept;

}  // namespace qx
