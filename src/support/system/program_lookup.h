// Finding a program on a search path as a shell does, and telling before it is needed whether
// it can start: the "#!" interpreters it goes through and the ELF loaders they name. None of
// them logs or throws.
#pragma once

#include <optional>
#include <string>

namespace qx {

// The path of the program `name` (no slash) in the folders of `searchPath` (separated by
// colons; empty entries skipped), as a shell finds it: the first executable regular file of
// that name. nullopt when there is none, with the reason in *problem: the first entry of that
// name that cannot be run ("/usr/sbin/stop: not executable"), else
// "<name>: not found in <searchPath>".
std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath,
                                       std::string* problem = nullptr);

// Whether runProgram can start the program at `path` as far as its files tell, before it is
// needed: each interpreter its "#!" lines name, and the interpreters of interpreters that are
// scripts themselves, is an absolute path to an executable regular file, and there are no more
// "#!" files in a row than the kernel follows; each ELF file of the chain is one the kernel
// runs, and the loader it names (PT_INTERP) is such a path to an ELF file of its machine; where
// the file goes to /bin/sh, /bin/sh passes the same. Otherwise false, with "<path>: <reason>"
// in *problem, the reason "interpreter <name>: " per "#!" level, then "loader <name>: ",
// "shell /bin/sh: " or the last file's own ("ELF file for another machine"). A file without a
// "#!" line or with one the kernel refuses (run by the shell then), or one that cannot be read,
// passes as far as the shell does.
bool interpretersCanRun(const std::string& path, std::string* problem = nullptr);

}  // namespace qx
