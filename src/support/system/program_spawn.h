// Running programs: shell text whose output the tool reads, a program run without a shell and
// waited for, and the same prepared beforehand for a start that must not fail for want of
// memory. None of them logs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx {

// Runs shell text as popen does (/bin/sh -c) and returns everything it wrote to standard
// output (empty when it cannot start; the exit status is not looked at). The shell gets no
// descriptor above 2, an empty signal mask and every signal at its default action. The text
// goes to /bin/sh as is: only fixed command texts may be passed, never a value from outside the
// tool.
std::string executeCommand(const std::string& command);

// What runProgram returns for a program still running at its time limit, and for one that
// could not be started.
inline constexpr int kProgramTimedOut = -2;
inline constexpr int kProgramNotStarted = -3;

struct ProgramOptions {
    // A program still running when it has passed is ended with its whole process group, and
    // the run returns once none of the group runs any longer (kGroupEndBound at most).
    std::optional<std::chrono::milliseconds> limit;
    // When set: argv[0] without a slash is looked up there (findProgram) instead of on the
    // caller's PATH, and the program gets it as its PATH.
    const char* searchPath = nullptr;
    // Called once the program runs, before the wait for it.
    std::function<void()> onStarted;
    // Receives "<program>: <reason>" when the program could not be started.
    std::string* problem = nullptr;
    // Receives the path of the program to run (argv[0] as found) just before it is started.
    std::string* path = nullptr;
    // Receives the number of the signal that ended the program, where one did.
    int* endingSignal = nullptr;
    // Receives the program's process id once it runs, before onStarted is called.
    pid_t* child = nullptr;
};

// Runs argv[0] (a name looked up on PATH, or on options.searchPath) with the given arguments and no
// shell, standard input, output and error on the null device (not started where /dev/null is
// something else), in a process group of its own, and waits for it. The program gets no descriptor
// above 2, an empty signal mask and every signal at its default action, whatever the tool holds or
// blocks. A file the kernel refuses as not executable (a script without a "#!" line, never an ELF
// file) runs as /bin/sh <path> <arguments>, the same way, where its path is known
// (options.searchPath, or a path with a slash); a bare name is not started then. A program that
// cannot start gets its reason from interpretersCanRun where that finds one (a missing loader). Its
// exit status is read whatever the caller did with SIGCHLD. Returns its exit status,
// kProgramTimedOut when the limit ended it, kProgramNotStarted when it could not be started, and -1
// when it did not exit normally.
int runProgram(const std::vector<std::string>& argv, const ProgramOptions& options);
int runProgram(const std::vector<std::string>& argv,
               std::optional<std::chrono::milliseconds> limit = std::nullopt);

// runProgram in two steps, for a program that must start even once memory has run short (the
// start of a service stopped meanwhile): everything that allocates is done when it is prepared
// (the look-up on searchPath, the argument vector and environment, the child's set-up, the
// null device opened), and address space is kept for the spawn until it starts. Preparing may
// throw std::bad_alloc.
class PreparedProgram {
  public:
    PreparedProgram(const std::vector<std::string>& argv, const char* searchPath);
    ~PreparedProgram();
    PreparedProgram(const PreparedProgram&) = delete;
    PreparedProgram& operator=(const PreparedProgram&) = delete;

    // False when it cannot be started (not found on searchPath, say); problem() says why, as
    // runProgram would.
    bool ready() const;
    const std::string& problem() const;
    // The path it runs (argv[0] as found on searchPath).
    const std::string& path() const;
    // Runs it as runProgram does, with the options other than searchPath. Once the program
    // runs nothing allocates; std::bad_alloc may come only from telling why it did not start,
    // where options.problem or options.path is to be filled.
    int run(const ProgramOptions& options);

  private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

}  // namespace qx
