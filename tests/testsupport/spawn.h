// Starts a program and returns only once its exec has succeeded, so that a caller looking
// at /proc sees the new image and not the forked copy of itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qx::test {

enum class SpawnEnvironment { Empty, Inherited };
// DevNull suits background processes: they then hold no pipe of the caller open.
enum class SpawnStreams { Kept, DevNull };

// Runs `path` with argv[0] = path followed by args. Returns the child's pid once exec
// succeeded, or -1 with errno set when the pipe, the fork or the exec failed (a child whose
// exec failed is reaped first). Needs nothing beyond libc, so standalone programs can
// compile it in.
pid_t spawnExecuted(const std::string& path, const std::vector<std::string>& args,
                    SpawnEnvironment environment, SpawnStreams streams);

// The kernel lets the parent of an exec go on (the end of a vfork, the close of a close-on-exec
// pipe) before it gives the new image its command name, so a look-up by name right after can
// still see the old one. Waits until /proc/<pid>/stat shows the name of `path` (at most 15
// bytes), or until the child has ended; gives up after five seconds.
void waitForExecName(pid_t pid, const std::string& path);

}  // namespace qx::test
