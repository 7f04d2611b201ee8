// The auto-diagnostic report of --adiag: the agent's diagnostic with every item, group and
// status id replaced by its name.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace qx {

// Asks the agent and prints the named diagnostic; {"Result": "FAILED"} when the call fails, a
// ParsingError error object when the answer is not shaped as a diagnostic.
void showAdiagStatus();

// The printed document for an answer (null gives empty lists). Ids that are not numbers get
// the fallback names. nullopt when the answer is neither null nor an object, a list is not an
// array, or a list element is not an object.
std::optional<nlohmann::json> buildAdiagDocument(const nlohmann::json& answer);

}  // namespace qx
