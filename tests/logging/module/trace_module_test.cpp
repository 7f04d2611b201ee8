// The logging layer before and after its trace module is loaded: without the module nothing
// of log4cplus is in the process and statements evaluate nothing; the module is loaded only
// from a file nobody else can change. Every case runs in a process of its own.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>

#include "logging/checked_opener.h"
#include "logging/trace_areas.h"
#include "logging/trace_backend.h"
#include "logging/trace_library.h"
#include "logging/trace_log.h"
#include "logging/trace_module_loader.h"
#include "logging/trace_setup.h"
#include "testsupport/loadable_code.h"
#include "testsupport/temp_dir.h"

QX_TRACE_AREA("KVELQXTOOLS_AREA_QX_TOOLS");

namespace qx::logging {
namespace {

bool log4cplusInProcess() {
    return test::readFile("/proc/self/maps").find("liblog4cplus") != std::string::npos;
}

int countedArgument(int& evaluations) { return ++evaluations; }

// The process's address space now, in bytes.
rlim_t addressSpaceInUse() {
    const std::string status = test::readFile("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    return at == std::string::npos ? 0 : std::stoull(status.substr(at + 7)) * 1024;
}

// An address-space limit (the soft one) of what the process takes now and `room` more.
void limitAddressSpaceTo(rlim_t room) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    limit.rlim_cur = addressSpaceInUse() + room;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limit), 0);
}

