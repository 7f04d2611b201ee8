// The installation an administrator makes with cmake --install: the shipped tool and its trace
// module side by side, with the owner and modes the tool's load rules take, nothing of the
// tests, and the installed tool loading the installed module.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "e2e/expected_documents.h"
#include "e2e/harness.h"
#include "testsupport/kill_limit.h"
#include "testsupport/temp_dir.h"

extern char** environ;

namespace qx::test::e2e {
namespace {

namespace fs = std::filesystem;

struct Entry {
    mode_t mode;  // type and permission bits
    uid_t owner;
    gid_t group;

    bool operator==(const Entry& other) const {
        return mode == other.mode && owner == other.owner && group == other.group;
    }
};

std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << std::oct << entry.mode << std::dec << " " << entry.owner << ":" << entry.group;
}

// Everything under root (links not followed), by path relative to it.
std::map<std::string, Entry> entriesUnder(const std::string& root) {
    std::map<std::string, Entry> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0) {
            entries[fs::relative(it->path(), root).string()] = {st.st_mode & (S_IFMT | 07777),
                                                                st.st_uid, st.st_gid};
        }
    }
    return entries;
}

// cmake --install of this build into prefix under the given umask; its exit status.
int installInto(const std::string& prefix, mode_t mask) {
    std::vector<std::string> words = {QX_E2E_CMAKE, "--install", QX_E2E_INSTALL_BUILD_DIR,
                                      "--prefix", prefix};
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const mode_t before = ::umask(mask);
    KeptProcess install([&argv] {
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    });
    ::umask(before);
    if (install.pid() < 0) {
        return -1;
    }
    bool killed = false;
    const int status = waitWithKillLimit(install, kDefaultKillLimit, &killed);
    EXPECT_FALSE(killed) << "cmake --install ran past its kill limit";
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Install, ShippedToolBesideItsTraceModuleAndNothingElse) {
    QX_E2E_REQUIRE_ROOT();
    // 022 is the usual umask; under 000 the folders the installation makes would be writable
    // by everyone, and the tool would then refuse its own module.
    for (const mode_t mask : {mode_t{022}, mode_t{0}}) {
        char shown[8];
        std::snprintf(shown, sizeof shown, "%03o", static_cast<unsigned>(mask));
        SCOPED_TRACE(std::string("umask ") + shown);
        TempDir dir;
        const std::string prefix = dir.file("prefix");
        ASSERT_EQ(installInto(prefix, mask), 0);

        const std::map<std::string, Entry> expected = {
            {"bin", {S_IFDIR | 0755, 0, 0}},
            {"bin/qx-tools", {S_IFREG | 0755, 0, 0}},
            {"bin/libqx-tools-trace.so", {S_IFREG | 0755, 0, 0}},
        };
        EXPECT_EQ(entriesUnder(prefix), expected);
        struct stat st;
        ASSERT_EQ(::stat(prefix.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u);

        // The trace records stand on standard output beside the document: the module loaded.
        ProductTree tree;
        const RunResult result =
            tree.run(prefix + "/bin/qx-tools", {"--console_traces", "--version"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(kVersionText), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Before process function"), std::string::npos) << result.out;
    }
}

}  // namespace
}  // namespace qx::test::e2e
