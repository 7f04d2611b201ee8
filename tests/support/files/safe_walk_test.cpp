// The one walk of paths root writes, hands on or loads: links of root or the real user only,
// no step from a folder of one user into an entry of another, ".." walked as a component,
// relative paths from the working folder, a bound on links; the stricter rules for a path
// handed on by name and for code; and a descriptor that a later rename cannot redirect.
#include "support/files/safe_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/files/checked_file.h"
#include "testsupport/access_acl.h"
#include "testsupport/private_etc.h"
#include "testsupport/system_call_fault.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

constexpr uid_t kUser = 65534;
constexpr uid_t kOtherUser = 65533;

struct Entry {
    const char* path;  // relative to the test's folder
    enum Kind { kFolder, kFile, kLink } kind;
    uid_t owner = 0;
    mode_t mode = 0755;
    const char* target = nullptr;  // a link's; "@" at its start stands for the test's folder
    gid_t group = 0;
};

void makeEntries(const test::TempDir& dir, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        const std::string path = dir.file(e.path);
        if (e.kind == Entry::kFolder) {
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << e.path;
            ASSERT_EQ(::chmod(path.c_str(), e.mode), 0) << e.path;
        } else if (e.kind == Entry::kFile) {
            test::writeFile(path, "x");
        } else {
            std::string target = e.target;
            if (target[0] == '@') {
                target = dir.path() + target.substr(1);
            }
            ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << e.path;
        }
        ASSERT_EQ(::lchown(path.c_str(), e.owner, e.group), 0) << e.path;
    }
}

