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

}  // namespace qx::test
