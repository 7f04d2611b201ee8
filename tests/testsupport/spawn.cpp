/*
 * Forks and execs a program with the given arguments and environment, and learns through a
 * close-on-exec pipe whether the exec worked: the pipe reads empty on success and carries the
 * child's errno on failure. After a success it waits until /proc shows the new command's first
 * word, so that the caller finds the program rather than the forked copy.
 */
#include "testsupport/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "testsupport/proc_files.h"

extern char** environ;

namespace qx::test {

pid_t spawnExecuted(const std::string& path, const std::vector<std::string>& args,
                    SpawnEnvironment environment, SpawnStreams streams, const std::string& argv0) {
    // The pipe closes on exec; before that the child can send its errno through it.
    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0) {
        return -1;
    }
    // Built before fork: the child must not allocate.
    std::vector<char*> argv{const_cast<char*>(argv0.empty() ? path.c_str() : argv0.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    char* emptyEnvironment[] = {nullptr};
    char** const envp = environment == SpawnEnvironment::Empty ? emptyEnvironment : environ;
    // Taken before the fork: if the parent dies before prctl takes effect, getppid then differs
    // and the child leaves at once.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(sync[0]);
        ::close(sync[1]);
        errno = error;
        return -1;
    }
    if (pid == 0) {
        ::close(sync[0]);
        // Ends with the test, also one that dies before it could end it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        const int devNull = streams == SpawnStreams::DevNull ? ::open("/dev/null", O_RDWR) : -1;
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execve(path.c_str(), argv.data(), envp);
        const int error = errno;
        (void)!::write(sync[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(sync[1]);
    int error = 0;
    ssize_t n;
    do {
        n = ::read(sync[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(sync[0]);
    // Bytes on the pipe mean the exec failed, so the child is reaped and its errno is handed to
    // the caller.
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        errno = error;
        return -1;
    }
    waitForCommandWord(pid, argv[0]);
    return pid;
}

void waitForCommandWord(pid_t pid, const std::string& argv0) {
    char path[64];
    if (!procPath(pid, "cmdline", path, sizeof path)) {
        return;
    }
    // The first word and its NUL; a byte more for the end of the buffer.
    std::vector<char> words(argv0.size() + 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t length = readSmallFile(path, words.data(), words.size());
        // The text must be longer than argv0 and match it together with its NUL, so that a longer
        // word with the same start does not count.
        if (length > static_cast<ssize_t>(argv0.size()) &&
            std::memcmp(words.data(), argv0.c_str(), argv0.size() + 1) == 0) {
            return;
        }
        // A process that ended without showing the word ends the wait, as does the deadline of
        // five seconds.
        if (processEnded(pid)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qx::test
