// Helpers the files of this folder share; not for use outside it.
#pragma once

#include <string>

namespace qx {

// The shell that system() and execvp hand a file to when the kernel will not run it.
inline constexpr const char* kShellPath = "/bin/sh";

// How runProgram will start the program at path, as far as can be told before.
enum class StartWay { kKernel, kShell, kNone };
// Whether and how runProgram will start the program at path; *problem says why not.
StartWay startWay(const std::string& path, std::string* problem);

// Reads a small file whole; false when it cannot be opened.
bool readSmallFile(const std::string& path, std::string& out);

}  // namespace qx
