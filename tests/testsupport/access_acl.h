// Gives a file an access ACL, and reads one back, with the system's own tools (setfacl and
// getfacl, package acl), so that the bytes the tool reads are the kernel's and not this test's
// idea of them.
#pragma once

#include <string>

namespace qx::test {

// Runs setfacl -m `entries` `path` ("u:1001:rwx", "g:100:rwx,m::r-x"); true when it succeeded.
bool addAccessAcl(const std::string& path, const std::string& entries);

// Runs setfacl --set `entries` `path`: the whole ACL, base entries included
// ("u::rw,g::r,o::-" leaves none but the mode).
bool setAccessAcl(const std::string& path, const std::string& entries);

// What getfacl prints of the access ACL at `path` (not following a link there), one entry a
// line with numeric ids and no header ("user::rw-\ngroup::r--\nother::---\n" for a file
// without one); "getfacl failed" when it did not run.
std::string accessAclText(const std::string& path);

}  // namespace qx::test
