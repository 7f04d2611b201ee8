#include "support/system/restart_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "support/files/fd_io.h"
#include "support/system/ending_signals.h"
#include "support/system/process_group.h"
#include "support/system/process_scan.h"
#include "support/system/program_spawn.h"
#include "support/system/service_manager.h"
#include "support/system/system_internal.h"
#include "support/system/write_signals.h"

namespace qx {

namespace {

// What the tool asks of the guard, one byte each.
constexpr char kAskStop = 'S';
constexpr char kAskStart = 'G';

// What the guard reports; 0 stands for the guard gone. It reports that it takes a program
// just before it starts it: from then on, the tool never runs that program itself.
enum ReportKind : int {
    kGuardGone,
    kStopTaken,
    kStopStarted,
    kStopEnded,
    kStartTaken,
    kStartStarted,
    kStartEnded
};

static_assert(kStopStarted == kStopTaken + 1 && kStopEnded == kStopTaken + 2 &&
                  kStartStarted == kStartTaken + 1 && kStartEnded == kStartTaken + 2,
              "each program's reports follow each other: taken, started, ended");

constexpr char kToolEnded[] = "qx-tools: the tool ended between the stop and the start";

// What the process list shows for the guard.
constexpr char kGuardName[] = "qx-restart";

int seamForkError = 0;
int seamEndAroundTheStart = 0;
int seamGuardEndsAfterTaking = 0;

// What the guard needs, copied into it by the fork.
struct GuardParts {
    PreparedProgram* stop;
    PreparedProgram* start;
    const ServiceManagerCommands* stopped;
    std::chrono::milliseconds stopLimit;
    const char* leftStopped;
    pid_t tool;
    int commands;  // the guard's end
    int reports;   // the guard's end
    int lock;      // kept open to the guard's end
};

template <std::size_t size>
void copyText(char (&to)[size], const char* from) {
    std::snprintf(to, size, "%s", from);
}

GuardedRun notStarted() {
    GuardedRun run{};
    run.status = kProgramNotStarted;
    return run;
}

}  // namespace

struct RestartGuard::Report {
    int kind;
    pid_t program;  // kStopStarted: the stop's id, which is its group's
    GuardedRun run;
};

namespace {

using Report = RestartGuard::Report;
// Written in one piece, so that a report is read whole or not at all.
static_assert(sizeof(Report) <= PIPE_BUF, "a report fits one pipe write");

bool sendReport(int fd, const Report& report) {
    return writeAllToFd(fd, reinterpret_cast<const char*>(&report), sizeof report);
}

bool sendReport(int fd, int kind, pid_t program = 0) {
    Report report{};
    report.kind = kind;
    report.program = program;
    return sendReport(fd, report);
}

// The argument area moved to `start`..`end`. The kernel keeps the start at or below the end at
// every step, so the order depends on where the new area lies against the old one.
bool moveArgumentArea(unsigned long start, unsigned long end) {
    if (::prctl(PR_SET_MM, PR_SET_MM_ARG_START, start, 0, 0) == 0) {
        // The area begins with the name now, whatever the end does.
        ::prctl(PR_SET_MM, PR_SET_MM_ARG_END, end, 0, 0);
        return true;
    }
    return ::prctl(PR_SET_MM, PR_SET_MM_ARG_END, end, 0, 0) == 0 &&
           ::prctl(PR_SET_MM, PR_SET_MM_ARG_START, start, 0, 0) == 0;
}

// A name of its own, so that a kill by the tool's name, as for a tool that seems hung
// (`killall`, `pkill`, `kill $(pidof qx-tools)`), does not reach the process that holds the
// start: the kernel's command name (killall, pkill, top) and the command line (ps -f, pgrep -f,
// pidof). The command line is a page of its own where the kernel lets the argument area move
// (CAP_SYS_RESOURCE; the kernel reads it only from memory not backed by a file), else the
// tool's own area overwritten in place.
void nameTheGuard() {
    ::prctl(PR_SET_NAME, kGuardName, 0, 0, 0);
    void* page = ::mmap(nullptr, sizeof kGuardName, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        std::memcpy(page, kGuardName, sizeof kGuardName);
        // Left mapped whatever comes: the kernel may point at it by now.
        const auto start = reinterpret_cast<unsigned long>(page);
        if (moveArgumentArea(start, start + sizeof kGuardName)) {
            return;
        }
    }
    unsigned long start = 0;
    unsigned long end = 0;
    // As much as the longest argument area the kernel takes.
    constexpr unsigned long kLargestArea = 1UL << 24;
    if (ownArgumentArea(start, end) && end - start <= kLargestArea) {
        char* const area = reinterpret_cast<char*>(start);
        const std::size_t size = end - start;
        std::memset(area, 0, size);
        std::memcpy(area, kGuardName, std::min(size, sizeof kGuardName) - 1);
    }
}

// The signals of a fault, and SIGABRT: ignored while the guard holds the start, as sent by
// another process (`killall -ABRT qx-tools` for a core of a tool that seems hung). A real
// fault in the guard, or its own abort(), still ends it: the kernel puts such a signal back to
// its default action, as abort() does.
sigset_t faultSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber :
         {SIGABRT, SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGXCPU}) {
        sigaddset(&set, signalNumber);
    }
    return set;
}

