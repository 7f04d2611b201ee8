// A command kit living inside the fuzz target: its entry points hand out answers taken from
// the fuzzer's bytes, in call order, and nothing leaves the process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qx::fuzz {

// Answers are separated by the byte 0x1E. An answer "!c" makes the call return code c % 32
// with no result text; any other is the result text (up to its first NUL) with code 0. Calls
// after the last answer return 17 (ConnectionError).
std::vector<std::string> splitAnswers(const std::string& bytes);

// Puts a loaded and initialised kit answering `answers` into the process-wide handle.
void installScriptedKit(std::vector<std::string> answers);

// Empties the process-wide handle (the scripted kit is "uninitialised", no library closed).
void removeScriptedKit();

}  // namespace qx::fuzz
