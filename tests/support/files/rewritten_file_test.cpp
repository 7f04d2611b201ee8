// A file root reads and then writes back: read by the rules of a write, and replaced in the
// folder the read walked to.
#include "support/files/rewritten_file.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/access_acl.h"
#include "testsupport/private_etc.h"
#include "testsupport/system_call_fault.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

constexpr uid_t kReaderOtherUser = 65534;

void othersFile(const std::string& path) {
    test::writeFile(path, "x");
    ASSERT_EQ(::chown(path.c_str(), kReaderOtherUser, kReaderOtherUser), 0);
}

// Only a regular file with one link is read; one of another owner only where no one but root
// may add entries to its folder (an administrator chose it there). Refused is not missing.
TEST(RewrittenFile, ReadByTheRulesOfAWrite) {
    ASSERT_EQ(::geteuid(), 0u) << "files of other users need root";
    const struct {
        const char* what;
        mode_t folderMode;
        gid_t folderGroup;
        void (*make)(const std::string& path);
        FileReadStatus status;
        const char* refusal;              // after "<path> "
        const char* folderAcl = nullptr;  // entries added to the folder's access ACL
    } cases[] = {
        {"root's file, group folder", 0775, 100,
         [](const std::string& path) { test::writeFile(path, "x"); }, FileReadStatus::kOk, ""},
        {"another user's file, root's folder", 0755, 0, othersFile, FileReadStatus::kOk, ""},
        {"another user's file, root's group may write", 0775, 0, othersFile, FileReadStatus::kOk,
         ""},
        {"another user's file, group folder", 0775, 100, othersFile, FileReadStatus::kRefused,
         "is owned by another user"},
        {"another user's file, sticky folder", 01777, 0, othersFile, FileReadStatus::kRefused,
         "is owned by another user"},
        {"another user's file, a named writer in the folder's ACL", 0755, 0, othersFile,
         FileReadStatus::kRefused, "is owned by another user", "u:65533:rwx"},
        {"a second name", 0755, 0,
         [](const std::string& path) {
             test::writeFile(path, "x");
             ASSERT_EQ(::link(path.c_str(), (path + ".other").c_str()), 0);
         },
         FileReadStatus::kRefused, "has more than one link"},
        {"a FIFO", 0755, 0,
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         FileReadStatus::kRefused, "is not a regular file"},
        {"a folder", 0755, 0,
         [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
         FileReadStatus::kRefused, "is not a regular file"},
        {"nothing", 0755, 0, [](const std::string&) {}, FileReadStatus::kMissing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.file("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, c.folderGroup), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.folderAcl != nullptr) {
            ASSERT_TRUE(test::addAccessAcl(folder, c.folderAcl));
        }
        const std::string path = folder + "/file";
        c.make(path);
        RewrittenFile file;
        std::string content;
        EXPECT_EQ(file.read(path, 100, content).status, c.status);
        EXPECT_EQ(content, c.status == FileReadStatus::kOk ? "x" : "");
        EXPECT_EQ(file.refusal(), *c.refusal == '\0' ? "" : path + " " + c.refusal);
    }
}

// A file beyond the bound, or one that cannot be read, is refused with its reason, like one the
// rules refuse; and nothing is written that the same read would refuse: the bound holds for the
// replacement too.
TEST(RewrittenFile, NothingBeyondTheBoundIsReadOrWritten) {
    test::TempDir dir;
    const std::string path = dir.write("file", "12345");
    RewrittenFile file;
    std::string content;
    EXPECT_EQ(file.read(path, 4, content).status, FileReadStatus::kTooLarge);
    EXPECT_EQ(file.refusal(), path + " is too large");
    EXPECT_EQ(content, "");

    ASSERT_TRUE(file.read(path, 5, content).ok());
    EXPECT_EQ(file.maxBytes(), 5u);
    EXPECT_EQ(file.tooLargeRefusal(),
              path + " would be too large to read back (more than 5 bytes)");
    EXPECT_FALSE(file.replace("123456"));
    EXPECT_EQ(test::readFile(path), "12345");
    EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"file"});
    EXPECT_TRUE(file.replace("abcde"));
    EXPECT_EQ(test::readFile(path), "abcde");

    // A regular file of root's whose read fails (the process's memory at address 0): its reason
    // too, never taken for a missing file.
    EXPECT_EQ(file.read("/proc/self/mem", 100, content).status, FileReadStatus::kReadFailed);
    EXPECT_EQ(file.refusal(), "/proc/self/mem cannot be read: Input/output error");
}

