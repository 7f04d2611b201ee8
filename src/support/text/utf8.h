// UTF-8 validity of outside text (command-line values), judged as the JSON library judges
// the strings it serialises.
#pragma once

#include <string>

namespace qx {

bool isValidUtf8(const std::string& text);

}  // namespace qx
