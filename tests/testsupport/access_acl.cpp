/*
 * Runs setfacl and getfacl as child processes and judges them by their exit status alone. Setting
 * passes the option, then the entries, then the path, and waits for the tool. Reading sends
 * getfacl's standard output into a pipe, collects it, and returns it only after the child has
 * exited with status 0.
 */
#include "testsupport/access_acl.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testsupport/spawn.h"

namespace qx::test {

namespace {

// Retries waitpid only while a signal interrupts it; any other failure, a child ended by a signal
// or a non-zero exit all count as failure.
bool waitForSuccess(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runSetfacl(const std::string& option, const std::string& path, const std::string& entries) {
    const pid_t pid = spawnExecuted("/usr/bin/setfacl", {option, entries, path},
                                    SpawnEnvironment::Inherited, SpawnStreams::Kept);
    return pid >= 0 && waitForSuccess(pid);
}

}  // namespace

bool addAccessAcl(const std::string& path, const std::string& entries) {
    return runSetfacl("-m", path, entries);
}

bool setAccessAcl(const std::string& path, const std::string& entries) {
    return runSetfacl("--set", path, entries);
}

std::string accessAclText(const std::string& path) {
    constexpr char kFailed[] = "getfacl failed";
    int output[2];
    // dup2 onto descriptor 1 clears close-on-exec there, so getfacl writes into the pipe while
    // both original ends close at exec.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return kFailed;
    }
    const char* const argv[] = {
        "/usr/bin/getfacl", "--omit-header",    "--numeric", "--no-effective", "--access",
        "--physical",       "--absolute-names", "--",        path.c_str(),     nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], 1);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    char buffer[512];
    // End of file comes only once every write end is closed, which is why the parent dropped its
    // own first; a failed fork also lands here and reads nothing.
    for (;;) {
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(output[0]);
    // getfacl ends its listing with an empty line.
    if (pid < 0 || !waitForSuccess(pid) || text.size() < 2) {
        return kFailed;
    }
    // Removes the newline of the closing empty line, leaving one newline per entry
    // ("other::---\n\n" becomes "other::---\n").
    text.pop_back();
    return text;
}

}  // namespace qx::test