// The guard starts with every signal at its default action and none blocked, whatever the
// tool's threads held or caught. Until the start program runs, the signals that would end it
// are ignored: a Ctrl-C or hang-up (its group is its own, but a hang-up reaches an orphaned
// group too), a `killall qx-tools` meant for a tool that seems hung, whatever its signal. Only
// SIGKILL ends it then.
void takeTheGuardsSignals() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (signalNumber != SIGKILL && signalNumber != SIGSTOP) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
    action.sa_handler = SIG_IGN;
    const sigset_t ending = endingSignals();
    const sigset_t jobControl = jobControlSignals();
    const sigset_t faults = faultSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if (sigismember(&ending, signalNumber) == 1 ||
            sigismember(&jobControl, signalNumber) == 1 ||
            sigismember(&faults, signalNumber) == 1) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Once the start program runs, ending the guard no longer leaves the service stopped: the
// ending signals end it again, as they do the tool. A failed write's stay ignored.
void endTheGuardsHold() {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_DFL;
    const sigset_t ending = endingSignals();
    const sigset_t faults = faultSignals();
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        if ((sigismember(&ending, signalNumber) == 1 || sigismember(&faults, signalNumber) == 1) &&
            signalNumber != SIGPIPE && signalNumber != SIGXFSZ) {
            ::sigaction(signalNumber, &action, nullptr);
        }
    }
}

bool isNullDevice(int fd) {
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

// Closes every descriptor the guard does not need: a caller's output (a pipe read by
// `$(qx-tools ...)` must end with the tool), the trace log, the kit's connections. Standard
// input and output get the null device the prepared programs hold (checked when they were
// made ready), which stays open; standard error is kept for the guard's own lines, and the
// tool's lock. The open descriptors are listed in /proc; where it is not mounted, every number
// below the limit on open files is tried.
void keepOnly(int commands, int reports, int tool, int lock) {
    int nullDevice = -1;
    int folder = -1;
    const auto consider = [&](long fd) {
        if (fd <= STDERR_FILENO || fd == commands || fd == reports || fd == tool || fd == lock ||
            fd == folder) {
            return;
        }
        if (isNullDevice(static_cast<int>(fd))) {
            nullDevice = static_cast<int>(fd);
            return;
        }
        ::close(static_cast<int>(fd));
    };
    folder = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        FolderNumbers descriptors(folder);
        for (long fd = descriptors.next(); fd >= 0; fd = descriptors.next()) {
            consider(fd);
        }
        ::close(folder);
    } else {
        // As many as the kernel lets a process open by default, where the limit says more.
        constexpr rlim_t kMostLookedAt = 1 << 20;
        rlimit files{};
        const long last = static_cast<long>(::getrlimit(RLIMIT_NOFILE, &files) == 0
                                                ? std::min(files.rlim_cur, kMostLookedAt)
                                                : kMostLookedAt);
        // close_range would close the null device the programs hold: each number is looked at.
        for (long fd = STDERR_FILENO + 1; fd < last; ++fd) {
            if (::fcntl(static_cast<int>(fd), F_GETFD) >= 0) {
                consider(fd);
            }
        }
    }
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        if (isNullDevice(fd)) {
            continue;
        }
        if (nullDevice < 0 || ::dup2(nullDevice, fd) < 0) {
            ::close(fd);
        }
    }
}

