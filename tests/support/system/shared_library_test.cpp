// The checked load's own guards: the name handed to the loader must be the file walked, and
// what the loader holds must be the file checked.
#include "support/system/shared_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testsupport/access_acl.h"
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

// A file of root's group that the group may write loads (an installer's umask 002), but not
// when an access ACL lets a named user or group write it: the group bits are then its mask.
TEST(CheckedSharedLibrary, FileANamedUserMayWriteByItsAclIsRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "files of root's group need root";
    const struct {
        const char* acl;  // entries for setfacl, or null
        bool refused;
    } cases[] = {
        {nullptr, false}, {"u:1001:rwx", true}, {"g:1001:rwx", true}, {"u:1001:rwx,m::r-x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acl != nullptr ? c.acl : "no ACL");
        test::TempDir dir;
        const std::string path = dir.write("libx.so", "not an object\n");
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0775), 0);
        if (c.acl != nullptr) {
            ASSERT_TRUE(test::addAccessAcl(path, c.acl)) << "setfacl (package acl)";
        }
        std::string reason;
        EXPECT_EQ(openCheckedSharedLibrary(path, &reason), nullptr);
        const std::string refusal =
            path + ": writable by another user or group through its access ACL";
        if (c.refused) {
            EXPECT_EQ(reason, refusal);
        } else {
            // Checked and handed to the loader, which finds no object in it.
            EXPECT_NE(reason, refusal);
            EXPECT_EQ(reason.find("writable"), std::string::npos) << reason;
        }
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
