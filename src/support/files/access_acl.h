// Reading a folder's POSIX access ACL, for the walk's rule on who may replace what lies in it.
// Mode bits alone hide a named user or group given write by the ACL: the group bits then show
// only the mask.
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

// The access ACL of the file an O_PATH descriptor stands on into *bytes, empty when it has none
// (or its file system keeps none). False, with errno set, when it could not be read.
bool readAccessAcl(int fd, std::string* bytes);

}  // namespace qx
