#include "support/files/access_acl.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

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
constexpr unsigned kOwner = 0x01;
constexpr unsigned kNamedUser = 0x02;
constexpr unsigned kOwningGroup = 0x04;
constexpr unsigned kNamedGroup = 0x08;
constexpr unsigned kMask = 0x10;
constexpr unsigned kOthers = 0x20;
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

mode_t aclRightsOfTheWholeGroupClass(const std::string& bytes, mode_t mode) {
    if (bytes.empty()) {
        return (mode >> 3) & 07;
    }
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(bytes, 0, 4) != kAclVersion) {
        return 0;
    }
    unsigned mask = 07;  // without a mask entry there are no named entries to mask
    unsigned rights = 07;
    bool groupEntry = false;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        const unsigned tag = littleEndian(bytes, at, 2);
        const unsigned permissions = littleEndian(bytes, at + 2, 2);
        if (tag == kMask) {
            mask = permissions;
        } else if (tag == kOwningGroup || tag == kNamedUser || tag == kNamedGroup) {
            groupEntry = groupEntry || tag == kOwningGroup;
            rights &= permissions;
        }
    }
    // Every ACL the kernel keeps has a group:: entry; one without is no ACL it made.
    return groupEntry ? static_cast<mode_t>(rights & mask & 07) : 0;
}

std::string aclWithinMode(const std::string& bytes, mode_t mode) {
    if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0 ||
        littleEndian(bytes, 0, 4) != kAclVersion) {
        return bytes;
    }
    bool hasMask = false;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        hasMask = hasMask || littleEndian(bytes, at, 2) == kMask;
    }
    std::string within = bytes;
    for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
        const unsigned tag = littleEndian(bytes, at, 2);
        unsigned allowed = 07;
        if (tag == kOwner) {
            allowed = (mode >> 6) & 07;
        } else if (tag == kMask || (tag == kOwningGroup && !hasMask)) {
            allowed = (mode >> 3) & 07;
        } else if (tag == kOthers) {
            allowed = mode & 07;
        }
        // Permissions take the low bits of their 16-bit little-endian field.
        within[at + 2] = static_cast<char>(static_cast<unsigned char>(bytes[at + 2]) & allowed);
    }
    return within;
}

namespace {

// An attribute read by `get(buffer, size)`, a getxattr call: empty when the file has none.
template <typename Get>
bool readAttribute(Get get, std::string* bytes) {
    for (;;) {
        ssize_t size = get(nullptr, 0);
        if (size >= 0) {
            bytes->resize(static_cast<std::size_t>(size));
            size = get(&(*bytes)[0], bytes->size());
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

// Through a descriptor that takes fgetxattr (none opened O_PATH).
bool readAclAttribute(int fd, const char* name, std::string* bytes) {
    return readAttribute(
        [fd, name](char* buffer, std::size_t size) { return ::fgetxattr(fd, name, buffer, size); },
        bytes);
}

// By the descriptor's /proc link, which needs no right to read the file.
bool readAclByProcLink(int fd, const char* name, std::string* bytes) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return readAttribute(
        [&path, name](char* buffer, std::size_t size) {
            return ::getxattr(path.c_str(), name, buffer, size);
        },
        bytes);
}

// An O_PATH descriptor takes no fgetxattr: a folder's is opened again through itself, so no
// /proc is needed (a chroot or a small container lacks it). Only a caller without root's rights
// that may pass through the folder but not read it falls back on the /proc link.
bool readAcl(int fd, const char* name, std::string* bytes) {
    if (readAclAttribute(fd, name, bytes)) {
        return true;
    }
    if (errno != EBADF) {
        return false;
    }
    const int folderFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        return errno == EACCES && readAclByProcLink(fd, name, bytes);
    }
    const bool read = readAclAttribute(folderFd, name, bytes);
    const int error = errno;
    ::close(folderFd);
    errno = error;
    return read;
}

}  // namespace

bool readAccessAcl(int fd, std::string* bytes) {
    return readAcl(fd, "system.posix_acl_access", bytes);
}

bool readDefaultAcl(int folderFd, std::string* bytes) {
    return readAcl(folderFd, "system.posix_acl_default", bytes);
}

}  // namespace qx