// The replacement goes where the file was read, whatever was renamed in the folder's place
// meanwhile; a link of root's at the name is read through, then replaced, its target kept.
TEST(RewrittenFile, ReplacedWhereItWasRead) {
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    dir.write("a/file", "old");
    RewrittenFile file;
    std::string content;
    ASSERT_TRUE(file.read(dir.file("a/file"), 100, content).ok());
    ASSERT_EQ(::rename(dir.file("a").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_TRUE(file.replace("new"));
    EXPECT_EQ(test::readFile(dir.file("moved/file")), "new");
    EXPECT_FALSE(test::fileExists(dir.file("a/file")));

    const std::string target = dir.write("target", "kept");
    ASSERT_EQ(::symlink(target.c_str(), dir.file("link").c_str()), 0);
    ASSERT_TRUE(file.read(dir.file("link"), 100, content).ok());
    EXPECT_EQ(content, "kept");
    ASSERT_TRUE(file.replace("new"));
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(test::readFile(target), "kept");
}

// What stood at the name when the file was read is what the replacement replaces. Anything put
// in its place meanwhile (in a folder a group may write: another user's file, another user's
// link, nothing) fails the replacement and stays as it is: it would otherwise lend the new file
// its owner, or the mode of a new file, and the content read from root's private file would be
// that user's to read. A change of the file's own content keeps the name's entry, and is written
// over as before; so does a second link to it made elsewhere (where hard links to files of others
// are allowed), and the new file still takes its owner and mode, never a new file's.
TEST(RewrittenFile, NothingPutInItsPlaceAfterTheReadIsReplaced) {
    ASSERT_EQ(::geteuid(), 0u) << "files of other users need root";
    enum class Swap {
        kOthersFile,
        kOthersLink,
        kRootsLink,
        kRemoved,
        kSameFileWritten,
        kSameFileLinkedElsewhere,
        kRootsNewFile
    };
    const struct {
        const char* what;
        Swap swap;
        bool replaced;
    } cases[] = {
        {"another user's file", Swap::kOthersFile, false},
        {"another user's link", Swap::kOthersLink, false},
        {"a link of root's to another file", Swap::kRootsLink, false},
        {"nothing", Swap::kRemoved, false},
        {"another file of root's", Swap::kRootsNewFile, false},
        {"the same file, written to", Swap::kSameFileWritten, true},
        {"the same file, linked elsewhere", Swap::kSameFileLinkedElsewhere, true},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.file("folder");
        ASSERT_EQ(::mkdir(folder.c_str(), 0775), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, 100), 0);
        const std::string path = folder + "/file";
        test::writeFile(path, "secret");
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        RewrittenFile file;
        std::string content;
        ASSERT_TRUE(file.read(path, 100, content).ok());
        const std::string swapped = folder + "/swapped";
        switch (c.swap) {
            case Swap::kOthersFile:
                othersFile(swapped);
                ASSERT_EQ(::chmod(swapped.c_str(), 0666), 0);
                ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
                break;
            case Swap::kOthersLink:
                ASSERT_EQ(::symlink("elsewhere", swapped.c_str()), 0);
                ASSERT_EQ(::lchown(swapped.c_str(), kReaderOtherUser, kReaderOtherUser), 0);
                ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
                break;
            case Swap::kRootsLink:
                test::writeFile(folder + "/other", "x");
                ASSERT_EQ(::symlink("other", swapped.c_str()), 0);
                ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
                break;
            case Swap::kRemoved:
                ASSERT_EQ(::unlink(path.c_str()), 0);
                break;
            case Swap::kRootsNewFile:
                test::writeFile(swapped, "x");
                ASSERT_EQ(::rename(swapped.c_str(), path.c_str()), 0);
                break;
            case Swap::kSameFileWritten:
                test::writeFile(path, "changed");
                break;
            case Swap::kSameFileLinkedElsewhere:
                ASSERT_EQ(::link(path.c_str(), swapped.c_str()), 0);
                break;
        }
        struct stat before {};
        const bool stood = ::lstat(path.c_str(), &before) == 0;
        EXPECT_EQ(file.replace(content + " and more"), c.replaced);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after) == 0, c.replaced || stood);
        if (c.replaced) {
            EXPECT_EQ(test::readFile(path), "secret and more");
            EXPECT_EQ(after.st_mode & 07777, 0600u);
        } else if (stood) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, before.st_uid);
        }
        EXPECT_EQ(
            test::folderEntries(folder).size(),
            (stood || c.replaced ? 1u : 0u) +
                (c.swap == Swap::kRootsLink || c.swap == Swap::kSameFileLinkedElsewhere ? 1u : 0u));
    }
    ::umask(umaskBefore);
}

