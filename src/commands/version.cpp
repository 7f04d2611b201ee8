#include <iostream>

#include "commands/handlers.h"

namespace qx {

void runVersion(const CommandContext&) {
    // The version line is followed by an empty line.
    std::cout << "Torvo Security QX Tool Version 2.0.0.2\n" << std::endl;
}

}  // namespace qx
