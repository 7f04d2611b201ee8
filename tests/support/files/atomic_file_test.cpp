#include "support/files/atomic_file.h"

#include <fcntl.h>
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

// What stands at the name before a save that makes a new file.
enum class AtName { kNothing, kRootsLink, kSecondLink };

void prepareName(const TempDir& dir, const std::string& path, AtName at) {
    if (at == AtName::kRootsLink) {
        ASSERT_EQ(::symlink(dir.write("target", "old").c_str(), path.c_str()), 0);
    } else if (at == AtName::kSecondLink) {
        ASSERT_EQ(::link(dir.write("other", "old").c_str(), path.c_str()), 0);
    }
}

constexpr mode_t kUmaskDecides = static_cast<mode_t>(-1);

bool save(const std::string& path, mode_t newFileMode) {
    return newFileMode == kUmaskDecides ? writeFileAtomically(path, "new")
                                        : writeFileAtomically(path, "new", newFileMode);
}

// A new file, where none stood or in place of a link or of a file with a second link, is never
// writable by group or others, whatever the umask: 0644 less the umask, or the mode asked for
// without write for group and others, whatever the umask.
TEST(AtomicFileTest, NewFileIsNeverWritableByGroupOrOthers) {
    const struct {
        mode_t newFileMode;
        mode_t umask;
        mode_t expected;
    } cases[] = {
        {kUmaskDecides, 000, 0644}, {kUmaskDecides, 002, 0644}, {kUmaskDecides, 077, 0600},
        {0644, 000, 0644},          {0644, 077, 0644},          {0666, 000, 0644},
        {04777, 002, 0755},
    };
    for (const auto& c : cases) {
        for (const AtName at : {AtName::kNothing, AtName::kRootsLink, AtName::kSecondLink}) {
            SCOPED_TRACE(testing::Message() << "mode " << std::oct << c.newFileMode << ", umask "
                                            << c.umask << ", at the name " << static_cast<int>(at));
            TempDir dir;
            const std::string path = dir.file("cfgFile.cfg");
            prepareName(dir, path, at);
            const mode_t oldMask = ::umask(c.umask);
            const bool written = save(path, c.newFileMode);
            ::umask(oldMask);
            ASSERT_TRUE(written);
            EXPECT_EQ(test::readFile(path), "new");
            EXPECT_EQ(modeOf(path), c.expected);
        }
    }
}

