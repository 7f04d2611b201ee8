#include "support/system/process_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "support/files/bounded_file.h"
#include "support/files/checked_file.h"
#include "support/files/fd_io.h"
#include "support/files/safe_walk.h"
#include "support/system/elf_program.h"
#include "support/system/interpreter_line.h"
#include "support/text/console_colors.h"
#include "support/text/string_utils.h"

extern char** environ;

namespace qx {

namespace {

// Filled by the first successful getSystemName; never cleared.
std::string systemNameCache;

constexpr size_t kMaxCommandWord = 4095;

// The shell that system() and execvp hand a file to when the kernel will not run it.
constexpr const char* kShellPath = "/bin/sh";

constexpr char kNullDevice[] = "/dev/null";

// The null device, opened for reading and writing and checked to be it (character device 1:3),
// so that whatever stands at its name, nothing a program writes reaches a file; -1 with
// `problem` said otherwise. Close-on-exec: it reaches a program only through the dup2 of its
// spawn.
int openNullDevice(std::string& problem) {
    const int fd = ::open(kNullDevice, O_RDWR | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string(kNullDevice) + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3)) {
        ::close(fd);
        problem = std::string(kNullDevice) + ": is not the null device";
        return -1;
    }
    return fd;
}

bool isProcessDirectory(const std::string& procRoot, const dirent& entry) {
    if (entry.d_name[0] == '\0' || !isNumber(entry.d_name)) {
        return false;
    }
    if (entry.d_type != DT_UNKNOWN) {
        return entry.d_type == DT_DIR;
    }
    // Some file systems do not fill d_type; /proc always does.
    struct stat st;
    return ::lstat((procRoot + entry.d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a small file whole; false when it cannot be opened.
bool readSmallFile(const std::string& path, std::string& out) {
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return false;
    }
    char buffer[1024];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.append(buffer, count);
    }
    std::fclose(file);
    return true;
}

// The first word of a cmdline file: leading white space skipped, then up to the first NUL
// (the argument separator) or white space, at most 4095 bytes. nullopt when unreadable.
std::optional<std::string> readFirstCommandWord(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string word;
    int c;
    while ((c = std::getc(file)) != EOF && std::isspace(c) != 0) {
    }
    while (c != EOF && c != '\0' && std::isspace(c) == 0 && word.size() < kMaxCommandWord) {
        word.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    std::fclose(file);
    return word;
}

bool commandWordMatches(const std::string& word, const std::string& name, bool substringMatch) {
    if (substringMatch) {
        return word.find(name) != std::string::npos;
    }
    const size_t slash = word.rfind('/');
    return (slash == std::string::npos ? word : word.substr(slash + 1)) == name;
}

// The "Uid:" line of procDir/status (real, effective, saved and file-system ids) gives 0 as
// the real and the effective id. A zombie keeps the line.
bool runsAsRoot(const std::string& procDir) {
    std::string status;
    if (!readSmallFile(procDir + "/status", status)) {
        return false;
    }
    const std::size_t line = status.find("\nUid:");
    if (line == std::string::npos) {
        return false;
    }
    unsigned long realId = 1;
    unsigned long effectiveId = 1;
    return std::sscanf(status.c_str() + line + 5, "%lu %lu", &realId, &effectiveId) == 2 &&
           realId == 0 && effectiveId == 0;
}

void appendId(std::string& list, const std::string& id) {
    if (!list.empty()) {
        list.push_back(' ');
    }
    list += id;
}

// While it lives, a child's exit status stays for waitpid: with SIGCHLD ignored (as whoever
// started the tool may leave it, or a library of the process may set it) or SA_NOCLDWAIT, the
// kernel reaps children as they end, and a program that ran well would look as if it never
// had. A handler of someone else's without SA_NOCLDWAIT stays in place.
class ChildStatusKept {
  public:
    ChildStatusKept() {
        if (::sigaction(SIGCHLD, nullptr, &m_previous) != 0) {
            return;
        }
        const bool ignored =
            (m_previous.sa_flags & SA_SIGINFO) == 0 && m_previous.sa_handler == SIG_IGN;
        if (ignored || (m_previous.sa_flags & SA_NOCLDWAIT) != 0) {
            struct sigaction defaults {};
            defaults.sa_handler = SIG_DFL;
            sigemptyset(&defaults.sa_mask);
            m_changed = ::sigaction(SIGCHLD, &defaults, nullptr) == 0;
        }
    }
    ~ChildStatusKept() {
        if (m_changed) {
            ::sigaction(SIGCHLD, &m_previous, nullptr);
        }
    }
    ChildStatusKept(const ChildStatusKept&) = delete;
    ChildStatusKept& operator=(const ChildStatusKept&) = delete;

  private:
    struct sigaction m_previous {};
    bool m_changed = false;
};

constexpr std::chrono::milliseconds kProgramPollPeriod{10};

// Attributes under which a program starts as if from a fresh shell: every signal at its default
// action and none blocked, whatever the tool ignores (SIGPIPE and SIGXFSZ for its whole run: an
// ignored action survives exec), holds back or catches; `flags` adds to those. 0, or the error
// of posix_spawnattr_init.
int initFreshSignals(posix_spawnattr_t* attributes, short flags) {
    if (const int error = posix_spawnattr_init(attributes); error != 0) {
        return error;
    }
    sigset_t defaults;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    posix_spawnattr_setsigmask(attributes, &emptyMask);
    posix_spawnattr_setflags(
        attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
    return 0;
}

int programResult(int status, int* endingSignal) {
    if (WIFSIGNALED(status) && endingSignal != nullptr) {
        *endingSignal = WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the child; with a limit, ends the child's process group once it has passed.
int waitForProgram(pid_t child, std::optional<std::chrono::milliseconds> limit, int* endingSignal) {
    int status = 0;
    bool groupEnded = false;
    if (limit) {
        const auto deadline = std::chrono::steady_clock::now() + *limit;
        for (;;) {
            const pid_t reaped = ::waitpid(child, &status, WNOHANG);
            if (reaped == child) {
                return programResult(status, endingSignal);
            }
            if (reaped < 0 && errno != EINTR) {
                return -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(kProgramPollPeriod);
        }
        // Not reaped yet, so its id still names its group: whatever it started there goes too.
        ::kill(-child, SIGKILL);
        groupEnded = true;
    }
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // A program that exited by itself just as the limit passed keeps its status.
    if (groupEnded && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return kProgramTimedOut;
    }
    return programResult(status, endingSignal);
}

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

// How runProgram will start the program at path, as far as can be told before.
enum class StartWay { kKernel, kShell, kNone };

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

}  // namespace

bool fileExists(const char* path) { return path != nullptr && ::access(path, F_OK) == 0; }

int statPath(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st);
}

bool isRoot() { return ::getuid() == 0; }

std::string executeCommand(const std::string& command) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    // As popen runs it, apart from what the tool holds: no descriptor of the tool's but the
    // standard ones, and the signals as from a fresh shell.
    pid_t child = -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) == 0) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        if (initFreshSignals(&attributes, 0) == 0) {
            std::string text = command;
            char* const args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), text.data(),
                                  nullptr};
            if (posix_spawn(&child, kShellPath, &actions, &attributes, args, environ) != 0) {
                child = -1;
            }
            posix_spawnattr_destroy(&attributes);
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(ends[1]);
    std::string output;
    if (child > 0) {
        char buffer[512];
        for (;;) {
            const ssize_t count = ::read(ends[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            output.append(buffer, static_cast<size_t>(count));
        }
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(ends[0]);
    return output;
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

int runProgram(const std::vector<std::string>& argv,
               std::optional<std::chrono::milliseconds> limit) {
    ProgramOptions options;
    options.limit = limit;
    return runProgram(argv, options);
}

// Address space kept free for the spawn, which maps a stack for the child (its argument vector
// and some 32 KiB more): given back just before, so that memory that ran short since the program
// was prepared cannot keep it from starting. Never touched, so it costs no memory.
constexpr std::size_t kSpawnRoom = std::size_t{1} << 20;

struct PreparedProgram::Parts {
    Parts() = default;
    Parts(const Parts&) = delete;
    Parts& operator=(const Parts&) = delete;
    ~Parts() {
        if (attributesReady) {
            posix_spawnattr_destroy(&attributes);
        }
        if (actionsReady) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (nullDevice >= 0) {
            ::close(nullDevice);
        }
        giveRoomBack();
    }

    void giveRoomBack() {
        if (room != MAP_FAILED) {
            ::munmap(room, kSpawnRoom);
            room = MAP_FAILED;
        }
    }

    std::vector<std::string> argv;
    // The path to run, or argv[0] as given for a look-up on the caller's PATH.
    std::string program;
    std::vector<std::string> environment;
    std::vector<char*> args;
    std::vector<char*> envp;
    // /bin/sh <program> <arguments>, for a program the kernel refuses, where its path is known.
    std::vector<char*> shellArgs;
    bool ownEnvironment = false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool actionsReady = false;
    bool attributesReady = false;
    int nullDevice = -1;
    void* room = MAP_FAILED;
    // Why it cannot be started; empty when it is ready.
    std::string problem;
};

PreparedProgram::PreparedProgram(const std::vector<std::string>& argv, const char* searchPath)
    : m_parts(std::make_unique<Parts>()) {
    Parts& parts = *m_parts;
    if (argv.empty()) {
        parts.problem = "no program";
        return;
    }
    parts.argv = argv;
    parts.program = argv.front();
    if (searchPath != nullptr) {
        if (parts.program.find('/') == std::string::npos) {
            const std::optional<std::string> found =
                findProgram(parts.program, searchPath, &parts.problem);
            if (!found) {
                return;
            }
            parts.program = *found;
        }
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::strncmp(*entry, "PATH=", 5) != 0) {
                parts.environment.emplace_back(*entry);
            }
        }
        parts.environment.push_back(std::string("PATH=") + searchPath);
        parts.ownEnvironment = true;
    }
    parts.args.reserve(parts.argv.size() + 1);
    for (std::string& arg : parts.argv) {
        parts.args.push_back(arg.data());
    }
    parts.args.push_back(nullptr);
    parts.envp.reserve(parts.environment.size() + 1);
    for (std::string& entry : parts.environment) {
        parts.envp.push_back(entry.data());
    }
    parts.envp.push_back(nullptr);
    if (parts.program.find('/') != std::string::npos) {
        parts.shellArgs = {const_cast<char*>(kShellPath), parts.program.data()};
        parts.shellArgs.insert(parts.shellArgs.end(), parts.args.begin() + 1, parts.args.end());
    }

    // Output to the null device: a daemon the command leaves behind must not hold a pipe of
    // ours, and nothing but the tool's JSON document may reach its standard output. Input too:
    // in a process group of its own, a program reading the terminal would be stopped (SIGTTIN).
    // Opened and checked here, not by name in the child: a start made ready before a stop then
    // opens nothing after it.
    parts.nullDevice = openNullDevice(parts.problem);
    if (parts.nullDevice < 0) {
        return;
    }
    if (const int error = posix_spawn_file_actions_init(&parts.actions); error != 0) {
        parts.problem = parts.program + ": " + std::strerror(error);
        return;
    }
    parts.actionsReady = true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_adddup2(&parts.actions, parts.nullDevice, fd);
    }
    // The trace log, the kit's files and sockets: nothing of the tool's goes with the program,
    // whether or not its opener asked for close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&parts.actions, STDERR_FILENO + 1);
    // The tool ignores SIGPIPE and SIGXFSZ, may block the ending signals and ignore the
    // job-control ones around a service restart, and its caller may have left SIGCHLD ignored;
    // the program starts as if from a fresh shell.
    if (const int error = initFreshSignals(&parts.attributes, POSIX_SPAWN_SETPGROUP); error != 0) {
        parts.problem = parts.program + ": " + std::strerror(error);
        return;
    }
    parts.attributesReady = true;
    // A group of its own: a Ctrl-C or a hang-up meant for the tool, or a signal sent to the
    // tool's whole group, must not end a service manager half-way through a start.
    posix_spawnattr_setpgroup(&parts.attributes, 0);
    // Without room the program still starts where memory allows.
    parts.room =
        ::mmap(nullptr, kSpawnRoom, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

PreparedProgram::~PreparedProgram() = default;

bool PreparedProgram::ready() const { return m_parts->problem.empty(); }

const std::string& PreparedProgram::problem() const { return m_parts->problem; }

const std::string& PreparedProgram::path() const { return m_parts->program; }

int PreparedProgram::run(const ProgramOptions& options) {
    Parts& parts = *m_parts;
    const auto notStarted = [&](const std::string& problem) {
        if (options.problem != nullptr) {
            *options.problem = problem;
        }
        return kProgramNotStarted;
    };
    if (!parts.problem.empty()) {
        return notStarted(parts.problem);
    }
    // Filled before the start, as everything that may allocate: once the program runs, nothing
    // may keep the tool from waiting for it.
    if (options.path != nullptr) {
        *options.path = parts.program;
    }
    parts.giveRoomBack();
    const ChildStatusKept statusKept;
    pid_t child = 0;
    char* const* const programEnvironment = parts.ownEnvironment ? parts.envp.data() : environ;
    // The C library reports a failed exec here: the program runs once this returns 0.
    int spawned = parts.ownEnvironment
                      ? posix_spawn(&child, parts.program.c_str(), &parts.actions,
                                    &parts.attributes, parts.args.data(), programEnvironment)
                      : posix_spawnp(&child, parts.program.c_str(), &parts.actions,
                                     &parts.attributes, parts.args.data(), programEnvironment);
    // Why it did not start, as far as its files tell: a missing "#!" interpreter or ELF loader
    // gives the exec ENOENT for a file that exists. A bare name, found on the caller's PATH, is
    // never handed to the shell, which would look for it in the working folder first.
    const bool pathKnown = !parts.shellArgs.empty();
    std::string problem;
    const StartWay way =
        spawned != 0 && pathKnown ? startWay(parts.program, &problem) : StartWay::kKernel;
    int shellSpawned = 0;
    if (spawned == ENOEXEC && way == StartWay::kShell) {
        // A file the kernel will not run (a script without a "#!" line) is a shell script to
        // system() and execvp, which hand it to the shell as a file: the same arguments and
        // the same start, parsed by nothing. Never a binary, which the shell would run as a
        // script.
        shellSpawned = posix_spawn(&child, kShellPath, &parts.actions, &parts.attributes,
                                   parts.shellArgs.data(), programEnvironment);
        spawned = shellSpawned;
    }
    if (shellSpawned != 0) {
        return notStarted(parts.program + ": " + std::strerror(ENOEXEC) + ", and " + kShellPath +
                          ": " + std::strerror(shellSpawned));
    }
    if (spawned != 0) {
        return notStarted(way == StartWay::kNone ? problem
                                                 : parts.program + ": " + std::strerror(spawned));
    }
    if (options.child != nullptr) {
        *options.child = child;
    }
    if (options.onStarted) {
        options.onStarted();
    }
    return waitForProgram(child, options.limit, options.endingSignal);
}

int runProgram(const std::vector<std::string>& argv, const ProgramOptions& options) {
    PreparedProgram program(argv, options.searchPath);
    return program.run(options);
}

std::vector<std::string> listProcessIds(const std::string& procRoot) {
    std::vector<std::string> ids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr) {
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (isProcessDirectory(procRoot, *entry)) {
            ids.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    return ids;
}

std::optional<ProcStat> readProcStat(const std::string& pid, const std::string& procRoot) {
    std::string text;
    if (!readSmallFile(procRoot + pid + "/stat", text)) {
        return std::nullopt;
    }
    return parseProcStat(text);
}

std::string getProcessPids(const std::string& name, int mode, bool substringMatch) {
    return getProcessPidsIn(kProcRoot, name, mode, substringMatch);
}

std::string getProcessPidsIn(const std::string& procRoot, const std::string& name, int mode,
                             bool substringMatch) {
    std::string result;
    for (const std::string& pid : listProcessIds(procRoot)) {
        const std::string dir = procRoot + pid;
        std::string statText;
        // An unreadable stat file leaves the state unknown and the command line decides.
        if (readSmallFile(dir + "/stat", statText)) {
            const std::optional<ProcStat> stat = parseProcStat(statText);
            if (stat && stat->state == 'Z') {
                // A zombie has no command line left: its stat name is all there is.
                if (mode != kSkipZombies && stat->name == name) {
                    appendId(result, pid);
                }
                continue;
            }
            if (mode == kZombiesOnly) {
                continue;
            }
        }
        const std::optional<std::string> word = readFirstCommandWord(dir + "/cmdline");
        if (word && commandWordMatches(*word, name, substringMatch)) {
            appendId(result, pid);
        }
    }
    return result;
}

ProcessScan scanProcesses(const std::string& procRoot, const std::vector<std::string>& liveNames,
                          const std::vector<std::string>& zombieNames, ProcessOwner owner) {
    ProcessScan scan;
    scan.livePids.resize(liveNames.size());
    // Only a process that matched a name has its owner read.
    const auto ownerCounts = [&](const std::string& dir) {
        return owner == ProcessOwner::kAnyone || runsAsRoot(dir);
    };
    for (const std::string& pid : listProcessIds(procRoot)) {
        const std::string dir = procRoot + pid;
        std::string statText;
        // As in getProcessPidsIn: an unreadable or unparsable stat file leaves the state
        // unknown and the command line decides; only a parsed 'Z' makes a zombie.
        if (readSmallFile(dir + "/stat", statText)) {
            const std::optional<ProcStat> stat = parseProcStat(statText);
            if (stat && stat->state == 'Z') {
                for (const std::string& name : zombieNames) {
                    if (stat->name == name) {
                        if (ownerCounts(dir)) {
                            scan.zombies.push_back(name);
                        }
                        break;
                    }
                }
                continue;
            }
        }
        if (liveNames.empty()) {
            continue;
        }
        const std::optional<std::string> word = readFirstCommandWord(dir + "/cmdline");
        if (!word) {
            continue;
        }
        std::optional<bool> counts;
        for (std::size_t i = 0; i < liveNames.size(); ++i) {
            if (commandWordMatches(*word, liveNames[i], false)) {
                if (!counts) {
                    counts = ownerCounts(dir);
                }
                if (*counts) {
                    appendId(scan.livePids[i], pid);
                }
            }
        }
    }
    return scan;
}

std::string getRootProcessPids(const std::string& name) {
    return getRootProcessPidsIn(kProcRoot, name);
}

std::string getRootProcessPidsIn(const std::string& procRoot, const std::string& name) {
    return scanProcesses(procRoot, {name}, {}, ProcessOwner::kRoot).livePids.front();
}

long firstProcessId(const std::string& processList) {
    return std::strtol(processList.c_str(), nullptr, 10);
}

long getProcessPid(const std::string& name, bool substringMatch) {
    return firstProcessId(getProcessPids(name, kSkipZombies, substringMatch));
}

nlohmann::json parseStatmMemory(const std::string& text, long pageSize) {
    uint64_t pages[2] = {0, 0};
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    for (uint64_t& value : pages) {
        while (pos < end && *pos == ' ') {
            ++pos;
        }
        const auto [next, error] = std::from_chars(pos, end, value);
        if (error != std::errc() ||
            (next < end && std::isspace(static_cast<unsigned char>(*next)) == 0)) {
            return nullptr;
        }
        pos = next;
    }
    const uint64_t page = static_cast<uint64_t>(pageSize);
    nlohmann::json memory;
    memory["virtual"] = (pages[0] * page) >> 10;
    memory["reserved"] = (pages[1] * page) >> 10;
    return memory;
}

void getProcessMemory(nlohmann::json& out, const std::string& name) {
    getProcessMemoryIn(kProcRoot, ::sysconf(_SC_PAGESIZE), out, name);
}

void getProcessMemoryIn(const std::string& procRoot, long pageSize, nlohmann::json& out,
                        const std::string& name) {
    out = nullptr;
    const std::string pids = getProcessPidsIn(procRoot, name, kSkipZombies, false);
    // Only a single match names a process directory.
    if (pids.empty() || pids.find(' ') != std::string::npos) {
        return;
    }
    std::string text;
    if (readSmallFile(procRoot + pids + "/statm", text)) {
        out = parseStatmMemory(text.substr(0, 4095), pageSize);
    }
}

bool restartService(const std::string& service, const std::string& processName, int seconds) {
    if (isDarwin()) {
        throw colorizeBold(colorizeRed("Not supported"));
    }
    if (!isRoot()) {
        throw colorizeBold(colorizeRed("This command must run as root"));
    }
    if (service.empty()) {
        return false;
    }
    const long oldId = processName.empty() ? 0 : getProcessPid(processName, false);
    runProgram({"service", service, "restart"});
    if (processName.empty()) {
        return false;
    }
    long newId = getProcessPid(processName, false);
    if (seconds <= 0 || (newId != 0 && newId != oldId)) {
        return oldId != newId;
    }
    for (int attempt = 0; attempt < seconds; ++attempt) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        newId = getProcessPid(processName, false);
        if (newId != 0 && newId != oldId) {
            break;
        }
    }
    // A process that ran before and is gone after the wait also counts as changed.
    return oldId != newId;
}

std::string getSystemName() {
    if (systemNameCache.empty()) {
        struct utsname names;
        if (::uname(&names) == 0) {
            systemNameCache = names.sysname;
        }
    }
    return systemNameCache;
}

bool isDarwin() { return getSystemName() == "Darwin"; }

bool isLinux() { return getSystemName() == "Linux"; }

bool is32BitSystem() {
    const long bits = ::sysconf(_SC_LONG_BIT);
    if (bits > 0) {
        return bits == 32;
    }
    struct utsname names;
    if (::uname(&names) != 0) {
        return false;
    }
    return std::string(names.machine).find("64") == std::string::npos;
}

bool dumpMemoryMapping(const std::string& prefix, const std::string& tag, std::string* error) {
    const std::string pid = std::to_string(::getpid());
    const std::string path = prefix + tag + "_" + pid;
    const auto refuse = [&](const std::string& reason) {
        if (error != nullptr) {
            *error = path + " " + reason;
        }
        return false;
    };
    // The name holds our process id, so a file of ours is never there yet: whatever stands at
    // the name was put there by someone else and is left alone.
    std::string problem;
    const WalkedName walked = walkToName(path, WalkRule::kWrite, &problem);
    const int out = walked.ok() ? openCheckedFileAt(walked.folderFd(), walked.name(),
                                                    CheckedWrite::kCreateNew, &problem)
                                : -1;
    if (out < 0) {
        return refuse(problem);
    }
    bool written = true;
    int writeError = 0;  // of the dump's own write, which the message names
    // Our own map even where /proc belongs to another PID namespace, in which our process id
    // names another process.
    const int in = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (in >= 0) {
        char buffer[4096];
        ssize_t count;
        while ((count = ::read(in, buffer, sizeof buffer)) != 0) {
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                written = false;
                break;
            }
            if (!writeAllToFd(out, buffer, static_cast<size_t>(count))) {
                writeError = errno;
                written = false;
                break;
            }
        }
        ::close(in);
    } else {
        written = false;
    }
    if (!written) {
        // A part of a map (a full file system, the file-size limit) would pass for the whole.
        removeCheckedFile(walked.folderFd(), walked.name(), out);
    }
    ::close(out);
    return written || refuse(writeError != 0 ? std::string("was not written whole: ") +
                                                   std::strerror(writeError)
                                             : std::string("was not written whole"));
}

}  // namespace qx
