/*
 * Starts real processes for tests and ends them. startCopy runs a copied binary through
 * spawnExecuted, and forkNamed forks a child that renames itself and reports over a pipe.
 * ChildProcess is move-only and owns the id; its destructor kills and reaps the child. sortedIds
 * and listHasId check a list of ids joined by single blanks.
 */
#include "testsupport/child_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "testsupport/spawn.h"

namespace fs = std::filesystem;

namespace qx::test {

ChildProcess ChildProcess::startCopy(const TempDir& dir, const std::string& fileName,
                                     const std::string& argv0, const std::vector<std::string>& args,
                                     const std::string& program) {
    const std::string copy = dir.file(fileName);
    // The copy is made once per file name; a later call with that name reuses it, whatever
    // `program` is.
    if (!fs::exists(copy)) {
        fs::copy_file(program, copy);
        fs::permissions(copy, fs::perms::owner_all);
    }
    const pid_t pid =
        spawnExecuted(copy, args, SpawnEnvironment::Inherited, SpawnStreams::Kept, argv0);
    if (pid < 0) {
        throw std::runtime_error("cannot start " + copy);
    }
    return ChildProcess(pid);
}

ChildProcess ChildProcess::forkNamed(const std::string& commandName, bool zombie) {
    int ready[2];
    if (::pipe(ready) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Taken before the fork so the child can tell that the parent died before PR_SET_PDEATHSIG
    // took hold: getppid then differs and the child exits.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // Ends with the test, also one that dies before it could end it.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(127);
        }
        ::prctl(PR_SET_NAME, commandName.c_str(), 0, 0, 0);
        if (zombie) {
            ::_exit(0);
        }
        // Written only after PR_SET_NAME, so the parent's read returns once the name is visible;
        // if the child exits early, the read sees end of file instead.
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    // WNOWAIT returns after the exit but keeps the zombie for the destructor to reap.
    if (zombie) {
        // Waits for the exit but leaves the child unreaped.
        siginfo_t info;
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } else {
        char byte;
        (void)!::read(ready[0], &byte, 1);
    }
    ::close(ready[0]);
    return ChildProcess(pid);
}

// A moved-from object holds 0, which the destructor skips.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = 0; }

// Killing a zombie does nothing, but waitpid still reaps it.
ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::vector<long> sortedIds(const std::string& processList) {
    std::vector<long> ids;
    size_t start = 0;
    // "12 3" yields "12", then "3". A leading blank, two blanks in a row or a trailing blank gives
    // an empty field or a final blank and throws; "" gives no ids.
    while (start < processList.size()) {
        size_t end = processList.find(' ', start);
        if (end == std::string::npos) {
            end = processList.size();
        }
        const std::string id = processList.substr(start, end - start);
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
            throw std::runtime_error("not a process list: \"" + processList + "\"");
        }
        ids.push_back(std::stol(id));
        start = end + 1;
        if (end + 1 == processList.size()) {
            throw std::runtime_error("trailing blank in \"" + processList + "\"");
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool listHasId(const std::string& processList, pid_t pid) {
    const std::vector<long> ids = sortedIds(processList);
    // Binary search relies on sortedIds having sorted the ids.
    return std::binary_search(ids.begin(), ids.end(), static_cast<long>(pid));
}

}  // namespace qx::test
