#include "support/system/program_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files/bounded_file.h"
#include "support/system/elf_program.h"
#include "support/system/interpreter_line.h"
#include "support/system/system_internal.h"
#include "support/text/string_utils.h"

namespace qx {

namespace {

// Why the file at path cannot be run as a program: empty when it is an executable regular
// file, else the reason, with stat's errno in *statError when it is not there at all.
std::string programFileProblem(const std::string& path, int* statError) {
    *statError = 0;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *statError = errno;
        return std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
        return "not executable";
    }
    return {};
}

// Why the ELF program's loader cannot start it: checked as a "#!" interpreter is, and then
// read as the kernel reads it, an ELF file its program's kernel loader takes.
std::string loaderProblem(const ElfProgram& program) {
    const std::string named = "loader " + program.interpreter + ": ";
    // The kernel opens a relative name from the caller's working folder (as for "#!").
    if (program.interpreter.empty() || program.interpreter.front() != '/') {
        return named + "not an absolute path";
    }
    int statError = 0;
    if (std::string reason = programFileProblem(program.interpreter, &statError); !reason.empty()) {
        return named + reason;
    }
    const ElfProgram loader = readElfLoader(program.interpreter, program);
    switch (loader.kind) {
        case ElfProgram::Kind::kNotElf:
            return named + "not an ELF file";
        case ElfProgram::Kind::kRefused:
            return named + loader.reason;
        default:
            return {};
    }
}

// interpretersCanRun for the `scripts`-th file of a "#!" chain (1 for the program itself).
// *shell is set where the kernel would refuse the chain as not executable (ENOEXEC), which
// makes runProgram hand the program to the shell.
std::string startProblem(const std::string& path, int scripts, bool* shell) {
    std::string head;
    if (!readRegularFileHead(path, kInterpreterLineBytes, head).ok()) {
        return {};
    }
    if (startsAsElf(head)) {
        const ElfProgram program = readElfProgram(path);
        switch (program.kind) {
            case ElfProgram::Kind::kRefused:
                // Never handed to the shell: it would run a binary as a script.
                return program.reason;
            case ElfProgram::Kind::kInterpreter:
                return loaderProblem(program);
            default:
                return {};
        }
    }
    const InterpreterLine line = parseInterpreterLine(head);
    // A line the kernel refuses makes the file a shell script (runProgram).
    if (line.kind != InterpreterLine::Kind::kInterpreter) {
        *shell = true;
        return {};
    }
    if (scripts > kMaxScriptsInARow) {
        return "more than " + std::to_string(kMaxScriptsInARow) + " #! scripts in a row";
    }
    if (line.interpreter.empty()) {
        return "its #! line names no interpreter";
    }
    const std::string named = "interpreter " + line.interpreter + ": ";
    // The kernel would look a relative name up from the caller's working folder, which must
    // not choose what runs (empty search-path entries are skipped for the same reason).
    if (line.interpreter.front() != '/') {
        return named + "not an absolute path";
    }
    int statError = 0;
    if (std::string reason = programFileProblem(line.interpreter, &statError); !reason.empty()) {
        return named + reason;
    }
    if (std::string reason = startProblem(line.interpreter, scripts + 1, shell); !reason.empty()) {
        return named + reason;
    }
    return {};
}

// Why the shell that runs a file the kernel refuses cannot start; it is not handed to itself.
std::string shellProblem() {
    int statError = 0;
    bool shellOfShell = false;
    std::string reason = programFileProblem(kShellPath, &statError);
    if (reason.empty()) {
        reason = startProblem(kShellPath, 1, &shellOfShell);
    }
    if (reason.empty() && shellOfShell) {
        reason = std::strerror(ENOEXEC);
    }
    return reason.empty() ? reason : std::string("shell ") + kShellPath + ": " + reason;
}

}  // namespace

StartWay startWay(const std::string& path, std::string* problem) {
    bool shell = false;
    std::string reason = startProblem(path, 1, &shell);
    if (reason.empty() && shell) {
        reason = shellProblem();
    }
    if (!reason.empty()) {
        if (problem != nullptr) {
            *problem = path + ": " + reason;
        }
        return StartWay::kNone;
    }
    return shell ? StartWay::kShell : StartWay::kKernel;
}

std::optional<std::string> findProgram(const std::string& name, const std::string& searchPath,
                                       std::string* problem) {
    std::string unusable;
    // Empty entries, which would name the working folder, are skipped.
    for (const std::string& folder : splitNonEmpty(searchPath, ':')) {
        const std::string path = folder + "/" + name;
        int statError = 0;
        const std::string reason = programFileProblem(path, &statError);
        if (reason.empty()) {
            return path;
        }
        // Nothing of that name in this folder, or no folder: the next one is looked at.
        if (statError != ENOENT && statError != ENOTDIR && unusable.empty()) {
            unusable = path + ": " + reason;
        }
    }
    if (problem != nullptr) {
        *problem = unusable.empty() ? name + ": not found in " + searchPath : unusable;
    }
    return std::nullopt;
}

bool interpretersCanRun(const std::string& path, std::string* problem) {
    return startWay(path, problem) != StartWay::kNone;
}

}  // namespace qx
