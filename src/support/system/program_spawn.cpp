#include "support/system/program_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "support/system/process_group.h"
#include "support/system/program_lookup.h"
#include "support/system/system_internal.h"

extern char** environ;

namespace qx {

namespace {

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

// Waits for the child; with a limit, ends the child's process group once it has passed, and
// waits, bounded, until none of the group runs any longer.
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
    if (groupEnded) {
        // What comes next must not meet a member still dying (SIGKILL is sent, not yet taken).
        // The leader is reaped, but its id names the group while any member is left.
        waitForGroupToEnd(child, kGroupEndBound);
    }
    // A program that exited by itself just as the limit passed keeps its status.
    if (groupEnded && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        return kProgramTimedOut;
    }
    return programResult(status, endingSignal);
}

}  // namespace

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

}  // namespace qx
