// Runs a program in a fresh PID namespace with its own /proc, beside processes bearing the
// agent daemons' names: running ones (copies of /bin/sleep) and zombies (copies of /bin/true,
// exited and never reaped). The program sees exactly these processes and no test's others,
// so process look-ups give the same answer however many tests run at once.
//
// Usage: qx_proc_sandbox FOLDER [--daemon NAME]... [--user-daemon NAME]... [--zombie NAME]...
//        [--user-zombie NAME]... [--wait-all] -- PROGRAM [ARG]...
// A --user-daemon and a --user-zombie run as the unprivileged user 65534 (any local user can
// start a process under any name, and leave it unreaped). Leaving the namespace kills whatever
// still runs in it; with --wait-all, once the program has ended, the daemons are killed and
// every other process left (one the program started in a group of its own, say) is waited
// for first.
// FOLDER (created when missing) receives the copies. Must run inside a private mount namespace (the
// harness's): the new /proc is mounted over the old one. Exits with the program's status.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/spawn.h"

extern char** environ;

namespace {

constexpr uid_t kUnprivileged = 65534;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "proc_sandbox: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(126);
}

void copyExecutable(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    out.close();
    if (!in || !out || ::chmod(to.c_str(), 0755) != 0) {
        fail("copy " + from + " to " + to);
    }
}

// A copy of program named `name` in a folder of its own (FOLDER/<index>/), so that one name
// may run several times and a running copy is never overwritten.
std::string copyUnder(const std::string& folder, int index, const char* program,
                      const std::string& name) {
    const std::string own = folder + "/" + std::to_string(index);
    for (const std::string& path : {folder, own}) {
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            fail("mkdir " + path);
        }
    }
    copyExecutable(program, own + "/" + name);
    return own + "/" + name;
}

// Starts the program with the inherited environment and returns once exec succeeded. A
// background process gets /dev/null as its standard streams, so that it holds no pipe of the
// caller open.
pid_t start(const std::string& path, const std::vector<std::string>& args, bool background) {
    const pid_t pid = qx::test::spawnExecuted(
        path, args, qx::test::SpawnEnvironment::Inherited,
        background ? qx::test::SpawnStreams::DevNull : qx::test::SpawnStreams::Kept);
    if (pid < 0) {
        fail("start " + path);
    }
    return pid;
}

// A copy run by the unprivileged user (a daemon with "3600", a zombie without). The binary is
// opened while still root and run through its descriptor, so the user needs no access to
// FOLDER.
pid_t startAsUser(const std::string& path, const char* argument) {
    const int binary = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (binary < 0) {
        fail("open " + path);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(devNull, 2);
        char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(argument),
                              nullptr};
        if (::setgroups(0, nullptr) == 0 && ::setgid(kUnprivileged) == 0 &&
            ::setuid(kUnprivileged) == 0) {
            ::fexecve(binary, argv, environ);
        }
        ::_exit(127);
    }
    ::close(binary);
    return pid;
}

// Waits for the process to exit but leaves its entry, so that it stays a zombie.
void leaveUnreaped(pid_t pid) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) {
            fail("waitid");
        }
    }
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Pid 1 of the new namespace: the processes, then the program; leaving kills the rest.
int runInNamespace(const std::string& folder, const std::vector<std::string>& daemons,
                   const std::vector<std::string>& userDaemons,
                   const std::vector<std::string>& zombies,
                   const std::vector<std::string>& userZombies, bool waitAll, char** program) {
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        fail("mount /proc");
    }
    int copies = 0;
    std::vector<pid_t> running;
    for (const auto& name : daemons) {
        running.push_back(start(copyUnder(folder, ++copies, "/bin/sleep", name), {"3600"}, true));
    }
    for (const auto& name : userDaemons) {
        running.push_back(startAsUser(copyUnder(folder, ++copies, "/bin/sleep", name), "3600"));
    }
    for (const auto& name : zombies) {
        leaveUnreaped(start(copyUnder(folder, ++copies, "/bin/true", name), {}, true));
    }
    for (const auto& name : userZombies) {
        leaveUnreaped(startAsUser(copyUnder(folder, ++copies, "/bin/true", name), nullptr));
    }
    std::vector<std::string> args;
    for (char** arg = program + 1; *arg != nullptr; ++arg) {
        args.push_back(*arg);
    }
    const int status = waitFor(start(program[0], args, false));
    if (waitAll) {
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
        }
        // Every process left is a child of ours by now, as orphans come to pid 1.
        while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s FOLDER [--daemon NAME]... [--user-daemon NAME]... "
                     "[--zombie NAME]... [--user-zombie NAME]... [--wait-all] -- PROGRAM...\n",
                     argv[0]);
        return 126;
    }
    const std::string folder = argv[1];
    std::vector<std::string> daemons;
    std::vector<std::string> userDaemons;
    std::vector<std::string> zombies;
    std::vector<std::string> userZombies;
    bool waitAll = false;
    int at = 2;
    for (; at + 1 < argc && std::strcmp(argv[at], "--") != 0; at += 2) {
        if (std::strcmp(argv[at], "--wait-all") == 0) {
            waitAll = true;
            --at;
        } else if (std::strcmp(argv[at], "--daemon") == 0) {
            daemons.push_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "--user-daemon") == 0) {
            userDaemons.push_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "--zombie") == 0) {
            zombies.push_back(argv[at + 1]);
        } else if (std::strcmp(argv[at], "--user-zombie") == 0) {
            userZombies.push_back(argv[at + 1]);
        } else {
            std::fprintf(stderr, "proc_sandbox: unknown option %s\n", argv[at]);
            return 126;
        }
    }
    if (at >= argc - 1 || std::strcmp(argv[at], "--") != 0) {
        std::fprintf(stderr, "proc_sandbox: no program after --\n");
        return 126;
    }
    if (::unshare(CLONE_NEWPID) != 0) {
        fail("unshare(CLONE_NEWPID)");
    }
    // The first child is pid 1 of the new namespace.
    const pid_t init = ::fork();
    if (init < 0) {
        fail("fork");
    }
    if (init == 0) {
        ::_exit(runInNamespace(folder, daemons, userDaemons, zombies, userZombies, waitAll,
                               argv + at + 1));
    }
    // _exit: after unshare(CLONE_NEWPID) new children of this process would land in the
    // namespace, whose init is gone now, so the leak checker's helper thread cannot start.
    ::_exit(waitFor(init));
}