bool sameFile(int fd, const std::string& path) {
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

struct NameCase {
    const char* what;
    std::vector<Entry> entries;
    const char* path;     // relative to the test's folder
    const char* folder;   // the folder reached, relative to the test's folder; null: refused
    const char* outcome;  // the name given, or the start of the refusal
};

// The folder "a" reached from "l1" through a chain of `count` root links, l1 -> l2 -> ... -> a.
std::vector<Entry> linkChain(int count) {
    static std::deque<std::string> names;  // entries keep pointers to them
    std::vector<Entry> entries = {{"a", Entry::kFolder}};
    for (int i = 1; i <= count; ++i) {
        names.push_back("l" + std::to_string(i));
        const char* name = names.back().c_str();
        names.push_back(i < count ? "l" + std::to_string(i + 1) : "a");
        entries.push_back({name, Entry::kLink, 0, 0, names.back().c_str()});
    }
    return entries;
}

const std::vector<Entry> kPlainTree = {
    {"a", Entry::kFolder}, {"a/b", Entry::kFolder}, {"a/file", Entry::kFile}};

TEST(SafeWalk, WalkToNameTable) {
    ASSERT_EQ(::geteuid(), 0u) << "entries of other users need root";
    const std::vector<Entry> userHome = {{"home", Entry::kFolder, kUser}};
    const NameCase cases[] = {
        {"plain path", kPlainTree, "a/b/new", "a/b", "new"},
        {"doubled and trailing dots", kPlainTree, "a//./b/./new", "a/b", "new"},
        {"root's link on the way",
         {{"a", Entry::kFolder}, {"l", Entry::kLink, 0, 0, "@/a"}},
         "l/new",
         "a",
         "new"},
        {"root's link with a relative target",
         {{"a", Entry::kFolder}, {"a/b", Entry::kFolder}, {"l", Entry::kLink, 0, 0, "a/b"}},
         "l/new",
         "a/b",
         "new"},
        {"root's links in a chain",
         {{"a", Entry::kFolder}, {"l1", Entry::kLink, 0, 0, "l2"}, {"l2", Entry::kLink, 0, 0, "a"}},
         "l1/new",
         "a",
         "new"},
        {"another user's link on the way",
         {{"a", Entry::kFolder}, {"l", Entry::kLink, kUser, 0, "@/a"}},
         "l/new",
         nullptr,
         "passes through a link of another user"},
        {"another user's link at the name is the caller's to refuse",
         {{"l", Entry::kLink, kUser, 0, "/etc/passwd"}},
         "l",
         "",
         "l"},
        // The kernel's own bound on one lookup: 40 links taken, one more refused.
        {"a chain of 40 root links", linkChain(40), "l1/new", "a", "new"},
        {"a chain of 41 root links", linkChain(41), "l1/new", nullptr,
         "passes through too many links"},
        {"links in a loop",
         {{"l1", Entry::kLink, 0, 0, "l2"}, {"l2", Entry::kLink, 0, 0, "l1"}},
         "l1/new",
         nullptr,
         "passes through too many links"},
        {"root's folder inside a user's folder",
         {{"home", Entry::kFolder, kUser}, {"home/log", Entry::kFolder}},
         "home/log/new",
         nullptr,
         "passes from a folder of one user into an entry of another"},
        {"another user's folder inside a user's folder",
         {{"home", Entry::kFolder, kUser}, {"home/x", Entry::kFolder, kOtherUser}},
         "home/x/new",
         nullptr,
         "passes from a folder of one user into an entry of another"},
        {"root's link inside a user's folder",
         {{"a", Entry::kFolder},
          {"home", Entry::kFolder, kUser},
          {"home/l", Entry::kLink, 0, 0, "@/a"}},
         "home/l/new",
         nullptr,
         "passes from a folder of one user into an entry of another"},
        {"a user's own folders",
         {{"home", Entry::kFolder, kUser}, {"home/x", Entry::kFolder, kUser}},
         "home/x/new",
         "home/x",
         "new"},
        {"a user's link in their own folder, root walking",
         {{"home", Entry::kFolder, kUser},
          {"home/x", Entry::kFolder, kUser},
          {"home/l", Entry::kLink, kUser, 0, "x"}},
         "home/l/new",
         nullptr,
         "passes through a link of another user"},
        {"a user's folder, the file's owner left to the open",
         {{"home", Entry::kFolder, kUser}, {"home/f", Entry::kFile, 0}},
         "home/f",
         "home",
         "f"},
        {"'..' among root's folders", kPlainTree, "a/b/../new", "a", "new"},
        {"'..' after a link is the target's parent",
         {{"a", Entry::kFolder}, {"a/b", Entry::kFolder}, {"l", Entry::kLink, 0, 0, "@/a/b"}},
         "l/../new",
         "a",
         "new"},
        {"'..' within a user's folders",
         {{"home", Entry::kFolder, kUser}, {"home/x", Entry::kFolder, kUser}},
         "home/x/../new",
         "home",
         "new"},
        {"'..' out of a user's folder into root's", userHome, "home/../new", nullptr,
         "passes from a folder of one user into an entry of another"},
        {"a path that names a folder", kPlainTree, "a/b/", nullptr, "names a folder"},
        {"a path ending in '..'", kPlainTree, "a/b/..", nullptr, "names a folder"},
        {"a missing folder", kPlainTree, "a/missing/new", nullptr,
         "cannot be opened: No such file or directory"},
        {"a file taken for a folder", kPlainTree, "a/file/new", nullptr, "is not a folder"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        makeEntries(dir, c.entries);
        std::string error;
        const WalkedName walked = walkToName(dir.file(c.path), WalkRule::kWrite, &error);
        if (c.folder == nullptr) {
            EXPECT_FALSE(walked.ok());
            EXPECT_EQ(error.rfind(c.outcome, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(walked.ok()) << error;
        const std::string folder = *c.folder == '\0' ? dir.path() : dir.file(c.folder);
        EXPECT_TRUE(sameFile(walked.folderFd(), folder));
        EXPECT_EQ(walked.name(), c.outcome);
    }
    std::string error;
    EXPECT_FALSE(walkToName("", WalkRule::kWrite, &error).ok());
    EXPECT_EQ(error, "is not a path");
}

// With a target, the walk goes on past the last name as a read of the file would: links there
// by the same rules, the entry reached (no link, or none) handed back with its folder, while the
// result stays the folder of the path's own name, where a replacement goes.
TEST(SafeWalk, WalkToNameAndTheFileItLeadsToTable) {
    ASSERT_EQ(::geteuid(), 0u) << "entries of other users need root";
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const char* path;
        const char* folder;   // the target's folder; null: the target refused
        const char* outcome;  // the target's name, or the start of the refusal
    } cases[] = {
        {"a file", kPlainTree, "a/file", "a", "file"},
        {"a missing file", kPlainTree, "a/new", "a", "new"},
        {"root's link at the name",
         {{"a", Entry::kFolder}, {"a/f", Entry::kFile}, {"l", Entry::kLink, 0, 0, "a/f"}},
         "l",
         "a",
         "f"},
        {"root's links in a chain at the name",
         {{"a", Entry::kFolder},
          {"a/f", Entry::kFile},
          {"l1", Entry::kLink, 0, 0, "@/l2"},
          {"l2", Entry::kLink, 0, 0, "a/f"}},
         "l1",
         "a",
         "f"},
        {"root's link to nothing",
         {{"l", Entry::kLink, 0, 0, "@/a-missing"}},
         "l",
         "",
         "a-missing"},
        {"root's link to a folder, the open's to refuse",
         {{"a", Entry::kFolder}, {"l", Entry::kLink, 0, 0, "a"}},
         "l",
         "",
         "a"},
        {"another user's link at the name",
         {{"a", Entry::kFolder, 0, 0775, nullptr, 100},
          {"a/l", Entry::kLink, kUser, 0, "/etc/passwd"}},
         "a/l",
         nullptr,
         "passes through a link of another user"},
        {"a user's own link in their folder",
         {{"home", Entry::kFolder, kUser}, {"home/l", Entry::kLink, kUser, 0, "/etc/passwd"}},
         "home/l",
         nullptr,
         "passes through a link of another user"},
        {"root's link in a user's folder",
         {{"home", Entry::kFolder, kUser}, {"home/l", Entry::kLink, 0, 0, "/etc/passwd"}},
         "home/l",
         nullptr,
         "passes from a folder of one user into an entry of another"},
        {"a user's folder, the file's owner left to the open",
         {{"home", Entry::kFolder, kUser}, {"home/f", Entry::kFile, 0}},
         "home/f",
         "home",
         "f"},
        {"links in a loop at the name",
         {{"l1", Entry::kLink, 0, 0, "l2"}, {"l2", Entry::kLink, 0, 0, "l1"}},
         "l1",
         nullptr,
         "passes through too many links"},
        {"root's link to a path naming a folder",
         {{"a", Entry::kFolder}, {"l", Entry::kLink, 0, 0, "a/"}},
         "l",
         nullptr,
         "names a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        makeEntries(dir, c.entries);
        const std::string path = dir.file(c.path);
        std::string error;
        WalkedName target;
        const WalkedName walked = walkToName(path, WalkRule::kWrite, &error, &target);
        ASSERT_TRUE(walked.ok()) << error;
        EXPECT_TRUE(sameFile(walked.folderFd(), path.substr(0, path.rfind('/'))));
        EXPECT_EQ(walked.name(), path.substr(path.rfind('/') + 1));
        if (c.folder == nullptr) {
            EXPECT_FALSE(target.ok());
            EXPECT_EQ(error.rfind(c.outcome, 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(target.ok()) << error;
        EXPECT_TRUE(
            sameFile(target.folderFd(), *c.folder == '\0' ? dir.path() : dir.file(c.folder)));
        EXPECT_EQ(target.name(), c.outcome);
    }
    // Refused before the last name: neither is given.
    std::string error;
    WalkedName target;
    EXPECT_FALSE(walkToName("/nonexistent-folder/x", WalkRule::kWrite, &error, &target).ok());
    EXPECT_FALSE(target.ok());
    EXPECT_EQ(error.rfind("cannot be opened: No such file or directory", 0), 0u) << error;
}

// A relative path starts from the working folder, itself walked from "/": the working folder
// of a user holding root's folder is no way around the rules.
TEST(SafeWalk, RelativePathsStartFromTheWalkedWorkingFolder) {
    ASSERT_EQ(::geteuid(), 0u) << "entries of other users need root";
    test::TempDir dir;
    makeEntries(dir, {{"a", Entry::kFolder},
                      {"a/b", Entry::kFolder},
                      {"home", Entry::kFolder, kUser},
                      {"home/log", Entry::kFolder}});

    const test::WorkingFolder here(dir.file("a"));
    std::string error;
    const WalkedName walked = walkToName("b/new", WalkRule::kWrite, &error);
    EXPECT_TRUE(walked.ok() && sameFile(walked.folderFd(), dir.file("a/b"))) << error;
    const WalkedName up = walkToName("../new", WalkRule::kWrite, &error);
    EXPECT_TRUE(up.ok() && sameFile(up.folderFd(), dir.path())) << error;

    ASSERT_EQ(::chdir(dir.file("home").c_str()), 0);
    EXPECT_EQ(walkToFolder("log", WalkRule::kWrite, &error), -1);
    EXPECT_EQ(error.rfind("passes from a folder of one user into an entry of another", 0), 0u)
        << error;
}

struct FolderCase {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    // The refusal under each rule, or null where the folder is taken.
    const char* write;
    const char* handOver;
    const char* load;
    // Entries added to the folder's access ACL (setfacl -m), or null.
    const char* acl = nullptr;
};

// The log folder's rule (every folder root's or the real user's, writable by no one else
// unless sticky; root's group counts as root) and the code's (the same for the effective
// user), applied to the last folder and to one above it alike; the plain walk looks at none
// of this.
TEST(SafeWalk, StricterRulesForFoldersTable) {
    ASSERT_EQ(::geteuid(), 0u) << "folders of other users need root";
    const char* const othersNoSticky = "is writable by others without the sticky bit";
    const char* const groupWrites = "is writable by its group without the sticky bit";
    const char* const aclWriter =
        "is writable by another user or group through its access ACL without the sticky bit";
    const FolderCase cases[] = {
        {"root's", 0, 0, 0755, nullptr, nullptr, nullptr},
        {"root's, root's group may write (an installer's umask 002)", 0, 0, 0775, nullptr, nullptr,
         nullptr},
        {"root's, another group may write", 0, 100, 0775, nullptr,
         "is writable by a group other than root's without the sticky bit", groupWrites},
        {"root's, everyone's with the sticky bit (the agent's)", 0, 0, 01777, nullptr, nullptr,
         nullptr},
        {"root's, everyone's without the sticky bit", 0, 0, 0777, nullptr, othersNoSticky,
         othersNoSticky},
        {"root's, others may write without the sticky bit", 0, 0, 0703, nullptr, othersNoSticky,
         othersNoSticky},
        {"another user's", kUser, kUser, 0755, nullptr, "is owned by another user",
         "is owned by another user"},
        {"another user's, with the sticky bit", kUser, kUser, 01777, nullptr,
         "is owned by another user", "is owned by another user"},
        {"root's, a named user may write by its ACL", 0, 0, 0755, nullptr, aclWriter, aclWriter,
         "u:1001:rwx"},
        {"root's, a named group may write by its ACL", 0, 0, 0755, nullptr, aclWriter, aclWriter,
         "g:1001:rwx"},
        // The group bits are the mask, so the ACL is read; its named user may only read. (A
        // named user's write masked out never reaches the ACL: the group bits then lack write.)
        {"root's, root's group may write, a named user only read", 0, 0, 0755, nullptr, nullptr,
         nullptr, "g::rwx,u:1001:r-x"},
        {"root's, root named as writer", 0, 0, 0755, nullptr, nullptr, nullptr, "u:0:rwx,g:0:rwx"},
        {"root's, a named user may write, with the sticky bit", 0, 0, 01755, nullptr, nullptr,
         nullptr, "u:1001:rwx"},
        // The group bits show the mask, which root's named entry opened; the owning group
        // itself only reads.
        {"another group's, only root named as writer by its ACL", 0, 100, 0755, nullptr, nullptr,
         nullptr, "u:0:rwx"},
        {"another group's, its own ACL entry may write", 0, 100, 0755, nullptr,
         "is writable by a group other than root's without the sticky bit", groupWrites,
         "g::rwx,u:0:rwx"},
    };
    for (const FolderCase& c : cases) {
        for (const bool above : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (above ? ", the folder above" : ", the folder"));
            test::TempDir dir;
            makeEntries(dir, {{"f", Entry::kFolder, c.owner, c.mode, nullptr, c.group}});
            if (c.acl != nullptr) {
                ASSERT_TRUE(test::addAccessAcl(dir.file("f"), c.acl)) << "setfacl (package acl)";
            }
            if (above) {
                makeEntries(dir, {{"f/log", Entry::kFolder, c.owner}});
            }
            const std::string path = dir.file(above ? "f/log" : "f");
            for (const auto& [rule, refusal] :
                 {std::pair{WalkRule::kWrite, c.write}, std::pair{WalkRule::kHandOver, c.handOver},
                  std::pair{WalkRule::kLoad, c.load}}) {
                std::string error;
                const int fd = walkToFolder(path + "/", rule, &error);
                if (refusal == nullptr) {
                    EXPECT_GE(fd, 0) << error;
                } else {
                    EXPECT_EQ(fd, -1);
                    EXPECT_EQ(error, std::string(refusal) + " (" + dir.file("f") + ")");
                }
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }
    }
}

// The folder that holds a library's name is the loader's $ORIGIN, where it looks for the
// libraries the file needs: writable by root alone (root's group counts as root), sticky or
// not. Through a link at the name it stays the link's folder; through a link on the way, the
// folder the link leads to. Folders the walk only passes through keep the sticky exception.
TEST(SafeWalk, FolderHoldingCodeIsRootsAloneTable) {
    ASSERT_EQ(::geteuid(), 0u) << "folders of other groups need root";
    const struct {
        const char* what;
        std::vector<Entry> entries;
        const char* acl;     // entries for setfacl -m on "lib", or null
        const char* path;    // relative to the test's folder
        const char* folder;  // the folder refused, relative to the test's folder; null: taken
        const char* refusal = nullptr;
    } cases[] = {
        {"everyone's with the sticky bit",
         {{"lib", Entry::kFolder, 0, 01777}, {"lib/libx.so", Entry::kFile}},
         nullptr,
         "lib/libx.so",
         "lib",
         "holds the library and is writable by others"},
        {"another group's with the sticky bit",
         {{"lib", Entry::kFolder, 0, 01775, nullptr, 100}, {"lib/libx.so", Entry::kFile}},
         nullptr,
         "lib/libx.so",
         "lib",
         "holds the library and is writable by its group"},
        {"a named user's by its ACL, with the sticky bit",
         {{"lib", Entry::kFolder, 0, 01755}, {"lib/libx.so", Entry::kFile}},
         "u:1001:rwx",
         "lib/libx.so",
         "lib",
         "holds the library and is writable by another user or group through its access ACL"},
        // Adding the sticky bit would not do: the reason says so.
        {"another group's without the sticky bit",
         {{"lib", Entry::kFolder, 0, 0775, nullptr, 100}, {"lib/libx.so", Entry::kFile}},
         nullptr,
         "lib/libx.so",
         "lib",
         "holds the library and is writable by its group"},
        {"everyone's with the sticky bit, named with a '.' before the name",
         {{"lib", Entry::kFolder, 0, 01777}, {"lib/libx.so", Entry::kFile}},
         nullptr,
         "lib/./libx.so",
         "lib",
         "holds the library and is writable by others"},
        {"root's group may write (an installer's umask 002)",
         {{"lib", Entry::kFolder, 0, 0775}, {"lib/libx.so", Entry::kFile}},
         nullptr,
         "lib/libx.so",
         nullptr},
        {"everyone's with the sticky bit, only passed through",
         {{"opt", Entry::kFolder, 0, 01777},
          {"opt/lib", Entry::kFolder},
          {"opt/lib/libx.so", Entry::kFile}},
         nullptr,
         "opt/lib/libx.so",
         nullptr},
        {"versioned names in a folder everyone may write",
         {{"lib", Entry::kFolder, 0, 01777},
          {"lib/libx.so.1.4.2", Entry::kFile},
          {"lib/libx.so.1", Entry::kLink, 0, 0, "libx.so.1.4.2"},
          {"lib/libx.so", Entry::kLink, 0, 0, "libx.so.1"}},
         nullptr,
         "lib/libx.so",
         "lib",
         "holds the library and is writable by others"},
        {"a name linked from a folder everyone may write into root's",
         {{"lib", Entry::kFolder, 0, 01777},
          {"lib64", Entry::kFolder},
          {"lib64/libx.so.1", Entry::kFile},
          {"lib/libx.so", Entry::kLink, 0, 0, "../lib64/libx.so.1"}},
         nullptr,
         "lib/libx.so",
         "lib",
         "holds the library and is writable by others"},
        // The loader looks beside the link, never beside the file it leads to.
        {"a name linked from root's folder into one everyone may write",
         {{"lib", Entry::kFolder},
          {"lib64", Entry::kFolder, 0, 01777},
          {"lib64/libx.so.1", Entry::kFile},
          {"lib/libx.so", Entry::kLink, 0, 0, "../lib64/libx.so.1"}},
         nullptr,
         "lib/libx.so",
         nullptr},
        {"an installation reached through a link, its lib/ everyone's",
         {{"srv", Entry::kFolder},
          {"srv/lib", Entry::kFolder, 0, 01777},
          {"srv/lib/libx.so", Entry::kFile},
          {"opt", Entry::kLink, 0, 0, "@/srv"}},
         nullptr,
         "opt/lib/libx.so",
         "srv/lib",
         "holds the library and is writable by others"},
        {"an installation reached through a link in a folder everyone may write",
         {{"tmp", Entry::kFolder, 0, 01777},
          {"srv", Entry::kFolder},
          {"srv/lib", Entry::kFolder},
          {"srv/lib/libx.so", Entry::kFile},
          {"tmp/opt", Entry::kLink, 0, 0, "@/srv"}},
         nullptr,
         "tmp/opt/lib/libx.so",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        makeEntries(dir, c.entries);
        if (c.acl != nullptr) {
            ASSERT_TRUE(test::addAccessAcl(dir.file("lib"), c.acl)) << "setfacl (package acl)";
        }
        std::string error;
        const int fd = walkToFile(dir.file(c.path), WalkRule::kLoad, &error);
        if (c.folder == nullptr) {
            EXPECT_GE(fd, 0) << error;
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, std::string(c.refusal) + " (" + dir.file(c.folder) + ")");
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Without /proc (a chroot, a small container) a folder's access ACL is still read, through the
// folder itself: a named reader passes, a named writer is refused as anywhere else.
TEST(SafeWalk, FolderAclIsReadWithoutProc) {
    QX_RUN_WITH_PRIVATE_ETC([](const std::string&) {
        test::TempDir dir;
        makeEntries(dir, {{"reader", Entry::kFolder, 0, 0775}, {"writer", Entry::kFolder}});
        ASSERT_TRUE(test::addAccessAcl(dir.file("reader"), "u:1001:r-x")) << "setfacl";
        ASSERT_TRUE(test::addAccessAcl(dir.file("writer"), "u:1001:rwx")) << "setfacl";
        ASSERT_TRUE(test::hideProc());
        std::string error;
        const int fd = walkToFolder(dir.file("reader"), WalkRule::kHandOver, &error);
        EXPECT_GE(fd, 0) << error;
        if (fd >= 0) {
            ::close(fd);
        }
        EXPECT_EQ(walkToFolder(dir.file("writer"), WalkRule::kHandOver, &error), -1);
        EXPECT_EQ(error,
                  "is writable by another user or group through its access ACL without the sticky "
                  "bit (" +
                      dir.file("writer") + ")");
    });
}

// A caller other than root may pass through a folder it cannot read (mode 0711): its ACL is
// still read, and a named writer in it still refused.
TEST(SafeWalk, FolderACallerMayPassButNotReadIsJudgedByItsAcl) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to drop to another user";
    }
    test::TempDir dir;
    makeEntries(dir, {{"pass", Entry::kFolder, 0, 0711},
                      {"pass/open", Entry::kFolder, 0, 0711},
                      {"pass/named", Entry::kFolder, 0, 0711}});
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_TRUE(test::addAccessAcl(dir.file("pass/named"), "u:1001:rwx,m::rwx")) << "setfacl";
    EXPECT_EXIT(
        {
            if (::setuid(kUser) != 0) {
                std::_Exit(2);
            }
            std::string error;
            const int fd = walkToFolder(dir.file("pass/open"), WalkRule::kHandOver, &error);
            if (fd < 0) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(3);
            }
            if (walkToFolder(dir.file("pass/named"), WalkRule::kHandOver, &error) != -1 ||
                error.find("through its access ACL") == std::string::npos) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(4);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A folder whose group bits lead to an access ACL that cannot be read (fgetxattr fails: an
// I/O error, a file system that refuses it) may let anyone add entries: it is refused, said.
// The failure is made in a child of the test's, by a filter on the system call.
TEST(SafeWalk, FolderWhoseAccessAclCannotBeReadIsRefused) {
    test::TempDir dir;
    makeEntries(dir, {{"unreadable", Entry::kFolder, 0, 0775}});
    EXPECT_EXIT(
        {
            if (!test::failSystemCall(SYS_fgetxattr, EIO)) {
                std::fprintf(stderr, "no seccomp filter\n");
                std::_Exit(2);
            }
            std::string error;
            const int fd = walkToFolder(dir.file("unreadable"), WalkRule::kHandOver, &error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(fd == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "has an access ACL that cannot be read \\(" + dir.file("unreadable") + "\\)");
}

// Missing folders are made in the folder walked, each then walked into.
TEST(SafeWalk, MissingFoldersAreMadeWhenAsked) {
    test::TempDir dir;
    std::string error;
    EXPECT_EQ(walkToFolder(dir.file("x/y"), WalkRule::kWrite, &error), -1);
    const int fd = walkToFolder(dir.file("x/y"), WalkRule::kHandOver, &error, 0755);
    ASSERT_GE(fd, 0) << error;
    EXPECT_TRUE(sameFile(fd, dir.file("x/y")));
    ::close(fd);
}

// What the caller opens through the descriptor is in the folder walked, whatever was renamed
// or linked in its place afterwards.
TEST(SafeWalk, RenameAfterTheWalkDoesNotRedirectTheOpen) {
    test::TempDir dir;
    makeEntries(dir, {{"a", Entry::kFolder}, {"elsewhere", Entry::kFolder}});
    const WalkedName walked = walkToName(dir.file("a/new"), WalkRule::kWrite);
    ASSERT_TRUE(walked.ok());
    ASSERT_EQ(::rename(dir.file("a").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("a").c_str()), 0);
    const int fd = openCheckedFileAt(walked.folderFd(), walked.name(), CheckedWrite::kCreateNew);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(test::fileExists(dir.file("moved/new")));
    EXPECT_EQ(test::folderEntries(dir.file("elsewhere")), std::vector<std::string>{});
}

// The checked open by path walks first: another user's link in a parent leads nowhere.
TEST(SafeWalk, CheckedOpenRefusesAnotherUsersLinkInAParent) {
    ASSERT_EQ(::geteuid(), 0u) << "a link of another user needs root";
    test::TempDir dir;
    makeEntries(dir, {{"root-only", Entry::kFolder, 0, 0700},
                      {"home", Entry::kFolder, kUser},
                      {"home/scans", Entry::kLink, kUser, 0, "@/root-only"}});
    const std::string victim = dir.write("root-only/important", "root's\n");
    std::string error;
    EXPECT_EQ(openCheckedFile(dir.file("home/scans/important"), CheckedWrite::kTruncate, &error),
              -1);
    EXPECT_EQ(error, "passes through a link of another user (" + dir.file("home/scans") + ")");
    EXPECT_EQ(test::readFile(victim), "root's\n");
}

}  // namespace
}  // namespace qx
