// A folder of the fuzz target's own for the files its readers take: made once (in /dev/shm
// when there is one, so that syncing costs nothing), removed with its files at exit.
#pragma once

#include <string>

namespace qx::fuzz {

// The folder, with a trailing "/"; made on first use.
const std::string& privateFolder();

// Replaces privateFolder() + name with bytes, mode 0600; the file's path.
std::string writePrivateFile(const std::string& name, const std::string& bytes);

}  // namespace qx::fuzz
