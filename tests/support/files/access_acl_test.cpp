#include "support/files/access_acl.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qx {
namespace {

struct AclEntry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
};

void putLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    }
}

// The attribute's bytes: version 2, then the entries (the kernel's layout).
std::string aclBytes(const std::vector<AclEntry>& entries, std::uint32_t version = 2) {
    std::string bytes;
    putLittleEndian(bytes, version, 4);
    for (const AclEntry& e : entries) {
        putLittleEndian(bytes, e.tag, 2);
        putLittleEndian(bytes, e.permissions, 2);
        putLittleEndian(bytes, e.id, 4);
    }
    return bytes;
}

constexpr std::uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08,
                        kMask = 0x10, kOther = 0x20;
constexpr std::uint32_t kNoId = 0xffffffff;
constexpr uid_t kTrusted = 1500;

// Folders opened to others by ACLs the system itself writes are in the walk's tests; these are
// the cases setfacl does not make: entries in another order, no mask, bytes that are no ACL.
TEST(AccessAcl, NamedWritersTable) {
    const std::vector<AclEntry> base = {
        {kUserObj, 7, kNoId}, {kGroupObj, 5, kNoId}, {kOther, 5, kNoId}};
    const auto with = [&](std::vector<AclEntry> more) {
        std::vector<AclEntry> entries = base;
        entries.insert(entries.end(), more.begin(), more.end());
        return aclBytes(entries);
    };
    const struct {
        const char* what;
        std::string bytes;
        bool grants;
    } cases[] = {
        {"owner, group and others only", aclBytes(base), false},
        {"named user with write, mask after it", with({{kUser, 7, 1001}, {kMask, 7, kNoId}}), true},
        {"named group with write, mask before it", with({{kMask, 2, kNoId}, {kGroup, 2, 1001}}),
         true},
        {"named user with write, no mask entry", with({{kUser, 2, 1001}}), true},
        {"write masked out", with({{kUser, 7, 1001}, {kMask, 5, kNoId}}), false},
        {"named user reads only", with({{kUser, 5, 1001}, {kMask, 7, kNoId}}), false},
        {"root and the trusted user named",
         with({{kUser, 7, 0}, {kUser, 7, kTrusted}, {kGroup, 7, 0}, {kMask, 7, kNoId}}), false},
        {"the trusted user's id as a group", with({{kGroup, 7, kTrusted}, {kMask, 7, kNoId}}),
         true},
        {"unknown version", aclBytes(base, 1), true},
        {"cut entry", aclBytes(base).substr(0, 4 + 8 * 3 - 1), true},
        {"no header", std::string("\x02\x00", 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aclGrantsWriteToOthers(c.bytes, kTrusted), c.grants);
    }
}

// A file system that keeps no ACLs (proc here, ramfs alike) answers the read with ENOTSUP:
// that is no ACL, not an ACL that cannot be read.
TEST(AccessAcl, FileSystemWithoutAclsHasNone) {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bytes = "left over";
    EXPECT_TRUE(readAccessAcl(fd, &bytes)) << std::strerror(errno);
    EXPECT_EQ(bytes, "");
    ::close(fd);
}

// With a mask the mode's group bits are the mask: the owning group's rights are its group::
// entry under it.
TEST(AccessAcl, OwningGroupWriteTable) {
    const AclEntry user = {kUserObj, 7, kNoId};
    const AclEntry other = {kOther, 5, kNoId};
    const struct {
        const char* what;
        std::string bytes;
        bool grants;
    } cases[] = {
        {"group reads, a named user opened the mask",
         aclBytes({user, {kUser, 7, 0}, {kGroupObj, 5, kNoId}, {kMask, 7, kNoId}, other}), false},
        {"group writes, mask allows",
         aclBytes({user, {kGroupObj, 7, kNoId}, {kMask, 7, kNoId}, other}), true},
        {"group writes, masked out",
         aclBytes({user, {kGroupObj, 7, kNoId}, {kMask, 5, kNoId}, other}), false},
        {"group writes, mask before it",
         aclBytes({user, {kMask, 2, kNoId}, {kGroupObj, 2, kNoId}, other}), true},
        {"group writes, no mask entry", aclBytes({user, {kGroupObj, 6, kNoId}, other}), true},
        {"group reads, no mask entry", aclBytes({user, {kGroupObj, 4, kNoId}, other}), false},
        {"no group entry", aclBytes({user, {kMask, 7, kNoId}, other}), true},
        {"unknown version", aclBytes({user, {kGroupObj, 5, kNoId}, other}, 1), true},
        {"cut entry", aclBytes({user, {kGroupObj, 5, kNoId}, other}).substr(0, 27), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aclGrantsWriteToOwningGroup(c.bytes), c.grants);
    }
}

// What every entry of the group class holds once masked: the most others may get where the
// group class is lost. The owner's and others' own entries do not count.
TEST(AccessAcl, RightsOfTheWholeGroupClassTable) {
    const AclEntry user = {kUserObj, 7, kNoId};
    const AclEntry other = {kOther, 7, kNoId};
    const struct {
        const char* what;
        std::string bytes;
        mode_t mode;
        mode_t rights;
    } cases[] = {
        {"no ACL: the group bits", "", 0654, 05},
        {"no ACL, the group none", "", 0604, 0},
        {"group and named user read",
         aclBytes({user, {kUser, 4, 2000}, {kGroupObj, 6, kNoId}, {kMask, 7, kNoId}, other}), 0,
         04},
        {"a named user none",
         aclBytes({user, {kUser, 0, 2000}, {kGroupObj, 4, kNoId}, {kMask, 4, kNoId}, other}), 0644,
         0},
        {"a named group none, mask before it",
         aclBytes({user, {kMask, 7, kNoId}, {kGroupObj, 5, kNoId}, {kGroup, 1, 3000}, other}), 0,
         01},
        {"all read and write, masked to read",
         aclBytes({user, {kUser, 6, 2000}, {kGroupObj, 6, kNoId}, {kMask, 4, kNoId}, other}), 0,
         04},
        {"group only, no mask entry", aclBytes({user, {kGroupObj, 5, kNoId}, other}), 0, 05},
        {"no group entry", aclBytes({user, {kMask, 7, kNoId}, other}), 0, 0},
        {"unknown version", aclBytes({user, {kGroupObj, 5, kNoId}, other}, 1), 0, 0},
        {"cut entry", aclBytes({user, {kGroupObj, 5, kNoId}, other}).substr(0, 27), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(aclRightsOfTheWholeGroupClass(c.bytes, c.mode), c.rights);
    }
}

}  // namespace
}  // namespace qx
