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

// The entries of an open folder whose names are numbers (the processes of /proc, the
// descriptors of /proc/self/fd), read through getdents64 into a buffer of its own: nothing is
// allocated, so that a process short of memory, or a fork of a threaded one, may list them.
class FolderNumbers {
  public:
    explicit FolderNumbers(int folder) : m_folder(folder) {}
    // The next number, or -1 at the end or when a read failed.
    long next();

  private:
    int m_folder;
    long m_size = 0;
    long m_at = 0;
    alignas(8) char m_buffer[4096];
};

}  // namespace qx
