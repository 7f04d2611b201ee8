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

// Runs `path` with argv[0] = argv0 (path when empty) followed by args. Returns the child's pid
// once exec succeeded, or -1 with errno set when the pipe, the fork or the exec failed (a child
// whose exec failed is reaped first). The child is killed when the thread that started it
// ends, so that it never outlives a test that died before it could end it. Needs nothing
// beyond libc, so standalone programs can compile it in.
pid_t spawnExecuted(const std::string& path, const std::vector<std::string>& args,
                    SpawnEnvironment environment, SpawnStreams streams,
                    const std::string& argv0 = "");

// The kernel lets the parent of an exec go on (the end of a vfork, the close of a close-on-exec
// pipe) before the new image has its command line: until then /proc/<pid>/cmdline reads empty
// (or, after a vfork, the parent's), so a look-up by name right after can miss the child, the
// sooner the fewer processes it has to read first. Waits until the command line's first word
// is argv0, which is what a look-up by name reads (the kernel's command name is set before
// it), or until the child has ended; gives up after five seconds.
void waitForCommandWord(pid_t pid, const std::string& argv0);

}  // namespace qx::test
