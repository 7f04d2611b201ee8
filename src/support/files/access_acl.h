// Reading POSIX ACLs: a folder's access ACL, for the walk's rule on who may replace what lies in
// it (mode bits alone hide a named user or group given write by the ACL: the group bits then
// show only the mask), a file's to carry it over, a folder's default ACL for files made there.
#pragma once

#include <sys/types.h>

#include <string>

namespace qx {

// Whether an access ACL, as the kernel gives the system.posix_acl_access attribute, grants
// write to a named user other than root and `trustedUser`, or to a named group other than
// root's, once masked by its mask entry. Bytes that are no such ACL count as granting it.
bool aclGrantsWriteToOthers(const std::string& bytes, uid_t trustedUser);
// The same for read.
bool aclGrantsReadToOthers(const std::string& bytes, uid_t trustedUser);

// Whether the same ACL lets the file's owning group write: its group:: entry, once masked.
// With a mask the mode's group bits show the mask, not the group's own rights. Bytes that are
// no such ACL count as granting it.
bool aclGrantsWriteToOwningGroup(const std::string& bytes);

// The rights every entry of the group class holds (the owning group, and each named user and
// named group, all within the mask), as permission bits 0-7; without an ACL (empty bytes), the
// group bits of `mode`. Bytes that are no such ACL give 0.
mode_t aclRightsOfTheWholeGroupClass(const std::string& bytes, mode_t mode);

// The same ACL with its owner, group-class (the mask, or group:: without one) and other entries
// kept within the permission bits of `mode`, as chmod would leave it: a file given it has no
// right beyond `mode` for a moment. Empty stays empty; bytes that are no such ACL are kept.
std::string aclWithinMode(const std::string& bytes, mode_t mode);

// The access ACL of the file open as fd into *bytes, empty when it has none (or its file system
// keeps none). fd is open for reading or writing, or O_PATH on a folder (O_PATH on another file
// takes no attribute reads). False, with errno set, when it could not be read.
bool readAccessAcl(int fd, std::string* bytes);

// The default ACL of the folder open as folderFd (O_PATH or not) into *bytes, the same way: what
// the kernel gives files made there in place of the umask.
bool readDefaultAcl(int folderFd, std::string* bytes);

}  // namespace qx