// Root's file elsewhere, read through a link of root's at the name, or named there a second
// time. The link gives way to root's own file that no one may read or write who could not the
// file read, content read from it: its group, its permission bits within those of a new file (0644
// less the umask), its access ACL with the mask within them. A second name is not read at all,
// and stays. A link to nothing gives way to a new file, as where nothing stood.
TEST(RewrittenFile, ALinksReplacementIsNoWiderThanTheFileRead) {
    ASSERT_EQ(::geteuid(), 0u) << "files of other groups need root";
    constexpr gid_t kGroup = 5678;
    const struct {
        const char* what;
        mode_t mode;  // the file read's; 0: the link leads to nothing
        uid_t owner;  // the file read's
        gid_t group;
        const char* acl;  // entries added to the file read's ACL, or null
        mode_t umask;
        mode_t expected;
        const char* expectedAcl;
    } cases[] = {
        {"root's private file", 0600, 0, 0, nullptr, 022, 0600,
         "user::rw-\ngroup::---\nother::---\n"},
        {"a named user may read, the group too", 0640, 0, kGroup, "u:1001:r,o::-", 022, 0640,
         "user::rw-\nuser:1001:r--\ngroup::r--\nmask::r--\nother::---\n"},
        {"a named user and the group may read, umask 077", 0640, 0, kGroup, "u:1001:r,o::-", 077,
         0600, "user::rw-\nuser:1001:r--\ngroup::r--\nmask::---\nother::---\n"},
        {"a named user and the group may write", 0660, 0, kGroup, "u:1001:rw", 022, 0640,
         "user::rw-\nuser:1001:rw-\ngroup::rw-\nmask::r--\nother::---\n"},
        {"all may read", 0644, 0, 0, nullptr, 022, 0644, "user::rw-\ngroup::r--\nother::r--\n"},
        {"all may read, umask 077", 0644, 0, 0, nullptr, 077, 0600,
         "user::rw-\ngroup::---\nother::---\n"},
        {"all may read and write, umask 000", 0666, 0, 0, nullptr, 000, 0644,
         "user::rw-\ngroup::r--\nother::r--\n"},
        {"another user's private file, in root's folder", 0600, 1001, 1001, nullptr, 022, 0600,
         "user::rw-\ngroup::---\nother::---\n"},
        {"nothing", 0, 0, 0, nullptr, 022, 0644, "user::rw-\ngroup::r--\nother::r--\n"},
    };
    const mode_t umaskBefore = ::umask(022);
    for (const auto& c : cases) {
        for (const bool symbolic : {true, false}) {
            if (c.mode == 0 && !symbolic) {
                continue;
            }
            SCOPED_TRACE(testing::Message()
                         << c.what << (symbolic ? ", a link" : ", a second name"));
            test::TempDir dir;
            const std::string target = dir.file("srv.cfg");
            if (c.mode != 0) {
                test::writeFile(target, "secret");
                ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
                ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
                if (c.acl != nullptr) {
                    ASSERT_TRUE(test::addAccessAcl(target, c.acl)) << "setfacl (package acl)";
                }
            }
            const std::string targetAcl = test::accessAclText(target);
            const std::string path = dir.file("cfgFile.cfg");
            ASSERT_EQ(symbolic ? ::symlink(target.c_str(), path.c_str())
                               : ::link(target.c_str(), path.c_str()),
                      0);
            RewrittenFile file;
            std::string content;
            const FileReadStatus status = file.read(path, 100, content).status;
            ::umask(c.umask);
            const bool replaced = file.replace(content + " and more");
            ::umask(022);

            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            if (!symbolic) {
                EXPECT_EQ(status, FileReadStatus::kRefused);
                EXPECT_EQ(file.refusal(), path + " has more than one link");
                EXPECT_FALSE(replaced);
                EXPECT_EQ(test::readFile(path), "secret");
                EXPECT_EQ(st.st_nlink, 2u);
                EXPECT_EQ(st.st_mode & 07777, c.mode);
                EXPECT_EQ(test::accessAclText(path), targetAcl);
                continue;
            }
            EXPECT_TRUE(replaced);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(test::readFile(path), c.mode != 0 ? "secret and more" : " and more");
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            EXPECT_EQ(test::accessAclText(path), c.expectedAcl);
            if (c.mode != 0) {
                EXPECT_EQ(test::readFile(target), "secret");
                EXPECT_EQ(test::accessAclText(target), targetAcl);
            }
        }
    }
    ::umask(umaskBefore);
}

