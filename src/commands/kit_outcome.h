// How a command turns one kit call into a tool status and prints the plain outcome of an
// action: {"RESULT": "OK"}, or the error object with the command's own text.
#pragma once

#include <functional>

#include <nlohmann/json.hpp>

#include "support/output/status.h"

namespace qx {

// The call's kit result code converted; `malformed` (ParsingError unless the command names
// another) when the agent's answer was malformed (the JSON library raised out of the
// wrapper), so the command still prints its own failure.
ToolStatusCode callKitChecked(const std::function<int()>& call,
                              ToolStatusCode malformed = status::kParsingError);

// Success prints {"RESULT": "OK"}; a failure the error object with failureText and extended
// code 0. Returns the code.
ToolStatusCode printActionOutcome(ToolStatusCode code, const char* failureText);

// The same with a document of the command's own printed on success.
ToolStatusCode printDocumentOutcome(ToolStatusCode code, const char* failureText,
                                    const nlohmann::json& document);

}  // namespace qx