// A descriptor that turns readable once the tool has ended, whoever else holds its end of the
// pipe (a process a library forked without exec); -1 where the kernel has none.
int watchTheTool(pid_t tool) {
#ifdef SYS_pidfd_open
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, tool, 0));
    if (fd >= 0 && ::getppid() != tool) {
        // Gone before the look: the id may name another process by now.
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)tool;
    return -1;
#endif
}

// The tool's next request; 0 once the tool is gone. A request written just before it went is
// still read.
char awaitRequest(int commands, int tool) {
    for (;;) {
        char request = 0;
        const ssize_t got = ::read(commands, &request, 1);
        if (got == 1) {
            return request;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            return 0;
        }
        pollfd watched[2] = {{commands, POLLIN, 0}, {tool, POLLIN, 0}};
        if (::poll(watched, tool >= 0 ? 2 : 1, -1) > 0 && tool >= 0 && watched[1].revents != 0 &&
            watched[0].revents == 0) {
            return ::read(commands, &request, 1) == 1 ? request : 0;
        }
    }
}

// True when the stop program ran. It is taken just before it is started, and its id told once
// it runs: where the guard ends after that, the tool follows it to its end.
bool runStop(const GuardParts& parts) {
    Report report{kStopEnded, 0, notStarted()};
    GuardedRun& run = report.run;
    sendReport(parts.reports, kStopTaken);
    if (seamGuardEndsAfterTaking == 1) {
        ::kill(::getpid(), SIGKILL);
    }
    try {
        std::string problem;
        std::string path;
        pid_t program = 0;
        ProgramOptions options;
        options.limit = parts.stopLimit;
        options.problem = &problem;
        options.path = &path;
        options.endingSignal = &run.endingSignal;
        options.child = &program;
        options.onStarted = [&parts, &program] {
            if (seamGuardEndsAfterTaking == 3) {
                ::kill(::getpid(), SIGKILL);
            }
            sendReport(parts.reports, kStopStarted, program);
        };
        run.status = parts.stop->run(options);
        copyText(run.path, path.c_str());
        copyText(run.problem, problem.c_str());
    } catch (...) {
        // Only ever before the program runs, telling why it did not start.
        copyText(run.problem, "not enough memory");
    }
    sendReport(parts.reports, report);
    return run.status != kProgramNotStarted;
}

