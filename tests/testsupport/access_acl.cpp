#include "testsupport/access_acl.h"

#include <sys/wait.h>

#include <cerrno>

#include "testsupport/spawn.h"

namespace qx::test {

bool addAccessAcl(const std::string& path, const std::string& entries) {
    const pid_t pid = spawnExecuted("/usr/bin/setfacl", {"-m", entries, path},
                                    SpawnEnvironment::Inherited, SpawnStreams::Kept);
    if (pid < 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qx::test