std::size_t defaultThreadStack() {
    pthread_attr_t attributes;
    std::size_t size = 0;
    if (::pthread_getattr_default_np(&attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
    }
    return size;
}

int opens = 0;
void* countedOpen(const std::string& path, std::string* reason) {
    ++opens;
    return test::openCheckedModule(path, reason);
}

// A copy of the module in a fresh folder, with the given file and folder modes, both of the
// given group.
std::string copyModule(const test::TempDir& dir, mode_t fileMode, mode_t folderMode,
                       gid_t group = 0) {
    const std::string path = dir.write("lib/libqx-tools-trace.so", test::readFile(QX_TRACE_MODULE));
    for (const std::string& entry : {path, dir.file("lib")}) {
        EXPECT_EQ(::chown(entry.c_str(), ::geteuid(), group), 0) << entry;
    }
    EXPECT_EQ(::chmod(path.c_str(), fileMode), 0);
    EXPECT_EQ(::chmod(dir.file("lib").c_str(), folderMode), 0);
    return path;
}

TEST(TraceModuleTest, WithoutTheModuleTheLayerDoesNothingAndLoadsNoLogger) {
    test::TempDir dir;
    const std::string logPath = dir.file("log/qx-tool-support.log");
    startTraceLibrary();
    EXPECT_EQ(initialize(0, nullptr, logPath.c_str(), true, true, true), 0);
    setAreas("ALL:0");
    int evaluations = 0;
    TRACE_LOG(ERROR, "value %d", countedArgument(evaluations));

    EXPECT_EQ(evaluations, 0);
    EXPECT_FALSE(areasRegistered.load());
    EXPECT_FALSE(hasConsoleAppender());
    EXPECT_FALSE(hasFileAppender());
    EXPECT_EQ(getRootLevel(), 7u);
    EXPECT_EQ(getAreasFormatted(), "");
    EXPECT_FALSE(test::fileExists(logPath));
    EXPECT_FALSE(isTraceModuleLoaded());
    EXPECT_FALSE(log4cplusInProcess());
    // The text helpers need no logger.
    AreaLevelMap areas;
    formatAreasAsContainer("A:1,B:6", areas);
    EXPECT_EQ(formatContainerAsAreas(areas), "A:1,B:6");
}

TEST(TraceModuleTest, LoadedModuleWritesTheRecords) {
    ASSERT_FALSE(log4cplusInProcess());
    std::string error;
    const std::string module = test::loadableCode(QX_TRACE_MODULE);
    ASSERT_TRUE(loadTraceModule(module, &test::openCheckedModule, &error)) << error;
    EXPECT_TRUE(loadTraceModule(module, &test::openCheckedModule));  // once only
    EXPECT_TRUE(log4cplusInProcess());

    test::TempDir dir;
    const std::string logPath = dir.file("log/qx-tool-support.log");
    startTraceLibrary();
    setLogFileOpener(test::checkedLogFileOpener());
    initialize(0, nullptr, logPath.c_str(), false, true, true);
    int evaluations = 0;
    TRACE_LOG(ERROR, "value %d", countedArgument(evaluations));
    EXPECT_EQ(evaluations, 1);
    EXPECT_TRUE(areasRegistered.load());
    EXPECT_EQ(getAreaLevel("KVELQXTOOLS_AREA_VPN"), 7u);  // registered, no level of its own
    EXPECT_NE(test::readFile(logPath).find("[KVELQXTOOLS_AREA_QX_TOOLS] [TestBody] value 1"),
              std::string::npos)
        << test::readFile(logPath);

    shutdownTraceLibrary();
    TRACE_LOG(ERROR, "late %d", countedArgument(evaluations));
    EXPECT_EQ(evaluations, 1);
}

// log4cplus starts four threads while its module loads, and ends the process (or hangs) when
// one cannot start. Under an address-space limit without room for them the module is refused
// for want of memory before its file is even opened, and nothing is loaded; with room for them
// on small stacks only (less than one thread's usual 8 MiB), it loads and writes, and threads
// started afterwards (the command kit's) get the usual default stack again.
TEST(TraceModuleTest, LoadsUnderAnAddressSpaceLimitOnlyWithRoomToStart) {
    const std::string module = test::loadableCode(QX_TRACE_MODULE);
    const std::size_t usualStack = defaultThreadStack();
    ASSERT_GT(usualStack, 1024u * 1024);

    limitAddressSpaceTo(1024 * 1024);
    std::string error;
    EXPECT_FALSE(loadTraceModule(module, &countedOpen, &error));
    EXPECT_EQ(error, kNoRoomForTraceModule);
    EXPECT_EQ(opens, 0);
    EXPECT_FALSE(isTraceModuleLoaded());
    EXPECT_FALSE(log4cplusInProcess());

    limitAddressSpaceTo(6 * 1024 * 1024);
    ASSERT_TRUE(loadTraceModule(module, &countedOpen, &error)) << error;
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(defaultThreadStack(), usualStack);
    test::TempDir dir;
    const std::string logPath = dir.file("log/qx-tool-support.log");
    startTraceLibrary();
    setLogFileOpener(test::checkedLogFileOpener());
    initialize(0, nullptr, logPath.c_str(), false, true, true);
    TRACE_LOG(ERROR, "traced within the limit");
    EXPECT_NE(test::readFile(logPath).find("traced within the limit"), std::string::npos);
    shutdownTraceLibrary();
}

// The folder of a throwaway cgroup under this process's own in the pids hierarchy (v1, or v2
// where the controller is enabled for children), removed when the object goes; empty when
// there is no such hierarchy or it cannot be written.
class PidsCgroup {
  public:
    PidsCgroup() {
        const std::string mounts = test::readFile("/proc/self/mountinfo");
        const std::string groups = test::readFile("/proc/self/cgroup");
        std::istringstream lines(mounts);
        std::string line;
        while (m_path.empty() && std::getline(lines, line)) {
            // ID PARENT MAJ:MIN ROOT MOUNT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS
            std::istringstream fields(line);
            std::string skip, mount, word;
            fields >> skip >> skip >> skip >> skip >> mount;
            while (fields >> word && word != "-") {
            }
            std::string type, source, super;
            fields >> type >> source >> super;
            const bool v1 =
                type == "cgroup" && ("," + super + ",").find(",pids,") != std::string::npos;
            const std::string tag = v1 ? ":pids:" : type == "cgroup2" ? "0::" : "";
            const std::size_t at = tag.empty() ? std::string::npos : groups.find(tag);
            if (at == std::string::npos || (at != 0 && groups[at - 1] != '\n' && !v1)) {
                continue;
            }
            const std::size_t from = at + tag.size();
            const std::string own = groups.substr(from, groups.find('\n', from) - from);
            const std::string path =
                mount + (own == "/" ? "" : own) + "/qx-trace-test-" + std::to_string(::getpid());
            if (::mkdir(path.c_str(), 0755) != 0) {
                continue;
            }
            if (::access((path + "/pids.max").c_str(), W_OK) == 0) {
                m_path = path;
            } else {
                ::rmdir(path.c_str());
            }
        }
    }
    ~PidsCgroup() {
        if (!m_path.empty()) {
            ::rmdir(m_path.c_str());
        }
    }
    PidsCgroup(const PidsCgroup&) = delete;
    PidsCgroup& operator=(const PidsCgroup&) = delete;

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Writes the text to a cgroup file; false when it was refused.
bool writeControl(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) {
        ::close(fd);
    }
    return written;
}

// A cgroup's task limit (a unit's TasksMax=, a container's pids.max) refuses new threads to
// root as well. One short of the four threads log4cplus starts, the module is refused before
// its file is opened, and nothing is loaded; with exactly four to spare the check passes every
// time it is made (a load whose open fails makes it again) and the module loads. The process
// runs in the cgroup from a child of its own, so that the test can remove the cgroup whatever
// the child does.
TEST(TraceModuleTest, LoadsUnderATaskLimitOnlyWhereItsThreadsStart) {
    const PidsCgroup cgroup;
    if (cgroup.path().empty()) {
        GTEST_SKIP() << "no pids cgroup can be made here";
    }
    const std::string module = test::loadableCode(QX_TRACE_MODULE);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto limitTo = [&](int spare) {
            const int current = std::stoi(test::readFile(cgroup.path() + "/pids.current"));
            return writeControl(cgroup.path() + "/pids.max", std::to_string(current + spare));
        };
        if (!writeControl(cgroup.path() + "/cgroup.procs", std::to_string(::getpid())) ||
            !limitTo(3)) {
            std::fprintf(stderr, "cannot join the cgroup\n");
            ::_exit(2);
        }
        std::string error;
        if (loadTraceModule(module, &countedOpen, &error) || error != kNoThreadsForTraceModule ||
            opens != 0 || log4cplusInProcess()) {
            std::fprintf(stderr, "one thread short: loaded, or refused for %s\n", error.c_str());
            ::_exit(3);
        }
        if (!limitTo(4)) {
            std::fprintf(stderr, "cannot raise the limit\n");
            ::_exit(2);
        }
        // The check again and again at exactly four to spare, each time right after the last
        // one: its own threads are counted out before it returns, so each finds the room again.
        const LibraryOpener refusingOpen = [](const std::string&, std::string* reason) -> void* {
            *reason = "refused by the test";
            return nullptr;
        };
        for (int check = 0; check < 50; ++check) {
            if (loadTraceModule(module, refusingOpen, &error) || error != "refused by the test") {
                std::fprintf(stderr, "four threads to spare, check %d: %s\n", check, error.c_str());
                ::_exit(4);
            }
        }
        if (!loadTraceModule(module, &countedOpen, &error) || opens != 1) {
            std::fprintf(stderr, "four threads to spare: refused for %s\n", error.c_str());
            ::_exit(5);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(TraceModuleTest, RefusesModulesOthersCouldHaveChanged) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"relative path", "lib/libqx-tools-trace.so"},
        {"missing file", dir.file("missing/libqx-tools-trace.so")},
        {"folder", dir.path()},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(loadTraceModule(c.path, &test::openCheckedModule, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // One bad right at a time: the file, then its folder, writable by a group other than
    // root's or by others.
    const struct {
        mode_t file;
        mode_t folder;
        gid_t group;
        const char* told;
    } badRights[] = {
        {0664, 0755, 100, "/lib/libqx-tools-trace.so: writable by its group"},
        {0646, 0755, 0, "/lib/libqx-tools-trace.so: writable by others"},
        {0644, 0775, 100, "holds the library and is writable by its group"},
        {0644, 0757, 0, "holds the library and is writable by others"},
    };
    for (const auto& bad : badRights) {
        SCOPED_TRACE(bad.told);
        test::TempDir copy;
        const std::string path = copyModule(copy, bad.file, bad.folder, bad.group);
        std::string error;
        EXPECT_FALSE(loadTraceModule(path, &test::openCheckedModule, &error));
        EXPECT_NE(error.find(bad.told), std::string::npos) << error;
    }
    // A symbolic link of another user is not followed, even to the real module.
    const std::string link = dir.file("libqx-tools-trace.so");
    ASSERT_EQ(::symlink(QX_TRACE_MODULE, link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(loadTraceModule(link, &test::openCheckedModule));
    // A file that is no library at all.
    test::TempDir other;
    const std::string notModule = other.write("lib/libqx-tools-trace.so", "not a library");
    EXPECT_FALSE(loadTraceModule(notModule, &test::openCheckedModule));

    EXPECT_FALSE(isTraceModuleLoaded());
    EXPECT_FALSE(log4cplusInProcess());

    // The same file loads where only root and root's group may write, as an installer run with
    // umask 002 leaves it, and the loader knows it by that path (a module finding its files
    // through dladdr or $ORIGIN).
    test::TempDir good;
    const std::string path = copyModule(good, 0664, 0775);
    std::string error;
    ASSERT_TRUE(loadTraceModule(path, &test::openCheckedModule, &error)) << error;
    Dl_info info{};
    ASSERT_NE(::dladdr(loadedTraceBackend(), &info), 0);
    EXPECT_STREQ(info.dli_fname, path.c_str());
}

}  // namespace
}  // namespace qx::logging
