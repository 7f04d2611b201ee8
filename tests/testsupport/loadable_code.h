// Code built in the checkout, as the tool's loader takes it. The loader refuses a library when a
// folder above it is another user's or writable by others, and a checkout under a user's home
// tested as root is such a place: there, the tests load copies from a folder of their own.
#pragma once

#include <string>

namespace qx::test {

// Whether the tool's loader would take code from this path's folders.
bool loadableWhereItIs(const std::string& path);

// The path itself when loadableWhereItIs, else a copy of the file (mode 0755, same name) in a
// folder of this process's, made on first use and kept to the end of the process.
std::string loadableCode(const std::string& path);

}  // namespace qx::test
