#include "testsupport/kill_limit.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "testsupport/proc_files.h"

namespace qx::test {

namespace {

// Whether a thread of the process (its /proc folder open as `process`) has a descriptor /proc
// names `pipe`. Each thread's folder is read: a process whose first thread has ended lists no
// descriptor in its own, and a thread may have a table of its own (unshare(CLONE_FILES)).
bool holdsPipe(int process, const char* pipe) {
    FolderNames tasks("task", process);
    while (const char* task = tasks.next()) {
        if (processIdOf(task) <= 0) {
            continue;
        }
        char path[32] = {};
        std::snprintf(path, sizeof path, "%s/fd", task);
        FolderNames fds(path, tasks.fd());
        while (const char* fd = fds.next()) {
            char target[64];
            const ssize_t length = ::readlinkat(fds.fd(), fd, target, sizeof target - 1);
            if (length > 0) {
                target[length] = '\0';
                if (std::strcmp(target, pipe) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// One look at every process: SIGKILL to each but this one with a descriptor /proc names
// `pipe`, through its /proc folder (signalThroughFolder). The number signalled.
int killHoldersOnce(const char* pipe) {
    FolderNames proc("/proc");
    const pid_t self = proc.opened() ? idInProc(proc.fd()) : 0;
    if (self <= 0) {
        return 0;
    }
    int signalled = 0;
    while (const char* name = proc.next()) {
        const pid_t pid = processIdOf(name);
        if (pid <= 0 || pid == self) {
            continue;
        }
        FolderNames process(name, proc.fd());
        if (process.opened() && holdsPipe(process.fd(), pipe) &&
            signalThroughFolder(proc.fd(), process.fd(), pid, SIGKILL)) {
            ++signalled;
        }
    }
    return signalled;
}

// Kills every process but this one that holds `pipe`: one the child left behind holding its
// output where the keeper did not take it in (a process of another tree that was handed the
// pipe). Looks again until a look finds none, since a holder may fork after it was looked at
// (its child, with a lower id once ids wrap around, is not seen by that look); gives up after
// some seconds on a holder that does not die.
void killHoldersOf(const char* pipe) {
    for (int look = 0; look < 500 && killHoldersOnce(pipe) > 0; ++look) {
        const timespec pause{0, 10 * 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

KillLimit::KillLimit(KeptProcess& process, std::chrono::milliseconds limit,
                     const std::vector<int>& outputs) {
    // Named now: by the time the limit strikes, the reader may have closed a descriptor and
    // its number may stand for something else.
    std::vector<PipeName> pipes;
    for (const int fd : outputs) {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
            PipeName name{};
            std::snprintf(name.data(), name.size(), "pipe:[%llu]",
                          static_cast<unsigned long long>(st.st_ino));
            pipes.push_back(name);
        }
    }
    m_watch = std::thread([this, &process, limit, pipes = std::move(pipes)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_disarmed; })) {
            m_fired = true;
            process.killAll();
            for (const PipeName& pipe : pipes) {
                killHoldersOf(pipe.data());
            }
        }
    });
}

void KillLimit::disarm() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_disarmed = true;
    }
    m_changed.notify_all();
    if (m_watch.joinable()) {
        m_watch.join();
    }
}

bool KillLimit::fired() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fired;
}

int waitWithKillLimit(KeptProcess& process, std::chrono::milliseconds limit, bool* killed) {
    KillLimit bound(process, limit);
    process.waitForEnd();
    bound.disarm();
    *killed = bound.fired();
    return process.end();
}

}  // namespace qx::test
