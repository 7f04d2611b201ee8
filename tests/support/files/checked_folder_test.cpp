// A folder whose files root opens by name is taken only when no one else can swap them: root's
// or the real user's, and writable by others only with the sticky bit.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/files/checked_file.h"
#include "testsupport/temp_dir.h"

namespace qx {
namespace {

TEST(OpenOwnFolderNoFollow, RefusesFoldersOthersCanRearrange) {
    ASSERT_EQ(::geteuid(), 0u) << "a folder of another user needs root";
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        const char* refusal;  // null: accepted
    } const cases[] = {
        {"root's", 0, 0755, nullptr},
        {"root's, group-writable", 0, 0775, nullptr},
        {"root's, everyone's with the sticky bit (the agent's)", 0, 01777, nullptr},
        {"root's, everyone's without the sticky bit", 0, 0777,
         "is writable by others without the sticky bit"},
        {"root's, others may write without the sticky bit", 0, 0703,
         "is writable by others without the sticky bit"},
        {"another user's", 65534, 0755, "is owned by another user"},
        {"another user's, with the sticky bit", 65534, 01777, "is owned by another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const std::string folder = dir.file("log");
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        std::string error;
        const int fd = openOwnFolderNoFollow(folder + "/", &error);
        if (c.refusal == nullptr) {
            EXPECT_GE(fd, 0) << error;
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(error, c.refusal);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// A link is refused before its target is looked at, even when the target would pass.
TEST(OpenOwnFolderNoFollow, LinkToAnAcceptableFolderIsRefused) {
    test::TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(dir.file("real").c_str(), dir.file("log").c_str()), 0);
    std::string error;
    EXPECT_EQ(openOwnFolderNoFollow(dir.file("log"), &error), -1);
    EXPECT_EQ(error.rfind("cannot be opened: ", 0), 0u) << error;
}

}  // namespace
}  // namespace qx