// In a folder with a default ACL a new file is what open(O_CREAT) makes there with its mode: the
// kernel applies the ACL under the mode, and nothing is set over it. A mode without write for
// group and others keeps it from the group class (named entries too) and from others, whatever
// the ACL grants and whatever the umask.
TEST(AtomicFileTest, NewFileInAFolderWithADefaultAclIsWhatOpenMakes) {
    ASSERT_EQ(::geteuid(), 0u) << "ACL entries of other users need root";
    const char* const defaults[] = {
        "d:u::rw,d:g::r,d:o::-",
        "d:u::rwx,d:u:4323:rw,d:g::rw,d:g:4325:rwx,d:m::rwx,d:o::rw",
        "d:u::rw,d:u:4323:r,d:g::-,d:m::r,d:o::r",
    };
    for (const char* folderDefault : defaults) {
        for (const mode_t newFileMode : {kUmaskDecides, static_cast<mode_t>(0644)}) {
            for (const AtName at : {AtName::kNothing, AtName::kRootsLink}) {
                SCOPED_TRACE(testing::Message()
                             << folderDefault << ", mode " << std::oct << newFileMode
                             << ", at the name " << static_cast<int>(at));
                TempDir dir;
                ASSERT_TRUE(test::addAccessAcl(dir.path(), folderDefault)) << "setfacl";
                const std::string path = dir.file("ui.dat");
                prepareName(dir, path, at);
                const mode_t oldMask = ::umask(0);
                const int opened = ::open(dir.file("by-open").c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                const bool written = save(path, newFileMode);
                ::umask(oldMask);
                ASSERT_GE(opened, 0);
                ::close(opened);
                ASSERT_TRUE(written);
                EXPECT_EQ(test::accessAclText(path), test::accessAclText(dir.file("by-open")));
                EXPECT_EQ(modeOf(path), modeOf(dir.file("by-open")));
                EXPECT_EQ(modeOf(path) & 022u, 0u);
            }
        }
    }
}

// Without /proc (a chroot, a small container) the old file's ACL is still read, through a
// descriptor of the file itself: the rewrite keeps it, and one without an ACL is rewritten too.
TEST(AtomicFileTest, KeepsTheAccessAclWithoutProc) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string&) {
        TempDir dir;
        const std::string withAcl = dir.write("cfgFile.cfg", "old");
        ASSERT_TRUE(test::setAccessAcl(withAcl, "u::rw,u:4323:rw,g::r,m::rw,o::-")) << "setfacl";
        const std::string plain = dir.write("ui.dat", "old");
        ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
        const std::string aclBefore = test::accessAclText(withAcl);
        ASSERT_TRUE(test::hideProc());

        for (const std::string& path : {withAcl, plain}) {
            SCOPED_TRACE(path);
            ASSERT_TRUE(writeFileAtomically(path, "new"));
            EXPECT_EQ(test::readFile(path), "new");
        }
        EXPECT_EQ(test::accessAclText(withAcl), aclBefore);
        EXPECT_EQ(modeOf(plain), 0640u);
        EXPECT_EQ(test::accessAclText(plain), "user::rw-\ngroup::r--\nother::---\n");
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

// Temporaries a killed save left (".<name>." and six name characters, regular files or links)
// go with the next save of that file; anything else in the folder stays.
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
    // What a save killed just after the exchange left: the link it replaced (never followed).
    const std::string target = dir.write("target", "kept");
    ASSERT_EQ(::symlink(target.c_str(), dir.file(".cfgFile.cfg.L1nk00").c_str()), 0);

    ASSERT_TRUE(writeFileAtomically(path, "new"));
    EXPECT_EQ(test::readFile(path), "new");
    std::vector<std::string> expected = kept;
    expected.push_back("cfgFile.cfg");
    expected.push_back(".cfgFile.cfg.Dir123");
    expected.push_back("target");
    std::vector<std::string> entries = folderEntries(dir.path());
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(test::readFile(target), "kept");
}

// In a folder others may add entries to, a file or link named like a temporary but of another
// user is theirs, not a leftover of root's saves: it stays. Where no one else may add entries,
// only root or the real user can have put it there, and it goes.
TEST(AtomicFileTest, LeftoversOfAnotherUserStayWhereOthersMayAddEntries) {
    constexpr uid_t kOtherUser = 1001;
    for (const mode_t folderMode : {0777, 01777, 0755}) {
        SCOPED_TRACE(testing::Message() << "folder mode " << std::oct << folderMode);
        TempDir dir;
        const std::string folder = dir.file("saved");
        ASSERT_EQ(::mkdir(folder.c_str(), folderMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folderMode), 0);
        const std::string path = dir.write("saved/cfgFile.cfg", "old");
        const std::string roots = dir.write("saved/.cfgFile.cfg.R00t00", "partial");
        const std::string others = dir.write("saved/.cfgFile.cfg.0ther0", "theirs");
        ASSERT_EQ(::chown(others.c_str(), kOtherUser, kOtherUser), 0);
        const std::string link = dir.file("saved/.cfgFile.cfg.L1nk00");
        ASSERT_EQ(::symlink("cfgFile.cfg", link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), kOtherUser, kOtherUser), 0);

        ASSERT_TRUE(writeFileAtomically(path, "new"));
        EXPECT_EQ(test::readFile(path), "new");
        std::vector<std::string> expected = {"cfgFile.cfg"};
        if (folderMode != 0755) {
            expected = {".cfgFile.cfg.0ther0", ".cfgFile.cfg.L1nk00", "cfgFile.cfg"};
            EXPECT_EQ(test::readFile(others), "theirs");
        }
        EXPECT_EQ(folderEntries(folder), expected);
    }
}

}  // namespace
}  // namespace qx
