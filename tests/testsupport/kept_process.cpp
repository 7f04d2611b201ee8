#include "testsupport/kept_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "testsupport/proc_files.h"

namespace qx::test {

namespace {

// What the keeper tells: the child started (its id), could not start (the errno), or ended
// (its wait status). What it is told: kill everything now; the end of its socket means end
// everything and leave.
enum : char { kStarted = 'p', kNotStarted = 'f', kEnded = 's' };
constexpr char kKillAll = 'k';

struct Message {
    char kind;
    int value;
};

// The keeper's exit status when something below it would not end.
constexpr int kLeftBehind = 3;

// Rounds of killing, each followed by a wait of kRoundMs for the deaths, before the keeper
// gives up on a process that does not die (one stuck in the kernel).
constexpr int kRoundMs = 10;
constexpr int kMaxRounds = 6000;
// The rounds a keeper that pretends spares what lives below it before it gives up.
constexpr int kPretendedRounds = 5;
// Once told to kill, the interval at which the keeper looks again for a process below.
constexpr int kWatchMs = 100;

void sendMessage(int socket, char kind, int value) {
    const Message message{kind, value};
    while (::send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

// The status waitpid gives for what waitid tells.
int waitStatusOf(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            return (info.si_status & 0xff) << 8;
        case CLD_DUMPED:
            return (info.si_status & 0x7f) | 0x80;
        default:
            return info.si_status & 0x7f;
    }
}

// A process as one look at /proc saw it.
struct Seen {
    pid_t pid;
    pid_t parent;
    bool live;   // a thread of it still runs
    bool below;  // a descendant of the keeper
};

// The keeper's side, in a forked copy of a threaded process: system calls only, no allocation
// (the table of processes is mapped once, before the child starts).
class Keeper {
  public:
    Keeper(int socket, KeeperEnd end)
        : m_socket(socket), m_pretendUndying(end == KeeperEnd::kPretendUndying) {}

    // The table for one look at every process: no more than pid_max of them can exist.
    bool mapTable() {
        char text[32];
        const ssize_t length = readSmallFile("/proc/sys/kernel/pid_max", text, sizeof text);
        long pidMax = 0;
        for (ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
            pidMax = pidMax * 10 + (text[i] - '0');
        }
        m_capacity = static_cast<std::size_t>(pidMax > 0 ? pidMax : 4 * 1024 * 1024);
        void* table = ::mmap(nullptr, m_capacity * sizeof(Seen), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (table == MAP_FAILED) {
            return false;
        }
        m_table = static_cast<Seen*>(table);
        return true;
    }

    [[noreturn]] void run(pid_t child) {
        m_child = child;
        sigset_t childSignals;
        ::sigemptyset(&childSignals);
        ::sigaddset(&childSignals, SIGCHLD);
        m_signals = ::signalfd(-1, &childSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        for (;;) {
            pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_signals, POLLIN, 0}};
            const int timeoutMs = m_signals < 0 ? kRoundMs : m_killing ? kWatchMs : -1;
            if (::poll(fds, 2, timeoutMs) < 0 && errno != EINTR) {
                break;
            }
            drainSignals();
            reapOthers();
            if (m_killing) {
                killBelow();
            }
            if (fds[0].revents == 0) {
                continue;
            }
            char command = 0;
            const ssize_t got = ::recv(m_socket, &command, 1, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got != 1) {
                break;  // the owner ended us, or is gone
            }
            if (command == kKillAll) {
                killAllNow();
            }
        }
        ::_exit(endEverything() ? 0 : kLeftBehind);
    }

  private:
    void drainSignals() {
        signalfd_siginfo info;
        while (m_signals >= 0 && ::read(m_signals, &info, sizeof info) > 0) {
        }
    }

    void childEnded(int status) {
        if (!m_childEnded) {
            m_childEnded = true;
            sendMessage(m_socket, kEnded, status);
        }
    }

    // Reaps the processes taken in that have ended, and tells the child's end, which it leaves
    // unreaped so that its id stays its own. Another ended after the child waits for
    // endEverything: waitid names the unreaped child again and again.
    void reapOthers() {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) {
                return;
            }
            if (info.si_pid == m_child) {
                childEnded(waitStatusOf(info));
                return;
            }
            siginfo_t reaped{};
            ::waitid(P_PID, static_cast<id_t>(info.si_pid), &reaped, WEXITED | WNOHANG);
        }
    }

