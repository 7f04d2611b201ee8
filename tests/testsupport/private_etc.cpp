/*
 * Forks a child that, as root, takes a mount namespace of its own, mounts a tmpfs on a temporary
 * folder and an overlay over /etc whose upper layers lie on that tmpfs, then runs the test body
 * there. The parent turns the child's exit code into an outcome, with exit 77 marking a setup that
 * could not be made.
 */
#include "testsupport/private_etc.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "testsupport/temp_dir.h"

namespace qx::test {

namespace {

constexpr int kUnavailableExit = 77;

// Child side: a new mount namespace whose mounts never propagate back to the host, a tmpfs
// for scratch and overlay work folders, and an overlay over /etc.
bool enterPrivateEtc(const std::string& root) {
    if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Without marking every mount private first, the tmpfs and overlay below could propagate to
    // the host's namespace through shared mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return false;
    }
    if (::mount("qx-test", root.c_str(), "tmpfs", 0, "mode=0755") != 0) {
        return false;
    }
    const std::string upper = root + "/etc-upper";
    const std::string work = root + "/etc-work";
    if (::mkdir(upper.c_str(), 0755) != 0 || ::mkdir(work.c_str(), 0755) != 0) {
        return false;
    }
    const std::string options = "lowerdir=/etc,upperdir=" + upper + ",workdir=" + work;
    return ::mount("overlay", "/etc", "overlay", 0, options.c_str()) == 0;
}

}  // namespace

PrivateEtcOutcome runWithPrivateEtc(const std::function<void(const std::string&)>& body) {
    if (::geteuid() != 0) {
        return PrivateEtcOutcome::Unavailable;
    }
    TempDir root;
    // Flushed before the fork so that buffered output is not written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        return PrivateEtcOutcome::Unavailable;
    }
    if (child == 0) {
        if (!enterPrivateEtc(root.path())) {
            ::_exit(kUnavailableExit);
        }
        const std::string scratch = root.path() + "/scratch";
        ::mkdir(scratch.c_str(), 0755);
        try {
            body(scratch);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "exception: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception";
        }
        // The child's failures live only in its own copy of gtest, so they reach the parent
        // through the exit code alone.
        std::fflush(nullptr);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A failed wait, or a child ended by a signal, counts as failed rather than unavailable.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return PrivateEtcOutcome::Failed;
    }
    // 77 comes only from a failed setup, so the test is skipped rather than failed.
    if (WEXITSTATUS(status) == kUnavailableExit) {
        return PrivateEtcOutcome::Unavailable;
    }
    return WEXITSTATUS(status) == 0 ? PrivateEtcOutcome::Passed : PrivateEtcOutcome::Failed;
}

bool hideProc() {
    struct stat st;
    return ::mount("qx-test", "/proc", "tmpfs", 0, "mode=0555") == 0 &&
           ::stat("/proc/self", &st) != 0;
}

}  // namespace qx::test