// The start of the service manager found now, where it is another than the one that stopped
// the service; where none is found now, or its start cannot be started, `start`, made ready
// before the stop, runs in its place. Run by the guard, or by the tool where the guard is gone.
void runStart(PreparedProgram& start, const ServiceManagerCommands& stopped, GuardedRun& run,
              const std::function<void()>& onStarted) {
    std::string problem;
    bool ran = false;
    ProgramOptions options;
    options.problem = &problem;
    options.endingSignal = &run.endingSignal;
    options.onStarted = [&ran, &onStarted] {
        ran = true;
        onStarted();
    };
    std::optional<PreparedProgram> fresh;
    try {
        const ServiceManagerCommands* const manager = findServiceManager();
        if (manager == nullptr) {
            run.standIn = StartStandIn::kNoManagerNow;
        } else if (manager->start != stopped.start) {
            try {
                fresh.emplace(manager->start, kServiceProgramPath);
                copyText(run.path, fresh->path().c_str());
                run.status = fresh->run(options);
                copyText(run.freshProblem, problem.c_str());
            } catch (...) {
                copyText(run.freshProblem, "not enough memory");
            }
            if (run.status == kProgramNotStarted && !ran) {
                run.standIn = StartStandIn::kFreshCannotStart;
            }
        }
    } catch (...) {
        run.standIn = StartStandIn::kLookUpFailed;
    }
    if (run.status != kProgramNotStarted || ran) {
        return;
    }
    copyText(run.path, start.path().c_str());
    try {
        run.status = start.run(options);
        copyText(run.problem, problem.c_str());
    } catch (...) {
        copyText(run.problem, "not enough memory");
    }
}

// "\xNN" for a control byte: an interpreter's name comes from a file's first line.
void appendEscaped(char* line, std::size_t size, const char* text) {
    std::size_t length = std::strlen(line);
    for (; *text != '\0' && length + 5 < size; ++text) {
        const auto byte = static_cast<unsigned char>(*text);
        if (byte < 0x20 || byte == 0x7f) {
            length += static_cast<std::size_t>(
                std::snprintf(line + length, size - length, "\\x%02x", byte));
        } else {
            line[length++] = *text;
            line[length] = '\0';
        }
    }
}

// Said by the guard where the tool is not there to say it: that it started the service on its
// own, or how the start failed, in the tool's own words.
void sayOnItsOwn(const GuardParts& parts, const GuardedRun& run, bool toolAsked) {
    char line[4096];
    if (!toolAsked) {
        std::snprintf(line, sizeof line, "%s%s\n", kToolEnded,
                      run.status == 0 ? "; the agent's service was started again" : "");
        writeAllToFd(STDERR_FILENO, line, std::strlen(line));
    }
    if (run.status == 0) {
        return;
    }
    std::snprintf(line, sizeof line, "qx-tools: %s: ", parts.leftStopped);
    if (run.status == kProgramNotStarted) {
        appendEscaped(line, sizeof line, run.problem);
    } else {
        char detail[1200];
        if (run.endingSignal != 0) {
            std::snprintf(detail, sizeof detail, "%s: ended by signal %d", run.path,
                          run.endingSignal);
        } else if (run.status > 0) {
            std::snprintf(detail, sizeof detail, "%s: exited with status %d", run.path, run.status);
        } else {
            std::snprintf(detail, sizeof detail, "%s: its exit status could not be read", run.path);
        }
        appendEscaped(line, sizeof line, detail);
    }
    const std::size_t length = std::strlen(line);
    line[length] = '\n';
    writeAllToFd(STDERR_FILENO, line, length + 1);
}

// The guard's life: the stop when asked, then the start when asked or once the tool is gone.
// Nothing here logs or takes a lock of the tool's: its other threads may have held one at the
// fork. It ends with _exit, running nothing of the tool's.
[[noreturn]] void guard(const GuardParts& parts) noexcept {
    nameTheGuard();
    takeTheGuardsSignals();
    // Apart from the tool's group: a Ctrl-C or a kill of the group does not reach it. A session
    // of its own, so that the programs it runs can be found by it when it has gone before
    // telling which they are.
    if (::setsid() < 0) {
        ::setpgid(0, 0);
    }
    const int tool = watchTheTool(parts.tool);
    keepOnly(parts.commands, parts.reports, tool, parts.lock);
    ::fcntl(parts.commands, F_SETFL, O_NONBLOCK);
    bool stopRan = false;
    for (;;) {
        const char request = awaitRequest(parts.commands, tool);
        if (request == kAskStop && !stopRan) {
            if (!runStop(parts)) {
                ::_exit(0);  // nothing stopped, nothing owed
            }
            stopRan = true;
            continue;
        }
        if (request != 0 && (request != kAskStart || !stopRan)) {
            continue;
        }
        if (stopRan) {
            Report report{kStartEnded, 0, notStarted()};
            sendReport(parts.reports, kStartTaken);
            if (seamGuardEndsAfterTaking == 2) {
                ::kill(::getpid(), SIGKILL);
            }
            runStart(*parts.start, *parts.stopped, report.run, [&parts] {
                endTheGuardsHold();
                sendReport(parts.reports, kStartStarted);
            });
            const bool toolAsked = request == kAskStart;
            if (!toolAsked || !sendReport(parts.reports, report)) {
                sayOnItsOwn(parts, report.run, toolAsked);
            }
        }
        ::_exit(0);
    }
}

}  // namespace