    // Reaps every ended child, the child too; true once the keeper has no child left, which
    // the kernel says at once: nothing is left below it then, since whatever a process below
    // it leaves behind comes to it.
    bool reapAll() {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG) != 0) {
                return errno == ECHILD;
            }
            if (info.si_pid == 0) {
                return false;
            }
            if (info.si_pid == m_child) {
                childEnded(waitStatusOf(info));
            }
        }
    }

    // SIGKILL to the process `pid` names in the /proc open as `proc`, provided it is still the
    // one seen, a child of `parent`: signalled through its /proc folder, which stays the same
    // process's while open, so that an id freed and taken by another process meanwhile (ids
    // wrap around soon on a busy machine), or one of another namespace, is never signalled.
    // The keeper knows itself by the id that /proc gives it (idInProc).
    void killThrough(int proc, pid_t pid, pid_t parent) const {
        char name[16];
        if (!procPath(pid, "", name, sizeof name)) {
            return;
        }
        const int folder = ::openat(proc, name + 6, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            return;
        }
        char text[1024];
        const int stat = ::openat(folder, "stat", O_RDONLY | O_CLOEXEC);
        const ssize_t length = stat >= 0 ? readToEnd(stat, text, sizeof text) : -1;
        if (stat >= 0) {
            ::close(stat);
        }
        StatFields fields;
        const bool same = length > 0 &&
                          parseStatFields(text, static_cast<std::size_t>(length), &fields) &&
                          fields.parent == parent && !statShowsEnded(fields);
        if (same) {
            signalThroughFolder(proc, folder, pid, SIGKILL);
        }
        ::close(folder);
    }

    // One look at every process: SIGKILL to those below the keeper that still live. The number
    // of those seen alive below; -1 when /proc could not be read.
    int killBelow() {
        FolderNames proc("/proc");
        const pid_t self = proc.opened() ? idInProc(proc.fd()) : 0;
        if (self <= 0) {
            return -1;
        }
        std::size_t count = 0;
        bool sorted = true;
        while (const char* name = proc.next()) {
            const pid_t pid = processIdOf(name);
            if (pid <= 0 || count == m_capacity) {
                continue;
            }
            char path[32] = {};
            std::memcpy(path, name, std::min(std::strlen(name), sizeof path - 6));
            std::memcpy(path + std::strlen(path), "/stat", 6);
            const int fd = ::openat(proc.fd(), path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                continue;  // gone meanwhile
            }
            char text[1024];
            const ssize_t length = readToEnd(fd, text, sizeof text);
            ::close(fd);
            StatFields fields;
            if (length <= 0 || !parseStatFields(text, static_cast<std::size_t>(length), &fields)) {
                continue;  // gone between the open and the read
            }
            sorted = sorted && (count == 0 || m_table[count - 1].pid < pid);
            m_table[count++] = {pid, fields.parent, !statShowsEnded(fields), false};
        }
        if (!sorted) {
            std::sort(m_table, m_table + count,
                      [](const Seen& a, const Seen& b) { return a.pid < b.pid; });
        }
        // Below the keeper: its children, then theirs, until a pass adds none.
        const auto find = [&](pid_t pid) -> Seen* {
            Seen* at = std::lower_bound(m_table, m_table + count, pid,
                                        [](const Seen& seen, pid_t id) { return seen.pid < id; });
            return at != m_table + count && at->pid == pid ? at : nullptr;
        };
        for (bool added = true; added;) {
            added = false;
            for (std::size_t i = 0; i < count; ++i) {
                Seen& seen = m_table[i];
                if (seen.below || seen.pid == self) {
                    continue;
                }
                const Seen* parent = find(seen.parent);
                if (seen.parent == self || (parent != nullptr && parent->below)) {
                    seen.below = true;
                    added = true;
                }
            }
        }
        int alive = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (m_table[i].below && m_table[i].live) {
                killThrough(proc.fd(), m_table[i].pid, m_table[i].parent);
                ++alive;
            }
        }
        return alive;
    }

    // Waits up to one round for a death below.
    void awaitDeaths() {
        pollfd signals{m_signals, POLLIN, 0};
        if (m_signals < 0 || ::poll(&signals, 1, kRoundMs) < 0) {
            const timespec pause{0, kRoundMs * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        drainSignals();
    }

    // Kills until no process below lives, the child among them; the child stays unreaped.
    // A process forked after one look is met by the next: its parent was alive to fork it. One
    // forked while a look read /proc may take an id below the one the look had reached (ids
    // wrap around) and be missed by a look that then finds its parent dead: the keeper goes on
    // looking at intervals until its end, so that such a process is met all the same.
    void killAllNow() {
        m_killing = true;
        if (!m_childEnded) {
            ::kill(m_child, SIGKILL);
        }
        for (int round = 0; round < kMaxRounds && killBelow() > 0; ++round) {
            awaitDeaths();
            reapOthers();
        }
        reapOthers();
    }

    // Kills and reaps until the keeper has no child left; false when it gave up on one.
    bool endEverything() {
        const bool pretending = m_pretendUndying;
        m_pretendUndying = false;
        for (int round = 0; round < (pretending ? kPretendedRounds : kMaxRounds); ++round) {
            if (reapAll()) {
                return true;
            }
            if (!pretending && killBelow() < 0 && !m_childEnded) {
                ::kill(m_child, SIGKILL);  // /proc unreadable: at least the child
            }
            awaitDeaths();
        }
        const bool ended = reapAll();
        if (!ended && pretending) {
            endEverything();  // given up as on a process that would not die; now ended after all
        }
        return ended;
    }

    int m_socket;
    bool m_pretendUndying;  // the end spares what lives below at first (KeeperEnd)
    pid_t m_child = -1;
    int m_signals = -1;
    bool m_childEnded = false;
    bool m_killing = false;  // everything below is to die, whatever it forks meanwhile
    Seen* m_table = nullptr;
    std::size_t m_capacity = 0;
};

// Closes every descriptor from `first` on but `kept`.
void closeAllFrom(int first, int kept) {
    const auto closeRange = [](unsigned from, unsigned to) {
        if (from > to) {
            return;
        }
        if (::syscall(SYS_close_range, from, to, 0u) != 0) {
            for (unsigned fd = from; fd <= to && fd < 65536; ++fd) {
                ::close(static_cast<int>(fd));
            }
        }
    };
    if (kept >= first) {
        closeRange(static_cast<unsigned>(first), static_cast<unsigned>(kept) - 1);
        closeRange(static_cast<unsigned>(kept) + 1, ~0u);
    } else {
        closeRange(static_cast<unsigned>(first), ~0u);
    }
}

// The keeper: a subreaper with every signal but SIGKILL held back, since its end by a signal
// would hand what lives below it to init. It leads a process group of its own, so that a
// SIGKILL to its owner's group (a test runner ending a test and what it started, Ctrl-C's
// harder cousins) does not reach it; the child goes back to its owner's group, as a child of
// the owner's own would be. Its standard streams are /dev/null and it holds no other
// descriptor of its owner's, so that it keeps no pipe of a test's open.
[[noreturn]] void keep(int socket, const std::function<void()>& start, KeeperEnd end) {
    sigset_t all;
    sigset_t original;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &original);
    const pid_t ownersGroup = ::getpgrp();
    ::setpgid(0, 0);
    // The child's status must come to the keeper: a SIGCHLD ignored would have it reaped unseen.
    struct sigaction defaultAction {};
    struct sigaction originalAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &defaultAction, &originalAction);
    Keeper keeper(socket, end);
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0 || !keeper.mapTable()) {
        sendMessage(socket, kNotStarted, errno);
        ::_exit(0);
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(socket);
        ::setpgid(0, ownersGroup);
        ::sigaction(SIGCHLD, &originalAction, nullptr);
        ::sigprocmask(SIG_SETMASK, &original, nullptr);
        start();
        ::_exit(127);
    }
    if (child < 0) {
        sendMessage(socket, kNotStarted, errno);
        ::_exit(0);
    }
    sendMessage(socket, kStarted, child);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd <= 2 && devNull >= 0; ++fd) {
        ::dup2(devNull, fd);
    }
    closeAllFrom(3, socket);
    keeper.run(child);
}

}  // namespace

