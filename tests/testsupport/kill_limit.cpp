#include "testsupport/kill_limit.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qx::test {

namespace {

// The live processes below `root`: every process whose chain of parents reaches it and that
// has not ended (zombies left out).
std::vector<pid_t> liveDescendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;  // parent -> child
    std::map<pid_t, bool> live;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return {};
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end != '\0') {
            continue;
        }
        // "pid (comm) S ppid ...": the name may hold blanks and parentheses.
        std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) {
            continue;
        }
        const char state = text[close + 2];
        const long parent = std::strtol(text.c_str() + close + 4, nullptr, 10);
        children.emplace(static_cast<pid_t>(parent), static_cast<pid_t>(id));
        live[static_cast<pid_t>(id)] = state != 'Z' && state != 'X';
    }
    ::closedir(proc);
    std::vector<pid_t> found;
    std::vector<pid_t> next = {root};
    while (!next.empty()) {
        const pid_t parent = next.back();
        next.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto child = first; child != last; ++child) {
            next.push_back(child->second);
            if (live[child->second]) {
                found.push_back(child->second);
            }
        }
    }
    return found;
}

// The pipe `fd` is an end of, as /proc names it in the descriptors of every process holding
// it; empty when `fd` is no pipe.
std::string pipeName(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        return {};
    }
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

// Kills every process but this one with a descriptor /proc names `pipe`.
void killHoldersOf(const std::string& pipe) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id <= 0 || *end != '\0' || id == ::getpid()) {
            continue;
        }
        DIR* fds = ::opendir((std::string("/proc/") + entry->d_name + "/fd").c_str());
        if (fds == nullptr) {
            continue;
        }
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            char target[64];
            const ssize_t length = ::readlinkat(::dirfd(fds), fd->d_name, target, sizeof target);
            if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == pipe) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) {
            ::kill(static_cast<pid_t>(id), SIGKILL);
        }
    }
    ::closedir(proc);
}

}  // namespace

void killProcessTree(pid_t pid) {
    // Those below first: once `pid` is gone, its children belong to another parent.
    for (int round = 0; round < 200; ++round) {
        const std::vector<pid_t> below = liveDescendants(pid);
        if (below.empty()) {
            break;
        }
        for (const pid_t child : below) {
            ::kill(child, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
}

KillLimit::KillLimit(pid_t pid, std::chrono::milliseconds limit, const std::vector<int>& outputs) {
    // Named now: by the time the limit strikes, the reader may have closed a descriptor and
    // its number may stand for something else.
    std::vector<std::string> pipes;
    for (const int fd : outputs) {
        if (std::string name = pipeName(fd); !name.empty()) {
            pipes.push_back(std::move(name));
        }
    }
    m_watch = std::thread([this, pid, limit, pipes = std::move(pipes)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [this] { return m_disarmed; })) {
            m_fired = true;
            killProcessTree(pid);
            for (const std::string& pipe : pipes) {
                killHoldersOf(pipe);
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

bool waitForEndUnreaped(pid_t pid) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

int waitWithKillLimit(pid_t pid, std::chrono::milliseconds limit, bool* killed) {
    KillLimit bound(pid, limit);
    const bool ended = waitForEndUnreaped(pid);
    bound.disarm();
    *killed = bound.fired();
    int status = 0;
    if (!ended) {
        return -1;
    }
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return status;
}

}  // namespace qx::test
