#include "testsupport/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace qx::test {

pid_t spawnExecuted(const std::string& path, const std::vector<std::string>& args,
                    SpawnEnvironment environment, SpawnStreams streams) {
    // The pipe closes on exec; before that the child can send its errno through it.
    int sync[2];
    if (::pipe2(sync, O_CLOEXEC) != 0) {
        return -1;
    }
    // Built before fork: the child must not allocate.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    char* emptyEnvironment[] = {nullptr};
    char** const envp = environment == SpawnEnvironment::Empty ? emptyEnvironment : environ;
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
        const int devNull = streams == SpawnStreams::DevNull ? ::open("/dev/null", O_RDWR) : -1;
        if (devNull >= 0) {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
        }
        ::execve(argv[0], argv.data(), envp);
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
    if (n > 0) {
        ::waitpid(pid, nullptr, 0);
        errno = error;
        return -1;
    }
    waitForCommandWord(pid, path);
    return pid;
}

void waitForCommandWord(pid_t pid, const std::string& argv0) {
    const std::string expected = argv0 + '\0';
    const std::string directory = "/proc/" + std::to_string(pid) + "/";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream cmdline(directory + "cmdline");
        const std::string words{std::istreambuf_iterator<char>(cmdline), {}};
        if (words.compare(0, expected.size(), expected) == 0) {
            return;
        }
        std::ifstream stat(directory + "stat");
        const std::string text{std::istreambuf_iterator<char>(stat), {}};
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) {
            return;  // gone
        }
        const char state = text[close + 2];
        if (state == 'Z' || state == 'X') {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qx::test