KeptProcess::KeptProcess(const std::function<void()>& start, KeeperEnd keeperEnd) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        return;
    }
    // Above the standard streams, which the keeper makes /dev/null and the child keeps as they
    // are, also one this process has closed.
    for (int& end : ends) {
        if (end <= 2) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, 3);
            ::close(end);
            end = moved;
        }
    }
    if (ends[0] < 0 || ends[1] < 0) {
        for (const int end : ends) {
            if (end >= 0) {
                ::close(end);
            }
        }
        return;
    }
    m_keeper = ::fork();
    if (m_keeper == 0) {
        ::close(ends[0]);
        keep(ends[1], start, keeperEnd);
    }
    const int forkError = errno;
    ::close(ends[1]);
    if (m_keeper < 0) {
        ::close(ends[0]);
        errno = forkError;
        return;
    }
    m_socket = ends[0];
    while (m_pid < 0 && m_startError == 0 && !m_lost) {
        receive(-1);
    }
    if (m_pid < 0) {
        const int error = m_startError != 0 ? m_startError : ECHILD;
        end();
        errno = error;
    }
}

bool KeptProcess::receive(int timeoutMs) {
    if (m_socket < 0 || m_lost) {
        return false;
    }
    pollfd incoming{m_socket, POLLIN, 0};
    const int ready = ::poll(&incoming, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return false;
    }
    Message message{};
    ssize_t got;
    do {
        got = ::recv(m_socket, &message, sizeof message, 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof message)) {
        m_lost = true;
        return false;
    }
    switch (message.kind) {
        case kStarted:
            m_pid = message.value;
            break;
        case kNotStarted:
            m_startError = message.value;
            break;
        case kEnded:
            m_status = message.value;
            m_ended = true;
            break;
        default:
            break;
    }
    return true;
}

int KeptProcess::waitForEnd() {
    while (m_pid > 0 && !m_ended && !m_lost) {
        receive(-1);
    }
    return m_ended ? m_status : -1;
}

bool KeptProcess::waitForEnd(std::chrono::milliseconds timeout, int* status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_pid > 0 && !m_ended && !m_lost) {
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   deadline - std::chrono::steady_clock::now())
                                   .count();
        if (!receive(static_cast<int>(std::clamp<long long>(left, 0, 1000))) && left <= 0) {
            return false;
        }
    }
    *status = m_ended ? m_status : -1;
    return true;
}

void KeptProcess::killAll() {
    if (m_socket >= 0) {
        (void)!::send(m_socket, &kKillAll, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

int KeptProcess::end() {
    if (m_keeper > 0) {
        ::shutdown(m_socket, SHUT_WR);
        while (!m_lost) {
            receive(-1);
        }
        ::close(m_socket);
        m_socket = -1;
        int status = 0;
        while (::waitpid(m_keeper, &status, 0) < 0 && errno == EINTR) {
        }
        m_leftBehind = WIFEXITED(status) && WEXITSTATUS(status) == kLeftBehind;
        m_keeper = -1;
    }
    return m_ended ? m_status : -1;
}

}  // namespace qx::test
