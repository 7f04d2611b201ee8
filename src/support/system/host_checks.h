// What the tool asks of the system it runs on: whether a path is there, whether the caller is
// root, the system's name and word size. None of them logs or throws.
#pragma once

#include <string>

namespace qx {

// access(F_OK) succeeds on the path.
bool fileExists(const char* path);
// The result of stat(2) on the path: 0 when it exists, -1 otherwise.
int statPath(const std::string& path);
// The real user id is 0.
bool isRoot();

// The system-name field of uname, cached after the first success; empty when uname fails.
std::string getSystemName();
bool isDarwin();
bool isLinux();
// Whether longs are 32 bits wide (falls back to the uname machine name).
bool is32BitSystem();

}  // namespace qx
