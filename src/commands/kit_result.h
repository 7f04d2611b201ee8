// A kit wrapper's result as the commands use it: an agent answer that the JSON library
// refuses (not JSON, a member of the wrong type) counts as InternalError, so the command
// prints its own failure document instead of letting the exception end the command.
#pragma once

#include <functional>

namespace qx {

int kitResultOf(const std::function<int()>& call);

}  // namespace qx
