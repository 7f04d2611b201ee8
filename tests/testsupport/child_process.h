// Real child processes for tests of process look-ups: a copy of a small program started
// under a chosen name, or a forked child renamed in the kernel (live or left as a zombie).
// The child is killed and reaped when the object goes away.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

namespace qx::test {

class ChildProcess {
  public:
    // Copies `program` to dir/fileName and starts it with argv[0] = argv0 (the copy's full
    // path when empty) followed by args. Throws std::runtime_error when it cannot start.
    static ChildProcess startCopy(const TempDir& dir, const std::string& fileName,
                                  const std::string& argv0 = "",
                                  const std::vector<std::string>& args = {"300"},
                                  const std::string& program = "/bin/sleep");
    // Forks a child that sets its kernel command name (at most 15 bytes) and then either
    // exits at once and stays unreaped (a zombie) or waits to be killed. Returns once the
    // name is set, and for a zombie once it has exited.
    static ChildProcess forkNamed(const std::string& commandName, bool zombie);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    std::string pidText() const { return std::to_string(m_pid); }

  private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    pid_t m_pid;
};

// The ids of a blank-separated process list, sorted numerically; throws when the list is
// not ids joined by single blanks.
std::vector<long> sortedIds(const std::string& processList);
// Whether the list holds that id.
bool listHasId(const std::string& processList, pid_t pid);

}  // namespace qx::test
