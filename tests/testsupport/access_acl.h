// Gives a file an access ACL with the system's own tool (setfacl, package acl), so that the
// bytes the tool reads are the kernel's and not this test's idea of them.
#pragma once

#include <string>

namespace qx::test {

// Runs setfacl -m `entries` `path` ("u:1001:rwx", "g:100:rwx,m::r-x"); true when it succeeded.
bool addAccessAcl(const std::string& path, const std::string& entries);

}  // namespace qx::test
