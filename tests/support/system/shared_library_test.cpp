// The checked load's own guards: the name handed to the loader must be the file walked, and
// what the loader holds must be the file checked.
#include "support/system/shared_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/access_acl.h"
#include "testsupport/private_etc.h"
#include "testsupport/spawn.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

// The loader reads $ORIGIN, $LIB and $PLATFORM in a name as its own tokens and would open
// another file than the one walked: such a path is refused before anything is loaded, also
// when the walk itself finds a sound file there.
TEST(CheckedSharedLibrary, RefusesANameTheLoaderWouldRewrite) {
    test::TempDir dir;
    for (const char* token : {"$ORIGIN", "$LIB", "${PLATFORM}"}) {
        SCOPED_TRACE(token);
        const std::string path = dir.write(std::string(token) + "/libx.so", "not run\n");
        std::string reason;
        EXPECT_EQ(openCheckedSharedLibrary(path, &reason), nullptr);
        EXPECT_EQ(reason, path + ": holds a '$', which the loader would replace");
    }
}

// A copy of the stand-in agent at dir/relative, owned by root with that mode.
std::string installKit(const test::TempDir& dir, const std::string& relative, mode_t mode) {
    const std::string path = dir.write(relative, test::readFile(QX_SIM_KIT));
    EXPECT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

// A file of root's group that the group may write loads (an installer's umask 002), but not
// when an access ACL lets a named user or group write it: the group bits are then its mask.
// Each ACL keeps write in the mask, so that the ACL is read (with the mask's write gone, the
// group bits say enough).
TEST(CheckedSharedLibrary, FileANamedUserMayWriteByItsAclIsRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "files of root's group need root";
    const struct {
        const char* acl;  // entries for setfacl, or null
        bool refused;
    } cases[] = {
        {nullptr, false}, {"u:1001:rwx", true}, {"g:1001:rwx", true}, {"u:1001:r-x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acl != nullptr ? c.acl : "no ACL");
        test::TempDir dir;
        const std::string path = installKit(dir, "libqxdk.so", 0775);
        if (c.acl != nullptr) {
            ASSERT_TRUE(test::addAccessAcl(path, c.acl)) << "setfacl (package acl)";
        }
        std::string reason;
        void* library = openCheckedSharedLibrary(path, &reason);
        if (c.refused) {
            EXPECT_EQ(library, nullptr);
            EXPECT_EQ(reason, path + ": writable by another user or group through its access ACL");
        } else {
            EXPECT_NE(library, nullptr) << reason;
        }
        if (library != nullptr) {
            dlclose(library);
        }
    }
}

// Without /proc (a chroot, a small container) the library's access ACL is still read, through
// the file itself: a named reader loads, a named writer is refused as anywhere else.
TEST(CheckedSharedLibrary, AclIsReadWithoutProc) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string&) {
        test::TempDir dir;
        const std::string reader = installKit(dir, "reader/libqxdk.so", 0775);
        const std::string writer = installKit(dir, "writer/libqxdk.so", 0775);
        ASSERT_TRUE(test::addAccessAcl(reader, "u:1001:r-x")) << "setfacl";
        ASSERT_TRUE(test::addAccessAcl(writer, "u:1001:rwx")) << "setfacl";
        ASSERT_TRUE(test::hideProc());
        std::string reason;
        void* library = openCheckedSharedLibrary(reader, &reason);
        EXPECT_NE(library, nullptr) << reason;
        EXPECT_EQ(openCheckedSharedLibrary(writer, &reason), nullptr);
        EXPECT_EQ(reason, writer + ": writable by another user or group through its access ACL");
    });
}

// A file system without ACLs (ramfs) answers the ACL read with ENOTSUP, which is no ACL: an
// installation made there with umask 002 (folder and library root:root 0775) loads.
TEST(CheckedSharedLibrary, UmaskInstallOnAFileSystemWithoutAclsLoads) {
    ASSERT_EQ(::geteuid(), 0u) << "a mount needs root";
    test::TempDir dir;
    const std::string lib = dir.file("lib");
    ASSERT_EQ(::mkdir(lib.c_str(), 0700), 0);
    // In a child with a mount namespace of its own: the mount ends with it.
    EXPECT_EXIT(
        {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("ramfs", lib.c_str(), "ramfs", 0, nullptr) != 0 ||
                ::chmod(lib.c_str(), 0775) != 0) {
                std::perror("ramfs");
                std::_Exit(3);
            }
            if (::getxattr(lib.c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
                errno != ENOTSUP) {
                std::fprintf(stderr, "this ramfs keeps ACLs\n");
                std::_Exit(4);
            }
            const std::string path = installKit(dir, "lib/libqxdk.so", 0775);
            std::string reason;
            const bool loaded = openCheckedSharedLibrary(path, &reason) != nullptr;
            std::fprintf(stderr, "%s\n", reason.c_str());
            std::_Exit(loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The loader can be made to open another file than the one it is given (an audit library's
// la_objsearch here, as a file swapped between the check and the load would): what it opened is
// compared with the file checked, and refused. A probe program loads under the audit library;
// without the swap the same run loads.
TEST(CheckedSharedLibrary, LoaderOpeningAnotherFileIsRefused) {
    test::TempDir dir;
    const std::string checked = installKit(dir, "lib/libqxdk.so", 0755);
    const std::string other = installKit(dir, "elsewhere/libqxdk.so", 0755);
    const std::string result = dir.file("result");
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "the loader opens another file" : "the loader opens the name");
        ::setenv("LD_AUDIT", QX_NAME_SWAP_AUDIT, 1);
        ::setenv("QX_TEST_SWAP_FROM", swapped ? checked.c_str() : "/nothing/here.so", 1);
        ::setenv("QX_TEST_SWAP_TO", other.c_str(), 1);
        const pid_t pid =
            test::spawnExecuted(QX_CHECKED_LOAD_PROBE, {checked, result},
                                test::SpawnEnvironment::Inherited, test::SpawnStreams::Kept);
        for (const char* name : {"LD_AUDIT", "QX_TEST_SWAP_FROM", "QX_TEST_SWAP_TO"}) {
            ::unsetenv(name);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(test::readFile(result),
                  swapped ? checked + ": not the file that was checked" : "loaded");
    }
}

// The comparison that follows every checked load: the loaded object's own file, never another
// one.
TEST(CheckedSharedLibrary, LoadedFileIsComparedByDeviceAndInode) {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    Dl_info info{};
    // A function of libc's own that no sanitizer replaces.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info), 0);
    struct stat libcFile;
    struct stat otherFile;
    ASSERT_EQ(::stat(info.dli_fname, &libcFile), 0);
    ASSERT_EQ(::stat("/proc/self/exe", &otherFile), 0);
    EXPECT_TRUE(isLoadedFrom(libc, libcFile));
    EXPECT_FALSE(isLoadedFrom(libc, otherFile));
    EXPECT_FALSE(isLoadedFrom(nullptr, libcFile));
    dlclose(libc);
}

}  // namespace
}  // namespace qx
