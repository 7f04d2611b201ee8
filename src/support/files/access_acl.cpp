#include "support/files/access_acl.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace qx {

namespace {

// The kernel's layout (linux/posix_acl_xattr.h): a 32-bit version, then entries of a 16-bit
// tag, 16-bit permissions and a 32-bit id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kEntrySize = 8;
constexpr unsigned kNamedUser = 0x02;
constexpr unsigned kOwningGroup = 0x04;
constexpr unsigned kNamedGroup = 0x08;
constexpr unsigned kMask = 0x10;
constexpr unsigned kWrite = 0x02;
constexpr unsigned kRead = 0x04;

std::uint32_t littleEndian(const std::string& bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
    }
    return value;
}

// Whether a named user other than root and trustedUser, or a named group other than root's,
// holds `right` once masked. Bytes that are no such ACL count as granting it.
bool aclGrantsToNamed(const std::string& bytes, uid_t trustedUser, unsigned right) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(bytes, 0, 4) != kAclVersion) {
        return true;
    }
    unsigned mask = right;  // without a mask entry, named entries count as they stand
    bool named = false;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        const unsigned tag = littleEndian(bytes, at, 2);
        const unsigned permissions = littleEndian(bytes, at + 2, 2);
        const std::uint32_t id = littleEndian(bytes, at + 4, 4);
        if (tag == kMask) {
            mask = permissions;
        } else if ((permissions & right) != 0 &&
                   ((tag == kNamedUser && id != 0 && id != trustedUser) ||
                    (tag == kNamedGroup && id != 0))) {
            named = true;
        }
    }
    return named && (mask & right) != 0;
}

}  // namespace

bool aclGrantsWriteToOthers(const std::string& bytes, uid_t trustedUser) {
    return aclGrantsToNamed(bytes, trustedUser, kWrite);
}

bool aclGrantsReadToOthers(const std::string& bytes, uid_t trustedUser) {
    return aclGrantsToNamed(bytes, trustedUser, kRead);
}

bool aclGrantsWriteToOwningGroup(const std::string& bytes) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(bytes, 0, 4) != kAclVersion) {
        return true;
    }
    unsigned mask = kWrite;  // without a mask entry, group:: is the group bits themselves
    bool groupEntry = false;
    unsigned groupPermissions = 0;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        const unsigned tag = littleEndian(bytes, at, 2);
        const unsigned permissions = littleEndian(bytes, at + 2, 2);
        if (tag == kMask) {
            mask = permissions;
        } else if (tag == kOwningGroup) {
            groupEntry = true;
            groupPermissions = permissions;
        }
    }
    // Every ACL the kernel keeps has a group:: entry; one without is no ACL it made.
    return !groupEntry || (groupPermissions & mask & kWrite) != 0;
}

bool readAccessAcl(int fd, std::string* bytes) {
    // An O_PATH descriptor takes no fgetxattr; its /proc link reaches the same file.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    constexpr const char* kName = "system.posix_acl_access";
    for (;;) {
        ssize_t size = ::getxattr(path.c_str(), kName, nullptr, 0);
        if (size >= 0) {
            bytes->resize(static_cast<std::size_t>(size));
            size = ::getxattr(path.c_str(), kName, &(*bytes)[0], bytes->size());
        }
        if (size >= 0) {
            bytes->resize(static_cast<std::size_t>(size));
            return true;
        }
        if (errno == ENODATA || errno == ENOTSUP) {
            bytes->clear();
            return true;
        }
        if (errno != ERANGE) {  // ERANGE: the ACL grew between the two calls
            return false;
        }
    }
}

}  // namespace qx