void setRestartGuardSeams(int forkError, int endAroundTheStart, int guardEndsAfterTaking) noexcept {
    seamForkError = forkError;
    seamEndAroundTheStart = endAroundTheStart;
    seamGuardEndsAfterTaking = guardEndsAfterTaking;
}

bool RestartGuard::begin(PreparedProgram& stop, PreparedProgram& start,
                         const ServiceManagerCommands& stopped, std::chrono::milliseconds stopLimit,
                         const char* leftStopped, char (&problem)[256], int lock) noexcept {
    int commands[2] = {-1, -1};
    int reports[2] = {-1, -1};
    const auto fail = [&](int error) {
        for (const int fd : {commands[0], commands[1], reports[0], reports[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        std::snprintf(problem, sizeof problem,
                      "the process that starts it again cannot be made: %s", std::strerror(error));
        return false;
    };
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(reports, O_CLOEXEC) != 0) {
        return fail(errno);
    }
    // A tool started with standard error closed would get a pipe there, and the guard's lines
    // would go into its reports.
    for (int* fd : {&commands[0], &commands[1], &reports[0], &reports[1]}) {
        if (*fd <= STDERR_FILENO) {
            const int moved = ::fcntl(*fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (moved < 0) {
                return fail(errno);
            }
            ::close(*fd);
            *fd = moved;
        }
    }
    const GuardParts parts{&stop,      &start,      &stopped,   stopLimit, leftStopped,
                           ::getpid(), commands[0], reports[0], lock};
    const pid_t child = seamForkError != 0 ? -1 : ::fork();
    if (child < 0) {
        return fail(seamForkError != 0 ? seamForkError : errno);
    }
    if (child == 0) {
        ::close(commands[1]);
        ::close(reports[0]);
        GuardParts own = parts;
        own.reports = reports[1];
        guard(own);
    }
    ::close(commands[0]);
    ::close(reports[1]);
    m_guard = child;
    m_session = child;
    m_commands = commands[1];
    m_reports = reports[0];
    m_start = &start;
    m_stopped = &stopped;
    m_stopLimit = stopLimit;
    return true;
}

RestartGuard::~RestartGuard() {
    for (int* fd : {&m_commands, &m_reports}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    if (m_guard > 0) {
        while (::waitpid(m_guard, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool RestartGuard::ask(char command) noexcept {
    bool asked = false;
    {
        // A guard gone makes the write fail (EPIPE): it must not end the tool, which then
        // runs the start itself.
        const WriteSignalsHold held;
        asked = m_commands >= 0 && writeAllToFd(m_commands, &command, 1);
    }
    if (command == kAskStart && seamEndAroundTheStart == 2) {
        ::kill(::getpid(), SIGKILL);
    }
    return asked;
}

void RestartGuard::collectTheGuard() noexcept {
    if (m_ended[0] != '\0') {
        return;
    }
    int status = 0;
    pid_t reaped = -1;
    while (m_guard > 0 && (reaped = ::waitpid(m_guard, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped == m_guard) {
        m_guard = -1;
    }
    if (reaped > 0 && WIFSIGNALED(status)) {
        std::snprintf(m_ended, sizeof m_ended, "ended by signal %d", WTERMSIG(status));
    } else {
        copyText(m_ended, "ended");
    }
}

int RestartGuard::nextReport(Report& report) noexcept {
    std::size_t have = 0;
    while (m_reports >= 0 && have < sizeof report) {
        const ssize_t got =
            ::read(m_reports, reinterpret_cast<char*>(&report) + have, sizeof report - have);
        if (got > 0) {
            have += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    if (have == sizeof report && report.kind != kGuardGone) {
        return report.kind;
    }
    collectTheGuard();
    return kGuardGone;
}

namespace {

// The run of a program the tool could not follow to its end, the guard gone.
void guardGone(GuardedRun& run, int status, const char* ended) {
    run.status = status;
    std::snprintf(run.problem, sizeof run.problem, "the process that runs it %s", ended);
}

}  // namespace

RestartGuard::Reached RestartGuard::follow(
    char command, int takenKind, GuardedRun& run,
    const std::function<void(const Report&)>& onStarted) noexcept {
    run = notStarted();
    if (m_ended[0] != '\0' || !ask(command)) {
        collectTheGuard();
        return Reached::kNotTaken;
    }
    // Each program's reports come in this order: taken, started, ended.
    Reached reached = Reached::kNotTaken;
    for (Report report{};;) {
        const int kind = nextReport(report);
        if (kind == takenKind + 2) {
            run = report.run;
            return Reached::kEnded;
        }
        if (kind == takenKind + 1) {
            reached = Reached::kStarted;
            onStarted(report);
        } else if (kind == takenKind) {
            reached = Reached::kTaken;
            m_taken = std::chrono::steady_clock::now();
        } else if (kind == kGuardGone) {
            return reached;
        }
    }
}

void RestartGuard::stop(GuardedRun& run, const std::function<void()>& onStarted) noexcept {
    const Reached reached = follow(kAskStop, kStopTaken, run, [&](const Report& report) {
        m_stopProgram = report.program;
        m_stopStarted = std::chrono::steady_clock::now();
        onStarted();
    });
    if (reached == Reached::kEnded) {
        return;
    }
    if (reached == Reached::kNotTaken) {
        guardGone(run, kProgramNotStarted, m_ended);
        return;
    }
    // The tool is the only party left. A stop seen to run is followed to its end as the guard
    // would have: its limit counted from its start, then its group ended and waited for. One
    // taken and not seen to run may have run all the same (the guard ended between its start
    // and the report): it is looked for in the guard's session, and followed the same way, its
    // limit counted from the take; where none runs, the restart goes on as after one.
    if (reached == Reached::kStarted) {
        if (m_stopProgram > 0) {
            endAtItsLimit(m_stopProgram, m_stopStarted + m_stopLimit);
        }
    } else {
        onStarted();
        const std::optional<pid_t> group = sessionMemberGroup(m_session);
        if (group && *group > 0) {
            endAtItsLimit(*group, m_taken + m_stopLimit);
        }
    }
    guardGone(run, kGuardEnded, m_ended);
}

void RestartGuard::start(GuardedRun& run, const std::function<void()>& onStarted) noexcept {
    if (seamEndAroundTheStart == 1) {
        ::kill(::getpid(), SIGKILL);
    }
    const Reached reached =
        follow(kAskStart, kStartTaken, run, [&onStarted](const Report&) { onStarted(); });
    if (reached == Reached::kEnded) {
        return;
    }
    if (reached != Reached::kNotTaken) {
        guardGone(run, reached == Reached::kStarted ? kGuardEnded : kGuardEndedAtTheStart, m_ended);
        return;
    }
    // The guard is gone without having taken the start: the tool is the only party left.
    try {
        runStart(*m_start, *m_stopped, run, onStarted);
    } catch (...) {
        copyText(run.problem, "not enough memory");
    }
    run.byTheTool = true;
}

}  // namespace qx
