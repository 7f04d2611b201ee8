// Process and system helpers: /proc look-ups of processes by name, memory figures, running
// commands, restarting a service, the system's name and word size, the memory-map dump.
// None of them logs; only restartService throws (a coloured std::string when refused).
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/system/proc_stat.h"

namespace qx {

// Selection modes of getProcessPids; any other value selects live and zombie processes.
inline constexpr int kSkipZombies = 0x501;
inline constexpr int kZombiesOnly = 0x502;

inline constexpr const char* kProcRoot = "/proc/";

// access(F_OK) succeeds on the path.
bool fileExists(const char* path);
// The result of stat(2) on the path: 0 when it exists, -1 otherwise.
int statPath(const std::string& path);
// The real user id is 0.
bool isRoot();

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

struct ProgramOptions {
    // A program still running when it has passed is ended with its whole process group.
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

// Names of the digit-only directories of procRoot (ending in '/'), in listing order.
std::vector<std::string> listProcessIds(const std::string& procRoot = kProcRoot);
// procRoot/<pid>/stat parsed; nullopt when it cannot be read or parsed.
std::optional<ProcStat> readProcStat(const std::string& pid,
                                     const std::string& procRoot = kProcRoot);

// Ids of the processes of that name, joined by single blanks, in /proc listing order.
// A zombie matches by its stat command name; a live process by its first command-line word:
// the word's last path component equals the name, or with substringMatch the word contains it.
std::string getProcessPids(const std::string& name, int mode, bool substringMatch);
std::string getProcessPidsIn(const std::string& procRoot, const std::string& name, int mode,
                             bool substringMatch);
// Whose processes a look-up counts. Any user can start a process under any name, so a look-up
// for the agent's daemons counts only processes whose real and effective user ids are root's.
enum class ProcessOwner { kAnyone, kRoot };
// What one pass over procRoot finds for several names at once.
struct ProcessScan {
    // Per entry of liveNames: getProcessPidsIn(procRoot, name, kSkipZombies, false), of the
    // owner's processes.
    std::vector<std::string> livePids;
    // The stat name of every zombie of the owner's whose stat name is one of zombieNames, one
    // entry per zombie process, in /proc listing order.
    std::vector<std::string> zombies;
};
// Lists procRoot once and reads each process's stat file once, its command line at most once
// and, for kRoot, the status file of a process whose name matched; with kAnyone the results
// equal those of the separate look-ups over the same process table.
ProcessScan scanProcesses(const std::string& procRoot, const std::vector<std::string>& liveNames,
                          const std::vector<std::string>& zombieNames,
                          ProcessOwner owner = ProcessOwner::kAnyone);
// The live processes of root's under that name: scanProcesses for one name, kRoot.
std::string getRootProcessPids(const std::string& name);
std::string getRootProcessPidsIn(const std::string& procRoot, const std::string& name);
// The first id of a process list ("812 1040" gives 812); 0 for an empty list.
long firstProcessId(const std::string& processList);
// The first live process of that name; 0 when there is none.
long getProcessPid(const std::string& name, bool substringMatch);

// {"virtual": total KiB, "reserved": resident KiB} from the text of a statm file;
// null when it does not start with two numbers.
nlohmann::json parseStatmMemory(const std::string& text, long pageSize);
// The memory figures of the one live process of that name; null when there is none, there
// are several, or its statm file is unreadable.
void getProcessMemory(nlohmann::json& out, const std::string& name);
void getProcessMemoryIn(const std::string& procRoot, long pageSize, nlohmann::json& out,
                        const std::string& name);

// Restarts the service through the "service" command (without a shell) and tells whether
// the process id of processName changed, waiting up to `seconds` for it. Throws a coloured
// std::string on Darwin and for a caller that is not root; an empty service gives false.
bool restartService(const std::string& service, const std::string& processName, int seconds);

// The system-name field of uname, cached after the first success; empty when uname fails.
std::string getSystemName();
bool isDarwin();
bool isLinux();
// Whether longs are 32 bits wide (falls back to the uname machine name).
bool is32BitSystem();

// Writes the tool's own memory map to the new file prefix + tag + "_" + pid (mode 0600). The
// name is used as a plain path, never through a shell. Anything already at that name (a file,
// a link, a FIFO) is refused and left as it was. False with the reason (naming the file) in
// *error when nothing or not everything was written.
bool dumpMemoryMapping(const std::string& prefix, const std::string& tag,
                       std::string* error = nullptr);

}  // namespace qx