// A link to a file whose access ACL cannot be read (fgetxattr fails: an I/O error, a file system
// that refuses it): the ACL may name anyone, so the link is not replaced, and that is said. The
// failure is made in a child of the test's, by a filter on the system call.
TEST(RewrittenFile, LinkToAFileWhoseAccessAclCannotBeReadStays) {
    ASSERT_EQ(::geteuid(), 0u) << "the filter needs root";
    test::TempDir dir;
    const std::string target = dir.write("srv.cfg", "secret");
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string path = dir.file("cfgFile.cfg");
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    EXPECT_EXIT(
        {
            if (!test::failSystemCall(SYS_fgetxattr, EIO)) {
                std::fprintf(stderr, "no seccomp filter\n");
                std::_Exit(2);
            }
            RewrittenFile file;
            std::string content;
            const bool read = file.read(path, 100, content).ok();
            const bool replaced = file.replace("new");
            struct stat st {};
            const bool stays = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            std::fprintf(stderr, "%s\n", file.writeRefusal().c_str());
            std::_Exit(read && !replaced && stays ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), path + " leads to a file whose access ACL cannot be read");
    EXPECT_EQ(test::readFile(target), "secret");
}

// A link whose replacement cannot take the file read's ACL (on ramfs, which keeps none) or group
// (the change of group refused, by a filter on the system call): the group class gets nothing,
// since its bits would be the group's own, and others no more than every entry of the file
// read's group class, since the users and group it named count among others now. A file of
// neither loses nothing.
TEST(RewrittenFile, LinkWhereTheAclOrGroupCannotBeKeptWidensNothing) {
    const struct {
        const char* what;
        mode_t mode;  // the file read's, root's
        gid_t group;
        const char* acl;  // entries added to the file read's ACL, or null
        bool ramfs;       // the link on a ramfs
        bool groupRefused;
        mode_t expected;
        gid_t expectedGroup;
    } cases[] = {
        {"a named user and the group read, no ACL kept", 0640, 5678, "u:1001:r,o::-", true, false,
         0600, 5678},
        {"all but a named user read, no ACL kept", 0644, 0, "u:2000:-", true, false, 0600, 0},
        {"all read, no ACL kept", 0644, 0, nullptr, true, false, 0644, 0},
        {"all but the group read, the group refused", 0604, 3000, nullptr, false, true, 0600, 0},
        {"all read, the group refused", 0644, 3000, nullptr, false, true, 0604, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QX_RUN_WITH_PRIVATE_ETC([&c](const std::string& scratch) {
            ::umask(022);  // a new file's 0644, whatever the runner's; this child's alone
            const std::string target = scratch + "/srv.cfg";
            test::writeFile(target, "secret");
            ASSERT_EQ(::chown(target.c_str(), 0, c.group), 0);
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            if (c.acl != nullptr) {
                ASSERT_TRUE(test::addAccessAcl(target, c.acl)) << "setfacl (package acl)";
            }
            std::string folder = scratch;
            if (c.ramfs) {
                folder += "/ramfs";
                ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
                ASSERT_EQ(::mount("qx-test", folder.c_str(), "ramfs", 0, "mode=0755"), 0);
            }
            const std::string path = folder + "/cfgFile.cfg";
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);

            RewrittenFile file;
            std::string content;
            ASSERT_TRUE(file.read(path, 100, content).ok());
            // The filter stays with this child of the test's, which ends with the case.
            ASSERT_TRUE(!c.groupRefused || test::failSystemCall(SYS_fchown, EPERM));
            ASSERT_TRUE(file.replace(content + " and more"));
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(test::readFile(path), "secret and more");
            EXPECT_EQ(st.st_uid, 0u);
            EXPECT_EQ(st.st_gid, c.expectedGroup);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
        });
    }
}

}  // namespace
}  // namespace qx
