// The lock on the folder of a file: taken on the folder a write reaches, waited for while
// another holder keeps it (said once, bounded), and a folder that cannot be opened or locked
// said with the folder and the system's reason.
#include "support/files/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/system_call_fault.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using namespace std::chrono_literals;

// Another holder of the folder's lock (an open of its own, as another process has), let go
// when the lock's wait is said, or never; the wait then ends taken or still held, said once.
TEST(FolderLock, WaitsForAnotherHolderAndSaysSoOnce) {
    struct Case {
        const char* name;
        bool letGoOnceWaiting;
        FolderLockOutcome outcome;
    };
    const Case cases[] = {
        {"let go during the wait", true, FolderLockOutcome::kTaken},
        {"held past the wait", false, FolderLockOutcome::kStillHeld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("watchdog").c_str(), 0755), 0);
        int holder = ::open(dir.file("watchdog").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        int told = 0;
        FolderLock lock;
        std::string error;
        const FolderLockOutcome outcome = lock.take(
            dir.file("watchdog/cfgFile.cfg"), 200ms,
            [&] {
                ++told;
                if (c.letGoOnceWaiting) {
                    ::close(holder);
                    holder = -1;
                }
            },
            &error);
        EXPECT_EQ(outcome, c.outcome) << error;
        EXPECT_EQ(told, 1);
        EXPECT_EQ(lock.fd() >= 0, c.outcome == FolderLockOutcome::kTaken);
        if (holder >= 0) {
            ::close(holder);
        }
        // Whoever comes next finds it as the outcome says.
        const int next = ::open(dir.file("watchdog").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        EXPECT_EQ(::flock(next, LOCK_EX | LOCK_NB) == 0, c.outcome != FolderLockOutcome::kTaken);
        ::close(next);
    }
}

// A folder that cannot be reached is said with the walk's reason; a lock the system refuses
// (no locks left, made so by a filter on flock in a child of the test's) with its reason.
TEST(FolderLock, FolderThatCannotBeLockedIsSaid) {
    test::TempDir dir;
    FolderLock lock;
    std::string error;
    EXPECT_EQ(lock.take(
                  dir.file("missing/cfgFile.cfg"), 0ms, [] {}, &error),
              FolderLockOutcome::kFailed);
    EXPECT_EQ(error, dir.file("missing") + " cannot be opened: No such file or directory (" +
                         dir.file("missing") + ")");
    EXPECT_EQ(lock.fd(), -1);
    EXPECT_EXIT(
        {
            if (!test::failSystemCall(SYS_flock, ENOLCK)) {
                std::fprintf(stderr, "no seccomp filter\n");
                std::_Exit(2);
            }
            FolderLock refused;
            std::string reason;
            const FolderLockOutcome outcome = refused.take(
                dir.file("cfgFile.cfg"), 0ms, [] {}, &reason);
            std::fprintf(stderr, "%s\n", reason.c_str());
            std::_Exit(outcome == FolderLockOutcome::kFailed && refused.fd() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), dir.path() + " cannot be locked: No locks available");
}

// Taken where standard input was closed, the lock is not put on its number, where a process
// that gives itself the null device as standard input would close it. The walk's own
// descriptors take turns on the lowest free numbers, so the lock is taken in a folder and in the
// folder below it: one of them would otherwise get the number.
TEST(FolderLock, NeverOnAStandardStreamsNumber) {
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("watchdog").c_str(), 0755), 0);
    EXPECT_EXIT(
        {
            ::close(STDIN_FILENO);
            int onAStream = 0;
            for (const char* path : {"cfgFile.cfg", "watchdog/cfgFile.cfg"}) {
                FolderLock lock;
                if (lock.take(
                        dir.file(path), 0ms, [] {}, nullptr) != FolderLockOutcome::kTaken ||
                    lock.fd() <= STDERR_FILENO) {
                    std::fprintf(stderr, "%s: %d\n", path, lock.fd());
                    ++onAStream;
                }
            }
            std::_Exit(onAStream);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qx
