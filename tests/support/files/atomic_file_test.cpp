#include "support/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/access_acl.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/private_etc.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

using test::folderEntries;
using test::TempDir;

mode_t modeOf(const std::string& path) {
    struct stat st = {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(AtomicFileTest, CreatesNewFileWithDefaultPermissions) {
    TempDir dir;
    const mode_t oldMask = ::umask(027);
    const bool written = writeFileAtomically(dir.file("new.cfg"), "hello\n");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(test::readFile(dir.file("new.cfg")), "hello\n");
    EXPECT_EQ(modeOf(dir.file("new.cfg")), 0640u);
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"new.cfg"});
}

TEST(AtomicFileTest, ReplacesContentKeepingModeAndOwner) {
    TempDir dir;
    const std::string path = dir.write("cfgFile.cfg", "old content that is longer\n");
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
    }
    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(modeOf(path), 0604u);
    if (root) {
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"cfgFile.cfg"});
}

// The permissions carried over never make the new file a set-id program, and a file with a
// second link elsewhere (a root set-user-id program linked in by whoever owns the folder) lends
// it neither owner nor mode: it gets the mode a new file gets, and the other link stays as it was.
TEST(AtomicFileTest, NeverCarriesSetIdBitsOrTheModeOfAFileLinkedElsewhere) {
    const struct {
        const char* name;
        mode_t mode;
        bool secondLink;
        mode_t expected;
        bool ownerKept;
    } cases[] = {
        {"set-user-id", 04755, false, 0755, true},
        {"set-group-id", 02755, false, 0755, true},
        {"sticky", 01640, false, 0640, true},
        {"set-user-id with a second link", 04755, true, 0644, false},
        {"plain with a second link", 0600, true, 0644, false},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("cfgFile.cfg", "old");
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        }
        // After the owner: a change of owner clears the set-id bits.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const std::string other = dir.file("program");
        if (c.secondLink) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        const mode_t oldMask = ::umask(022);
        const bool written = writeFileAtomically(path, "new");
        ::umask(oldMask);
        ASSERT_TRUE(written);
        EXPECT_EQ(test::readFile(path), "new");
        EXPECT_EQ(modeOf(path), c.expected);
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        if (root) {
            EXPECT_EQ(st.st_uid, c.ownerKept ? 4321u : 0u);
            EXPECT_EQ(st.st_gid, c.ownerKept ? 4322u : 0u);
        }
        if (c.secondLink) {
            EXPECT_EQ(test::readFile(other), "old");
            EXPECT_EQ(modeOf(other), c.mode);
        }
    }
}

// With an access ACL the mode's group bits are its mask: the new file keeps the old one's ACL
// as it was, so the owning group gains no right the mask allowed a named entry and the named
// entries stay; without one, it keeps none, whatever the folder's default ACL gives new files.
TEST(AtomicFileTest, KeepsTheAccessAclAsItWas) {
    ASSERT_EQ(::geteuid(), 0u) << "files of other users need root";
    const struct {
        const char* what;
        const char* acl;            // the old file's whole ACL (setfacl --set)
        const char* folderDefault;  // the folder's default ACL, or null
    } cases[] = {
        {"a named user may write, the group only reads", "u::rw,u:4323:rw,g::r,m::rw,o::-",
         nullptr},
        {"a named group reads, the owning group nothing", "u::rw,g::-,g:4325:r,m::r,o::-", nullptr},
        {"a named user's write masked out", "u::rw,u:4323:rw,g::r,m::r,o::-", nullptr},
        {"a named user, in a folder whose default ACL names others",
         "u::rw,u:4323:rw,g::r,m::rw,o::-", "d:u:4324:rwx,d:g:4325:rwx"},
        {"only the three base entries, in a folder whose default ACL names a writer",
         "u::rw,g::r,o::r", "d:u:4324:rwx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("cfgFile.cfg", "old");
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        ASSERT_TRUE(test::setAccessAcl(path, c.acl)) << "setfacl (package acl)";
        if (c.folderDefault != nullptr) {
            ASSERT_TRUE(test::addAccessAcl(dir.path(), c.folderDefault));
        }
        const std::string aclBefore = test::accessAclText(path);
        const mode_t modeBefore = modeOf(path);

        ASSERT_TRUE(writeFileAtomically(path, "new"));
        EXPECT_EQ(test::readFile(path), "new");
        EXPECT_EQ(test::accessAclText(path), aclBefore);
        EXPECT_EQ(modeOf(path), modeBefore);
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
}

// A file system that keeps no ACLs (ramfs) refuses to read or remove one: the file keeps its
// owner and mode as anywhere else.
TEST(AtomicFileTest, FileSystemWithoutAclsKeepsOwnerAndMode) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string& scratch) {
        const std::string folder = scratch + "/ramfs";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mount("qx-test", folder.c_str(), "ramfs", 0, "mode=0755"), 0);
        const std::string path = folder + "/ui.dat";
        test::writeFile(path, "old");
        ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0), -1);
        ASSERT_EQ(errno, ENOTSUP);

        ASSERT_TRUE(writeFileAtomically(path, "new"));
        EXPECT_EQ(test::readFile(path), "new");
        EXPECT_EQ(modeOf(path), 0640u);
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"ui.dat"});
    });
}

TEST(AtomicFileTest, FailuresLeaveOriginalAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.write("ui.dat", "original");
    {
        test::FileSizeLimit limit(4);  // the write itself fails part way
        EXPECT_FALSE(writeFileAtomically(path, "a replacement longer than four bytes"));
    }
    EXPECT_EQ(test::readFile(path), "original");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"ui.dat"});

    // The rename fails: the target is a folder that is not empty.
    dir.write("busy/inside", "x");
    EXPECT_FALSE(writeFileAtomically(dir.file("busy"), "data"));
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u);

    EXPECT_FALSE(writeFileAtomically(dir.file("missing/file"), "data"));
    EXPECT_FALSE(writeFileAtomically(dir.path() + "/", "data"));
    EXPECT_FALSE(writeFileAtomically("", "data"));
}

// Temporaries a killed save left (".<name>." and six name characters, regular files) go with
// the next save of that file; anything else in the folder stays.
TEST(AtomicFileTest, SaveRemovesLeftoversOfKilledSavesOnly) {
    TempDir dir;
    const std::string path = dir.write("cfgFile.cfg", "old");
    for (const char* leftover : {".cfgFile.cfg.a1B2c3", ".cfgFile.cfg.XXXXXX"}) {
        dir.write(leftover, "partial");
    }
    const std::vector<std::string> kept = {
        ".cfgFile.cfg.a1B2c",    // too short
        ".cfgFile.cfg.a1B2c3d",  // too long
        ".cfgFile.cfg.a1-2c3",   // not a name character
        ".other.cfg.a1B2c3",     // another file's
        "cfgFile.cfg.a1B2c3",    // no leading dot
    };
    for (const std::string& name : kept) {
        dir.write(name, "x");
    }
    dir.write(".cfgFile.cfg.Dir123/inside", "x");  // a folder of that name stays

    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(test::readFile(path), "new");
    std::vector<std::string> expected = kept;
    expected.push_back("cfgFile.cfg");
    expected.push_back(".cfgFile.cfg.Dir123");
    std::vector<std::string> entries = folderEntries(dir.path());
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace qx
